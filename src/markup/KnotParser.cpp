#include "Knot.h"
#include "KnotAlloc.h"

#include "CodeWriters.h"
#include "MarkupChars.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Keyquill {

// One pass over the text with a moving position. Elements are kept on an explicit stack, so the
// nesting depth costs heap, not call stack; below MaxParseDepth they are only scanned. A knot is
// made when its start tag has been read, in one allocation with its attributes.
class TKnotParser
{
public:
  TKnotParser(const QChar* AText, qsizetype ALength)
      : S(reinterpret_cast<const char16_t*>(AText)), N(AText ? ALength : 0)
  {
  }

  bool Document(TKnot* ARoot);

private:
  struct TFrame
  {
    TKnot* Knot = nullptr; // null while skipping too deep an element
    bool Kept = true;      // false while skipping
    qsizetype NameStart = 0;
    qsizetype NameLength = 0;
    bool HasName = false;
    bool Ok = true;
  };
  struct TPendingParam
  {
    qsizetype NameStart;
    qsizetype NameLength;
    bool HasValue;
    QString Value;
  };
  enum class TTagEnd { Element, Content };

  void SkipWhite()
  {
    while (P < N && (MarkupChars::Class(S[P]) & MarkupChars::ccWhite))
      ++P;
  }
  qsizetype SkipWhiteFrom(qsizetype AFrom) const
  {
    while (AFrom < N && (MarkupChars::Class(S[AFrom]) & MarkupChars::ccWhite))
      ++AFrom;
    return AFrom;
  }
  qsizetype Find(char16_t AChar, qsizetype AFrom) const
  {
    return AFrom < N ? MarkupChars::FindChar(S, AFrom, N, AChar) : -1;
  }
  bool SkipDeclaration();
  bool Element(TKnot* AKnot);
  // At the end tag of AFrame's element: consumes it and what follows up to the next tag.
  bool EndTag(const TFrame& AFrame);
  TTagEnd StartTag(TFrame& AFrame);
  void ReadParam(TFrame& AFrame, qsizetype AToken, qsizetype ALength);
  // The common case, one quoted text that ends the value, decoded as it is scanned; false when
  // the value is anything else.
  bool ReadQuotedValue(TPendingParam& AParam);
  void ScanValue(TFrame& AFrame, TPendingParam* AParam);
  // After a name or value: the end of the tag, if it is there.
  std::optional<TTagEnd> TagEnd(TFrame& AFrame);
  // Makes the knot of the start tag just read (or, for the parsed knot, its name and attributes).
  void MakeKnot(TFrame& AFrame, TKnot* AParent);
  QString Name(qsizetype AStart, qsizetype ALength);

  const char16_t* S;
  qsizetype N;
  qsizetype P = 0;
  std::vector<TFrame> FStack;
  std::vector<TPendingParam> FPending;
  std::vector<char16_t> FScratch;
  // The knots of one text lie together.
  KnotAlloc::TArena FArena;
  // Names repeat all over a document; equal names share one string.
  static constexpr int NameCacheSize = 64;
  QString FNameCache[NameCacheSize];
};

QString TKnotParser::Name(qsizetype AStart, qsizetype ALength)
{
  if (ALength == 0) return QString();
  const char16_t* name = S + AStart;
  const unsigned slot =
      (unsigned(name[0]) * 31 + unsigned(name[ALength - 1]) * 7 + unsigned(ALength)) % NameCacheSize;
  QString& cached = FNameCache[slot];
  if (cached.size() == ALength) {
    const char16_t* known = reinterpret_cast<const char16_t*>(cached.constData());
    qsizetype i = 0;
    while (i < ALength && known[i] == name[i])
      ++i;
    if (i == ALength) return cached;
  }
  cached = QString(reinterpret_cast<const QChar*>(name), ALength);
  return cached;
}

bool TKnotParser::SkipDeclaration()
{
  const qsizetype q = SkipWhiteFrom(P + 1);
  if (q >= N || S[q] != u'?') return true;
  const qsizetype question = Find(u'?', q + 1);
  const qsizetype close = question < 0 ? -1 : Find(u'>', question + 1);
  const qsizetype open = close < 0 ? -1 : Find(u'<', close + 1);
  if (open < 0) return false;
  P = open;
  return true;
}

bool TKnotParser::Document(TKnot* ARoot)
{
  if (N == 0) return false;
  SkipWhite();
  if (P >= N || S[P] != u'<') return false;
  // One leading declaration is skipped.
  if (!SkipDeclaration()) return false;
  bool ok = Element(ARoot);
  SkipWhite();
  return ok && P >= N;
}

TKnotParser::TTagEnd TKnotParser::StartTag(TFrame& F)
{
  using namespace MarkupChars;
  FPending.clear();
  for (;;) {
    if (P < N) ++P;
    SkipWhite();
    if (P >= N || S[P] == u'<') {
      F.Ok = false;
      return TTagEnd::Content;
    }
    const qsizetype token = P;
    while (P < N && !(Class(S[P]) & ccNameDelim))
      ++P;
    const qsizetype tokenLength = P - token;
    if (!F.HasName) {
      if (tokenLength == 0)
        F.Ok = false;
      else {
        F.HasName = true;
        F.NameStart = token;
        F.NameLength = tokenLength;
      }
    } else if (tokenLength > 0)
      ReadParam(F, token, tokenLength);
    if (const std::optional<TTagEnd> end = TagEnd(F)) return *end;
  }
}

void TKnotParser::ReadParam(TFrame& F, qsizetype AToken, qsizetype ALength)
{
  TPendingParam* param = nullptr;
  if (F.Kept) {
    FPending.push_back(TPendingParam{AToken, ALength, false, QString()});
    param = &FPending.back();
  }
  if (P >= N || S[P] != u'=') return;
  ++P;
  if (param && P < N && S[P] == u'"' && ReadQuotedValue(*param)) return;
  ScanValue(F, param);
}

