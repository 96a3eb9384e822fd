#include "Knot.h"
#include "KnotViews.h"

#include "CodeWriters.h"
#include "MarkupChars.h"
#include "foundation/Exceptions.h"

#include <QBuffer>
#include <QStringEncoder>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace Keyquill {

// The code writer as TKnotWriter's output, escaping attribute texts on the way.
class TCodeWriterOutput
{
public:
  bool& Indenting;
  bool& LineBreaks;

  explicit TCodeWriterOutput(TCustomXmlCodeWriter& AWriter)
      : Indenting(AWriter.Indenting), LineBreaks(AWriter.LineBreaks), FWriter(AWriter)
  {
  }
  void WriteStartTagBegin(QStringView AName) { FWriter.WriteStartTagBegin(AName); }
  void WriteStartTagEnd() { FWriter.WriteStartTagEnd(); }
  void WriteEmptyTagEnd() { FWriter.WriteEmptyTagEnd(); }
  void WriteEndTag(QStringView AName) { FWriter.WriteEndTag(AName); }
  void WriteStartTag(QStringView AName) { FWriter.WriteStartTag(AName); }
  void WriteEmptyTag(QStringView AName) { FWriter.WriteEmptyTag(AName); }
  void WriteAttribute(QStringView AName) { FWriter.WriteAttribute(AName); }
  void WriteUnquotedAttribute(QStringView AName, QStringView AValue)
  {
    FWriter.WriteUnquotedAttribute(AName, AValue);
  }
  void WriteQuotedAttribute(QStringView AName, QStringView AValue)
  {
    FWriter.WriteQuotedAttribute(AName, AValue);
  }
  void WriteTextAttribute(QStringView AName, QStringView AValue, bool ADoubleQuotes, bool AUnquoted)
  {
    bool needsQuotes;
    const qsizetype length =
        MarkupChars::EncodeInto(AValue.utf16(), AValue.size(), ADoubleQuotes, FEncoded, needsQuotes);
    const QStringView value(FEncoded.data(), length);
    if (AUnquoted && !needsQuotes)
      FWriter.WriteUnquotedAttribute(AName, value);
    else
      FWriter.WriteQuotedAttribute(AName, value);
  }
  void WriteTextAttribute(QStringView AName, const QStringView* APieces, qsizetype ACount, bool ADoubleQuotes,
                          bool AUnquoted)
  {
    WriteTextAttribute(AName, JoinPieces(APieces, ACount, FJoined), ADoubleQuotes, AUnquoted);
  }
  void NewLine() { FWriter.NewLine(); }
  void IncLevel() { FWriter.IncLevel(); }
  void DecLevel() { FWriter.DecLevel(); }

private:
  TCustomXmlCodeWriter& FWriter;
  std::vector<char16_t> FEncoded;
  std::vector<char16_t> FJoined;
};

// Writes a knot's tree without recursion: an explicit stack holds the knots whose end tags are
// still to come. A knot without a name has no markup that reads back (its end tag would be
// "</>"), so it is left out with its subtree. The items of a TKnotViews are written as its
// parent's subs in its place; its frame on the stack walks them.
template <class W> class TKnotWriter
{
public:
  // With ALimitDepth, a knot nested deeper than reading keeps raises when its turn comes.
  TKnotWriter(TKnot* ARoot, W& AWriter, bool ALimitDepth)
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
    // For a views knot: the next of its items.
    const TKnotViews* Views;
    size_t NextItem;
  };

  static bool Written(const TKnot* AKnot) { return !AKnot->FName.isEmpty(); }
  static bool IsViews(const TKnot* AKnot) { return AKnot->FState & TKnot::ksViews; }
  bool IsEmpty(const TKnot* AKnot);
  void FindEmptyKnots();
  // AFrom or the first sibling after it that is not left out as empty.
  TKnot* FirstKept(bool ASkipEmpty, TNode* AFrom);
  // Whether what follows, as the subs of a tree without views would have it, stays on the line:
  // the knot ANext, or item AIndex of AViews (ASub the real sub of the next sub item).
  static bool SameLine(const TNode* ANext);
  static bool SameLine(const TKnotViews* AViews, size_t AIndex, const TNode* ASub);
  void CheckDepth();
  void Visit(TKnot* AKnot);
  // Writes the knot's start (or whole empty element); true when the element is complete.
  bool Begin(TKnot* AKnot);
  void WriteParams(TKnot* AKnot, TKnotOptions AOptions);
  void WriteParam(TKnotParam* AParam, bool ADoubleQuotes, bool AUnquoted);
  void StepViews();
  void WriteItem(const TKnotViews* AViews, const TKnotViews::TItem& AItem, size_t ANextItem,
                 const TNode* ANextSub);
  void End();
  void Finish();

  TKnot* FRoot;
  W& FWriter;
  bool FLimitDepth;
  std::vector<TFrame> FStack;
  size_t FViewsFrames = 0;
  // Whether a knot is empty, for every knot of the tree at once the first time a list asks, so
  // that nested lists that skip empty subs cost one pass.
  std::unordered_map<const TKnot*, bool> FEmptiness;
  std::vector<char16_t> FJoined;
};

