// Feeds bytes to the markup loader, writes the tree back and reads it again: the parser must never
// crash, and what it loaded must read back as the same tree.
#include "FuzzCheck.h"
#include "KnotDump.h"
#include "markup/Knot.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

using namespace Keyquill;

namespace {

// Damaged input can give two things the format cannot write back: a root named like a declaration,
// and a nameless knot with subs (its end tag "</>" reads as the end of any nameless knot).
bool ReadsBack(TKnot& AKnot)
{
  if (AKnot.Name().startsWith(u'?')) return false;
  for (TNode* n = &AKnot; n; n = n->NextInOrder(&AKnot))
    if (static_cast<TKnot*>(n)->Name().isEmpty() && n->FirstSub) return false;
  return true;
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

  TKnot again;
  again.SetText(knot.GetText());
  if (ReadsBack(knot)) Check(Test::Dump(&again) == tree, "the written tree reads back");

  // The other operations that walk the whole tree.
  TKnot copy;
  copy.Assign(&knot);
  Check(Test::Dump(&copy) == tree, "a copy is equal");
  // Quote mode reads back the same as entity mode.
  copy.SetOptions(TKnot::koDoubleQuotes);
  TKnot quoted;
  quoted.SetText(copy.GetText());
  if (ReadsBack(knot)) Check(Test::Dump(&quoted) == tree, "the tree written in quote mode reads back");
  copy.SetOptions(TKnot::koDoubleQuotes | TKnot::koUnquotedValues | TKnot::koSkipEmpty);
  quoted.SetText(copy.GetText());
  QList<TKnot*> knots;
  QList<TKnotParam*> params;
  knot.CollectUnread(&knots, &params, true);
  knot.SetReadAll(true);
  Check(!knot.CollectUnread(nullptr, nullptr, true), "everything is read");
  for (TNode* n = &knot; n; n = n->NextInOrder(&knot))
    static_cast<TKnot*>(n)->Path();

  TKnot utf16;
  utf16.LoadFromBytes(knot.SaveToBytes(QStringConverter::Utf16BE));
  return 0;
}
