// Feeds bytes to the markup loader, writes the tree back and reads it again: the parser must never
// crash, and what it loaded must read back as the same tree.
#include "FuzzCheck.h"
#include "KnotDump.h"
#include "foundation/Exceptions.h"
#include "markup/Knot.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

using namespace Keyquill;

namespace {

// A root named like a declaration cannot be written back; knots without a name are left out.
bool ReadsBack(TKnot& AKnot)
{
  return !AKnot.Name().startsWith(u'?');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TKnot knot;
  knot.LoadFromStream(buffer);
  const std::string tree = Test::Dump(&knot);

  const std::string written = Test::DumpWritten(&knot);
  TKnot again;
  again.SetText(knot.GetText());
  if (ReadsBack(knot)) Check(Test::Dump(&again) == written, "the written tree reads back");

  // The other operations that walk the whole tree.
  TKnot copy;
  copy.Assign(&knot);
  Check(Test::Dump(&copy) == tree, "a copy is equal");
  // Quote mode reads back the same as entity mode.
  copy.SetOptions(TKnot::koDoubleQuotes);
  TKnot quoted;
  quoted.SetText(copy.GetText());
  if (ReadsBack(knot)) Check(Test::Dump(&quoted) == written, "the tree written in quote mode reads back");
  copy.SetOptions(TKnot::koDoubleQuotes | TKnot::koUnquotedValues | TKnot::koSkipEmpty);
  quoted.SetText(copy.GetText());
  QList<TKnot*> knots;
  QList<TKnotParam*> params;
  knot.CollectUnread(&knots, &params, true);
  knot.SetReadAll(true);
  Check(!knot.CollectUnread(nullptr, nullptr, true), "everything is read");
  for (TNode* n = &knot; n; n = n->NextInOrder(&knot))
    static_cast<TKnot*>(n)->Path();

  // Saving refuses a nameless root (a parsed tree is never too deep) and writes nothing else.
  bool refused = false;
  QByteArray saved;
  try {
    saved = knot.SaveToBytes(QStringConverter::Utf16BE);
  } catch (const EKeyquillError&) {
    refused = true;
  }
  Check(refused == knot.Name().isEmpty(), "saving refuses only a nameless root");
  TKnot utf16;
  utf16.LoadFromBytes(saved);
  if (ReadsBack(knot) && !refused) Check(Test::Dump(&utf16) == written, "the saved tree reads back");
  return 0;
}
