#include "Knot.h"

#include "CodeWriters.h"
#include "MarkupChars.h"
#include "foundation/Exceptions.h"

#include <QBuffer>
#include <QStringEncoder>

#include <unordered_map>
#include <vector>

namespace Keyquill {

// Writes a knot's tree without recursion: an explicit stack holds the knots whose end tags are
// still to come. A knot without a name has no markup that reads back (its end tag would be
// "</>"), so it is left out with its subtree.
class TKnotWriter
{
public:
  // With ALimitDepth, a knot nested deeper than reading keeps raises when its turn comes.
  TKnotWriter(TKnot* ARoot, TCustomXmlCodeWriter& AWriter, bool ALimitDepth)
      : FRoot(ARoot), FWriter(AWriter), FLimitDepth(ALimitDepth)
  {
  }
  void Run();

private:
  struct TFrame
  {
    TKnot* Knot;
    TKnot* NextSub;
    bool Indenting;
    bool LineBreaks;
    bool SkipEmpty;
  };

  static bool Written(const TKnot* AKnot) { return !AKnot->FName.isEmpty(); }
  bool IsEmpty(const TKnot* AKnot);
  void FindEmptyKnots();
  // AFrom or the first sibling after it that is not left out as empty.
  TKnot* FirstKept(bool ASkipEmpty, TNode* AFrom);
  // Writes the knot's start (or whole empty element); true when the element is complete.
  bool Begin(TKnot* AKnot);
  void WriteParams(TKnot* AKnot, TKnotOptions AOptions);
  void WriteParam(TKnotParam* AParam, bool ADoubleQuotes, bool AUnquoted);
  void End();
  void Finish();