bool TKnotParser::ReadQuotedValue(TPendingParam& AParam)
{
  using namespace MarkupChars;
  qsizetype length;
  const qsizetype close = DecodeQuoted(S, P + 1, N, FScratch, length);
  if (close < 0 || (close + 1 != N && !(Class(S[close + 1]) & ccValueDelim))) return false;
  AParam.HasValue = true;
  AParam.Value = QString(reinterpret_cast<const QChar*>(FScratch.data()), length);
  P = close + 1;
  return true;
}

void TKnotParser::ScanValue(TFrame& F, TPendingParam* AParam)
{
  using namespace MarkupChars;
  const qsizetype value = P;
  bool inQuotes = false;
  qsizetype quotes = 0;
  bool amps = false;
  while (P < N) {
    if (inQuotes) {
      const qsizetype close = FindCharNoting(S, P, N, u'"', u'&', amps);
      if (close < 0) {
        P = N;
        break;
      }
      P = close + 1;
      ++quotes;
      inQuotes = false;
      continue;
    }
    const char16_t c = S[P];
    if (c == u'"') {
      inQuotes = true;
      ++quotes;
    } else if (c == u'&')
      amps = true;
    else if (Class(c) & ccValueDelim)
      break;
    ++P;
  }
  if (P >= N && inQuotes) F.Ok = false;
  qsizetype start = value;
  qsizetype length = P - value;
  if (length == 0 || !AParam) return;
  if (length >= 2 && S[start] == u'"' && S[P - 1] == u'"') {
    ++start;
    length -= 2;
    quotes -= 2;
  }
  AParam->HasValue = true;
  // Only whether there are ampersands matters to decoding, not how many.
  TCustomXmlCodeWriter::DecodeAppend(QStringView(S + start, length), quotes, AParam->Value, amps);
}

std::optional<TKnotParser::TTagEnd> TKnotParser::TagEnd(TFrame& F)
{
  if (P < N && S[P] == u'/') {
    ++P;
    SkipWhite();
    if (P >= N) {
      F.Ok = false;
      return TTagEnd::Element;
    }
    if (S[P] == u'>') {
      ++P;
      return TTagEnd::Element;
    }
    F.Ok = false;
    if (S[P] == u'<') return TTagEnd::Element;
    return std::nullopt;
  }
  if (P < N && S[P] == u'>') {
    ++P;
    return TTagEnd::Content;
  }
  return std::nullopt;
}

void TKnotParser::MakeKnot(TFrame& F, TKnot* AParent)
{
  if (!F.Kept) return;
  const QString name = Name(F.NameStart, F.NameLength);
  const size_t count = FPending.size();
  TKnotParam* param;
  if (F.Knot) { // the parsed knot itself
    F.Knot->FName = name;
    param = TKnot::AppendParamBlock(F.Knot, count, &FArena);
  } else {
    F.Knot = TKnot::CreateWithParams(name, count, param, &FArena);
    if (AParent) AParent->AppendNewSub(F.Knot);
  }
  for (TPendingParam& pending : FPending) {
    param->Name = Name(pending.NameStart, pending.NameLength);
    if (pending.HasValue) {
      param->FKind = TKnotParam::pkText;
      param->FValue = std::move(pending.Value);
    }
    param = param->FNext;
  }
}

bool TKnotParser::EndTag(const TFrame& F)
{
  // P is at '<'; what follows is '/' after optional whitespace.
  const qsizetype q = SkipWhiteFrom(SkipWhiteFrom(P + 1) + 1);
  const qsizetype len = F.NameLength;
  if (q + len >= N || S[q + len] != u'>' || !std::equal(S + q, S + q + len, S + F.NameStart)) return false;
  const qsizetype open = Find(u'<', q + len + 1);
  P = open < 0 ? N : open;
  return true;
}

bool TKnotParser::Element(TKnot* AKnot)
{
  FStack.clear();
  FStack.push_back(TFrame{AKnot});
  TTagEnd end = StartTag(FStack.back());
  MakeKnot(FStack.back(), nullptr);
  for (;;) {
    if (end == TTagEnd::Element) {
      const bool ok = FStack.back().Ok;
      FStack.pop_back();
      if (FStack.empty()) return ok;
      if (!ok) FStack.back().Ok = false;
    }
    TFrame& F = FStack.back();
    SkipWhite();
    if (P >= N) { // never closed
      F.Ok = false;
      end = TTagEnd::Element;
      continue;
    }
    if (S[P] != u'<') { // text is not allowed
      F.Ok = false;
      const qsizetype open = Find(u'<', P);
      if (open < 0) {
        P = N;
        end = TTagEnd::Element;
        continue;
      }
      P = open;
    }
    const qsizetype q = SkipWhiteFrom(P + 1);
    if (q < N && S[q] == u'/') {
      if (EndTag(F)) {
        end = TTagEnd::Element;
        continue;
      }
      F.Ok = false;
    }
    const bool kept = F.Kept && qsizetype(FStack.size()) <= TKnot::MaxParseDepth;
    if (!kept) F.Ok = false;
    TFrame sub;
    sub.Kept = kept;
    FStack.push_back(sub);
    end = StartTag(FStack.back());
    MakeKnot(FStack.back(), FStack[FStack.size() - 2].Knot);
  }
}

void TKnot::Parse(const QChar* AText, qsizetype ALength)
{
  Clear();
  TKnotParser parser(AText, ALength);
  if (!parser.Document(this)) FState |= ksParseError;
}

void TKnot::SetText(const QString& AText)
{
  Parse(AText.constData(), AText.size());
}

} // namespace Keyquill