template <class W> void TKnotWriter<W>::FindEmptyKnots()
{
  // Reverse pre-order: every knot comes after all its subs.
  TNode* n = FRoot;
  while (n->LastSub)
    n = n->LastSub;
  for (;;) {
    const TKnot* k = static_cast<const TKnot*>(n);
    bool empty = !k->FParams && !(IsViews(k) && static_cast<const TKnotViews*>(k)->HasParams());
    if (empty && k->FirstSub) {
      if ((k->Options() & TKnot::koIndexed) && !IsViews(k))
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

template <class W> bool TKnotWriter<W>::IsEmpty(const TKnot* AKnot)
{
  if (FEmptiness.empty()) FindEmptyKnots();
  return FEmptiness[AKnot];
}

template <class W> TKnot* TKnotWriter<W>::FirstKept(bool ASkipEmpty, TNode* AFrom)
{
  TNode* n = AFrom;
  if (ASkipEmpty)
    while (n && IsEmpty(static_cast<TKnot*>(n)))
      n = n->Next;
  return static_cast<TKnot*>(n);
}

template <class W> bool TKnotWriter<W>::SameLine(const TNode* ANext)
{
  if (!ANext) return false;
  const auto* k = static_cast<const TKnot*>(ANext);
  if (IsViews(k)) return SameLine(static_cast<const TKnotViews*>(k), 0, k->FirstSub);
  return k->Options() & TKnot::koSameLine;
}

template <class W> bool TKnotWriter<W>::SameLine(const TKnotViews* AViews, size_t AIndex, const TNode* ASub)
{
  if (AIndex >= AViews->Items().size()) return SameLine(AViews->Next);
  const TKnotViews::TItem& item = AViews->Items()[AIndex];
  if (item.IsSub) return SameLine(ASub);
  return (AViews->InheritedOptions() | item.OwnOptions) & TKnot::koSameLine;
}

template <class W> void TKnotWriter<W>::WriteParam(TKnotParam* AParam, bool ADoubleQuotes, bool AUnquoted)
{
  AParam->Read = true;
  switch (AParam->FKind) {
  case TKnotParam::pkNone:
    FWriter.WriteAttribute(AParam->Name);
    break;
  case TKnotParam::pkText:
    FWriter.WriteTextAttribute(AParam->Name, AParam->FValue, ADoubleQuotes, AUnquoted);
    break;
  default: // hexadecimal digits never need quotes
    if (AUnquoted)
      FWriter.WriteUnquotedAttribute(AParam->Name, AParam->DataAsHex());
    else
      FWriter.WriteQuotedAttribute(AParam->Name, AParam->DataAsHex());
  }
}

template <class W> void TKnotWriter<W>::WriteParams(TKnot* AKnot, TKnotOptions AOptions)
{
  const bool doubleQuotes = AOptions & TKnot::koDoubleQuotes;
  const bool unquoted = AOptions & TKnot::koUnquotedValues;
  for (TKnotParam* p = AKnot->FParams; p; p = p->FNext)
    WriteParam(p, doubleQuotes, unquoted);
}

template <class W> void TKnotWriter<W>::CheckDepth()
{
  // The stack holds the knot's ancestors (its depth below the root) and the views among them.
  if (FLimitDepth && FStack.size() - FViewsFrames > size_t(TKnot::MaxParseDepth))
    throw EKeyquillError(QStringLiteral("The data is nested more than %1 levels deep and cannot be saved.")
                             .arg(TKnot::MaxParseDepth));
}

template <class W> void TKnotWriter<W>::Visit(TKnot* AKnot)
{
  if (IsViews(AKnot)) {
    // Its items are its parent's subs: they are skipped when empty as those are.
    const bool skipEmpty = FStack.back().SkipEmpty;
    FStack.push_back(TFrame{AKnot, static_cast<TKnot*>(AKnot->FirstSub), FWriter.Indenting,
                            FWriter.LineBreaks, skipEmpty, static_cast<const TKnotViews*>(AKnot), 0});
    ++FViewsFrames;
    return;
  }
  if (Written(AKnot) && Begin(AKnot)) Finish();
}

template <class W> bool TKnotWriter<W>::Begin(TKnot* K)
{
  CheckDepth();
  const TKnotOptions options = K->Options();
  FStack.push_back(TFrame{K, nullptr, FWriter.Indenting, FWriter.LineBreaks,
                          bool(options & TKnot::koSkipEmpty), nullptr, 0});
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

template <class W>
void TKnotWriter<W>::WriteItem(const TKnotViews* AViews, const TKnotViews::TItem& AItem, size_t ANextItem,
                               const TNode* ANextSub)
{
  // As Begin and Finish write a knot without subs.
  CheckDepth();
  const TKnotOptions options = AViews->InheritedOptions() | AItem.OwnOptions;
  const bool indenting = FWriter.Indenting, lineBreaks = FWriter.LineBreaks;
  FWriter.Indenting = !(options & TKnot::koNoIndent);
  FWriter.LineBreaks = !(options & TKnot::koNoLineBreaks);
  if (AItem.ParamCount) {
    const bool doubleQuotes = options & TKnot::koDoubleQuotes;
    const bool unquoted = options & TKnot::koUnquotedValues;
    FWriter.WriteStartTagBegin(AViews->Name(AItem.Name));
    for (uint32_t i = 0; i < AItem.ParamCount; ++i) {
      const TKnotViews::TParamView& param = AViews->Param(AItem.FirstParam + i);
      FWriter.WriteTextAttribute(AViews->Name(param.Name), AViews->Pieces(param), param.PieceCount,
                                 doubleQuotes, unquoted);
    }
    FWriter.WriteEmptyTagEnd();
  } else
    FWriter.WriteEmptyTag(AViews->Name(AItem.Name));
  if (!SameLine(AViews, ANextItem, ANextSub)) FWriter.NewLine();
  FWriter.Indenting = indenting;
  FWriter.LineBreaks = lineBreaks;
}

// How many items ahead of the one written their texts are fetched.
constexpr size_t PrefetchDistance = 6;

template <class W> void TKnotWriter<W>::StepViews()
{
  TFrame& f = FStack.back();
  const TKnotViews* views = f.Views;
  const std::vector<TKnotViews::TItem>& items = views->Items();
  while (f.NextItem < items.size()) {
    // The viewed texts lie apart in memory, each too short for the processor to fetch ahead by
    // itself: a later item's text is asked for now, so that it is there when its turn comes.
    if (f.NextItem + PrefetchDistance < items.size()) {
      const TKnotViews::TItem& later = items[f.NextItem + PrefetchDistance];
      for (uint32_t i = 0; i < later.ParamCount; ++i) {
        const TKnotViews::TParamView& param = views->Param(later.FirstParam + i);
        if (param.PieceCount) {
          const char* text = reinterpret_cast<const char*>(views->Pieces(param)[0].utf16());
          __builtin_prefetch(text);
          __builtin_prefetch(text + 64);
        }
      }
    }
    const TKnotViews::TItem& item = items[f.NextItem++];
    TKnot* sub = nullptr;
    if (item.IsSub) {
      sub = f.NextSub;
      f.NextSub = static_cast<TKnot*>(sub->Next);
    }
    if (f.SkipEmpty && (sub ? IsEmpty(sub) : item.ParamCount == 0)) continue;
    if (sub)
      Visit(sub); // may grow the stack: f is not used after
    else if (!views->Name(item.Name).isEmpty())
      WriteItem(views, item, f.NextItem, f.NextSub);
    return;
  }
  FStack.pop_back();
  --FViewsFrames;
}

template <class W> void TKnotWriter<W>::End()
{
  FWriter.DecLevel();
  FWriter.WriteEndTag(FStack.back().Knot->FName);
}

template <class W> void TKnotWriter<W>::Finish()
{
  const TFrame& f = FStack.back();
  if (const TNode* parent = f.Knot->Parent) {
    bool sameLine;
    if (static_cast<const TKnot*>(parent)->FState & TKnot::ksViews) {
      const TFrame& views = FStack[FStack.size() - 2];
      sameLine = SameLine(views.Views, views.NextItem, views.NextSub);
    } else
      sameLine = SameLine(f.Knot->Next);
    if (!sameLine) FWriter.NewLine();
  }
  FWriter.Indenting = f.Indenting;
  FWriter.LineBreaks = f.LineBreaks;
  FStack.pop_back();
}

template <class W> void TKnotWriter<W>::Run()
{
  if (!Written(FRoot) || IsViews(FRoot)) return;
  if (Begin(FRoot)) Finish();
  while (!FStack.empty()) {
    TFrame& f = FStack.back();
    if (f.Views) {
      StepViews();
    } else if (TKnot* sub = f.NextSub) {
      f.NextSub = FirstKept(f.SkipEmpty, sub->Next);
      // The name is looked at only now: the next sub is not touched before its turn.
      Visit(sub);
    } else {
      End();
      Finish();
    }
  }
}

// --- described knots

KQ_DEFINE_CLASS(TKnotViews, TKnot)

TKnotViews::TKnotViews()
{
  FState |= ksViews;
}

uint32_t TKnotViews::NameIndex(const QString& AName)
{
  // Only the first names are looked through, so that a text of many different element names
  // costs no more than one of a few.
  constexpr size_t Searched = 32;
  const size_t n = std::min(FNames.size(), Searched);
  for (size_t i = 0; i < n; ++i)
    if (FNames[i].constData() == AName.constData() && FNames[i].size() == AName.size()) return uint32_t(i);
  for (size_t i = 0; i < n; ++i)
    if (FNames[i] == AName) return uint32_t(i);
  FNames.push_back(AName);
  return uint32_t(FNames.size() - 1);
}

void TKnotViews::AddItem(const QString& AName, TKnotOptions AOwnOptions)
{
  FItems.push_back(TItem{NameIndex(AName), AOwnOptions, false, uint32_t(FParams.size()), 0});
}

void TKnotViews::AddParam(const QString& AName)
{
  FParams.push_back(TParamView{NameIndex(AName), uint32_t(FPieces.size()), 0});
  ++FItems.back().ParamCount;
}

void TKnotViews::AddPiece(QStringView AChars)
{
  FPieces.push_back(AChars);
  ++FParams.back().PieceCount;
}

void TKnotViews::AddOwnPiece(QString AChars)
{
  FOwn.push_back(std::move(AChars));
  AddPiece(FOwn.back());
}

void TKnotViews::NoteNewSubs()
{
  TNode* n = FNoted ? FNoted->Next : FirstSub;
  while (n) {
    TNode* next = n->Next;
    auto* k = static_cast<TKnot*>(n);
    bool described = !k->FirstSub && !k->ClearedOptions && !k->Name().isEmpty();
    for (const TKnotParam* p = k->Params(); p && described; p = p->Next())
      described = p->Kind() == TKnotParam::pkText;
    if (described) {
      // Freed at once, the knot's memory serves the next one.
      AddItem(k->Name(), k->OwnOptions);
      for (const TKnotParam* p = k->Params(); p; p = p->Next()) {
        AddParam(p->Name);
        AddOwnPiece(p->Value());
      }
      delete k;
    } else {
      FItems.push_back(TItem{NameIndex(QString()), 0, true, uint32_t(FParams.size()), 0});
      FNoted = n;
    }
    n = next;
  }
}

void TKnot::WriteTo(TCustomXmlCodeWriter& AWriter)
{
  TCodeWriterOutput output(AWriter);
  TKnotWriter<TCodeWriterOutput>(this, output, false).Run();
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
  // Deeper knots would be skipped on reading, so the saved text would not hold the whole tree.
  const QStringConverter::Encoding encoding = AEncoding.value_or(QStringConverter::System);
#if defined(Q_OS_WIN)
  const bool utf8 = encoding == QStringConverter::Utf8;
#else
  // The system encoding is UTF-8 here.
  const bool utf8 = encoding == QStringConverter::Utf8 || encoding == QStringConverter::System;
#endif
  if (utf8) {
    TUtf8MarkupWriter writer(AStream, encoding == QStringConverter::Utf8);
    TKnotWriter<TUtf8MarkupWriter>(this, writer, true).Run();
    writer.Finish();
    return;
  }
  TEncodingWriter writer(AStream, AEncoding);
  TCodeWriterOutput output(writer);
  TKnotWriter<TCodeWriterOutput>(this, output, true).Run();
  writer.Finish();
}

} // namespace Keyquill