  TKnot* FRoot;
  TCustomXmlCodeWriter& FWriter;
  bool FLimitDepth;
  std::vector<TFrame> FStack;
  // Whether a knot is empty, for every knot of the tree at once the first time a list asks, so
  // that nested lists that skip empty subs cost one pass.
  std::unordered_map<const TKnot*, bool> FEmptiness;
  std::vector<char16_t> FEncoded;
};

void TKnotWriter::FindEmptyKnots()
{
  // Reverse pre-order: every knot comes after all its subs.
  TNode* n = FRoot;
  while (n->LastSub)
    n = n->LastSub;
  for (;;) {
    const TKnot* k = static_cast<const TKnot*>(n);
    bool empty = !k->FParams;
    if (empty && k->FirstSub) {
      if (k->Options() & TKnot::koIndexed)
        empty = false;
      else
        for (const TNode* s = k->FirstSub; s && empty; s = s->Next)
          empty = FEmptiness[static_cast<const TKnot*>(s)];
    }
    FEmptiness[k] = empty;
    if (n == FRoot) break;
    n = n->PrevInOrder();
  }
}

bool TKnotWriter::IsEmpty(const TKnot* AKnot)
{
  if (FEmptiness.empty()) FindEmptyKnots();
  return FEmptiness[AKnot];
}

TKnot* TKnotWriter::FirstKept(bool ASkipEmpty, TNode* AFrom)
{
  TNode* n = AFrom;
  if (ASkipEmpty)
    while (n && IsEmpty(static_cast<TKnot*>(n)))
      n = n->Next;
  return static_cast<TKnot*>(n);
}

void TKnotWriter::WriteParam(TKnotParam* AParam, bool ADoubleQuotes, bool AUnquoted)
{
  AParam->Read = true;
  switch (AParam->FKind) {
  case TKnotParam::pkNone:
    FWriter.WriteAttribute(AParam->Name);
    break;
  case TKnotParam::pkText: {
    bool needsQuotes;
    const qsizetype length =
        MarkupChars::EncodeInto(reinterpret_cast<const char16_t*>(AParam->FValue.constData()),
                                AParam->FValue.size(), ADoubleQuotes, FEncoded, needsQuotes);
    const QStringView value(FEncoded.data(), length);
    if (AUnquoted && !needsQuotes)
      FWriter.WriteUnquotedAttribute(AParam->Name, value);
    else
      FWriter.WriteQuotedAttribute(AParam->Name, value);
    break;
  }
  default: // hexadecimal digits never need quotes
    if (AUnquoted)
      FWriter.WriteUnquotedAttribute(AParam->Name, AParam->DataAsHex());
    else
      FWriter.WriteQuotedAttribute(AParam->Name, AParam->DataAsHex());
  }
}

void TKnotWriter::WriteParams(TKnot* AKnot, TKnotOptions AOptions)
{
  const bool doubleQuotes = AOptions & TKnot::koDoubleQuotes;
  const bool unquoted = AOptions & TKnot::koUnquotedValues;
  for (TKnotParam* p = AKnot->FParams; p; p = p->FNext)
    WriteParam(p, doubleQuotes, unquoted);
}

bool TKnotWriter::Begin(TKnot* K)
{
  // The stack holds the knot's ancestors: its depth below the root.
  if (FLimitDepth && FStack.size() > size_t(TKnot::MaxParseDepth))
    throw EKeyquillError(QStringLiteral("The data is nested more than %1 levels deep and cannot be saved.")
                             .arg(TKnot::MaxParseDepth));
  const TKnotOptions options = K->Options();
  FStack.push_back(
      TFrame{K, nullptr, FWriter.Indenting, FWriter.LineBreaks, bool(options & TKnot::koSkipEmpty)});
  FWriter.Indenting = !(options & TKnot::koNoIndent);
  FWriter.LineBreaks = !(options & TKnot::koNoLineBreaks);
  K->MarkRead();
  const bool hasSubs = K->FirstSub;
  if (K->FParams) {
    FWriter.WriteStartTagBegin(K->FName);
    WriteParams(K, options);
    if (hasSubs)
      FWriter.WriteStartTagEnd();
    else
      FWriter.WriteEmptyTagEnd();
  } else if (hasSubs)
    FWriter.WriteStartTag(K->FName);
  else
    FWriter.WriteEmptyTag(K->FName);
  if (!hasSubs) return true;
  FWriter.NewLine();
  FWriter.IncLevel();
  FStack.back().NextSub = FirstKept(FStack.back().SkipEmpty, K->FirstSub);
  return false;
}

void TKnotWriter::End()
{
  FWriter.DecLevel();
  FWriter.WriteEndTag(FStack.back().Knot->FName);
}

void TKnotWriter::Finish()
{
  const TFrame& f = FStack.back();
  if (f.Knot->Parent) {
    const TNode* next = f.Knot->Next;
    if (!next || !(static_cast<const TKnot*>(next)->Options() & TKnot::koSameLine)) FWriter.NewLine();
  }
  FWriter.Indenting = f.Indenting;
  FWriter.LineBreaks = f.LineBreaks;
  FStack.pop_back();
}

void TKnotWriter::Run()
{
  if (!Written(FRoot)) return;
  if (Begin(FRoot)) Finish();
  while (!FStack.empty()) {
    TFrame& f = FStack.back();
    if (TKnot* sub = f.NextSub) {
      f.NextSub = FirstKept(f.SkipEmpty, sub->Next);
      // The name is looked at only now: the next sub is not touched before its turn.
      if (Written(sub) && Begin(sub)) Finish();
    } else {
      End();
      Finish();
    }
  }
}

void TKnot::WriteTo(TCustomXmlCodeWriter& AWriter)
{
  TKnotWriter(this, AWriter, false).Run();
}

QString TKnot::GetText()
{
  TXmlCodeWriter writer;
  WriteTo(writer);
  return writer.TakeText();
}

namespace {

// Encodes the text and passes it to a device in pieces as it is written, so that a large tree
// never exists as one whole text.
class TEncodingWriter : public TXmlCodeWriter
{
public:
  TEncodingWriter(QIODevice& ADevice, TKnotEncoding AEncoding) : FDevice(ADevice)
  {
    const QStringConverter::Encoding encoding = AEncoding.value_or(QStringConverter::System);
    QStringConverter::Flags flags = QStringConverter::Flag::Default;
    if (encoding != QStringConverter::System && encoding != QStringConverter::Latin1)
      flags |= QStringConverter::Flag::WriteBom;
    FEncoder = QStringEncoder(encoding, flags);
  }
  void Write(QStringView AText) override
  {
    TXmlCodeWriter::Write(AText);
    if (Pending().size() >= ChunkSize) Pass();
  }
  void Finish()
  {
    FinishPending();
    Pass();
  }

private:
  static constexpr qsizetype ChunkSize = 32 * 1024;
  void Pass()
  {
    const QStringView text = Pending();
    FBytes.resize(FEncoder.requiredSpace(text.size()));
    char* end = FEncoder.appendToBuffer(FBytes.data(), text);
    const qsizetype size = end - FBytes.constData();
    DropPending();
    if (size > 0 && FDevice.write(FBytes.constData(), size) != size) throw EFileError(FDevice.errorString());
  }
  QIODevice& FDevice;
  QStringEncoder FEncoder;
  QByteArray FBytes;
};

} // namespace

QByteArray TKnot::SaveToBytes(TKnotEncoding AEncoding)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  SaveToStream(buffer, AEncoding);
  return bytes;
}

void TKnot::SaveToStream(QIODevice& AStream, TKnotEncoding AEncoding)
{
  if (FName.isEmpty()) throw EKeyquillError(QStringLiteral("A knot without a name cannot be saved."));
  TEncodingWriter writer(AStream, AEncoding);
  // Deeper knots would be skipped on reading, so the saved text would not hold the whole tree.
  TKnotWriter(this, writer, true).Run();
  writer.Finish();
}

} // namespace Keyquill
