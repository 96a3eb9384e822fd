#include "KnotParser.h"
#include "Knot.h"
#include "KnotAlloc.h"
#include "KnotUtf8.h"

#include "CodeWriters.h"
#include "MarkupChars.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace Keyquill {

// One pass over the text with a moving position. Elements are kept on an explicit stack, so the
// nesting depth costs heap, not call stack; below MaxParseDepth they are only scanned. A knot is
// made when its start tag has been read, in one allocation with its attributes. The text is UTF-16,
// or well-formed UTF-8 read as it is: every character the format looks for is ASCII, and a byte of
// a longer sequence, like a character above 127, belongs to no class.
template <class C> class TKnotParser::TRun
{
public:
  static constexpr bool Utf8 = std::is_same_v<C, unsigned char>;
  TRun(const C* AText, qsizetype ALength) : S(AText), N(AText ? ALength : 0) {}

  bool Document(TKnot* ARoot);
  // The UTF-8 text is not well-formed, or holds what only its decoded text can be parsed from.
  bool GaveUp = false;
  // Whether the UTF-8 text up to AEnd is well-formed; it is so up to Checked. Every byte is
  // checked once, whether the parser looks at it or not.
  bool CheckedUpTo(qsizetype AEnd)
  {
    const bool ok = KnotUtf8::IsWellFormed(reinterpret_cast<const char*>(S + Checked), AEnd - Checked);
    Checked = AEnd;
    return ok;
  }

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
    if (AFrom >= N) return -1;
    if constexpr (Utf8) {
      const void* at = std::memchr(S + AFrom, int(AChar), size_t(N - AFrom));
      return at ? static_cast<const C*>(at) - S : -1;
    } else {
      return MarkupChars::FindChar(S, AFrom, N, AChar);
    }
  }
  // Text of the source as a string.
  QString Text(qsizetype AStart, qsizetype ALength) const
  {
    if constexpr (Utf8)
      return KnotUtf8::Decode(reinterpret_cast<const char*>(S + AStart), ALength);
    else
      return QString(reinterpret_cast<const QChar*>(S + AStart), ALength);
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

  const C* S;
  qsizetype N;
  qsizetype P = 0;
  qsizetype Checked = 0;
  std::vector<TFrame> FStack;
  std::vector<TPendingParam> FPending;
  std::vector<char16_t> FScratch;
  // The knots of one text lie together.
  KnotAlloc::TArena FArena;
  // Names repeat all over a document; equal names share one string.
  static constexpr int NameCacheSize = 64;
  QString FNameCache[NameCacheSize];
};

template <class C> QString TKnotParser::TRun<C>::Name(qsizetype AStart, qsizetype ALength)
{
  if (ALength == 0) return QString();
  const C* name = S + AStart;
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
  if constexpr (Utf8) {
    // Names are nearly always ASCII, which widens as it is.
    qsizetype i = 0;
    while (i < ALength && name[i] < 0x80)
      ++i;
    if (i < ALength) return Text(AStart, ALength); // a cached string compares by units, not bytes
    cached = QString(ALength, Qt::Uninitialized);
    std::copy_n(name, ALength, reinterpret_cast<char16_t*>(cached.data()));
  } else {
    cached = QString(reinterpret_cast<const QChar*>(name), ALength);
  }
  return cached;
}

template <class C> bool TKnotParser::TRun<C>::SkipDeclaration()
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

template <class C> bool TKnotParser::TRun<C>::Document(TKnot* ARoot)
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

template <class C> typename TKnotParser::TRun<C>::TTagEnd TKnotParser::TRun<C>::StartTag(TFrame& F)
{
  using namespace MarkupChars;
  FPending.clear();
  for (;;) {
    if constexpr (Utf8) {
      // A whole character is passed over. Half of one that UTF-16 holds in two units cannot be.
      if (P < N && S[P] >= 0xF0) {
        GaveUp = true;
        P = N;
      } else if (P < N && S[P] >= 0x80) {
        while (++P < N && (S[P] & 0xC0) == 0x80) {
        }
      } else if (P < N)
        ++P;
    } else if (P < N)
      ++P;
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

template <class C> void TKnotParser::TRun<C>::ReadParam(TFrame& F, qsizetype AToken, qsizetype ALength)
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

template <class C> bool TKnotParser::TRun<C>::ReadQuotedValue(TPendingParam& AParam)
{
  using namespace MarkupChars;
  if constexpr (Utf8) {
    // The end is found first, so the value is decoded once, straight into its string.
    const qsizetype close = Find(u'"', P + 1);
    if (close < 0 || (close + 1 != N && !(Class(S[close + 1]) & ccValueDelim))) return false;
    // The bytes since the last value decoded are checked apart; this value's are checked as it is.
    bool wellFormed = CheckedUpTo(P + 1);
    if (wellFormed) AParam.Value = KnotUtf8::DecodeQuoted(S, P + 1, close, wellFormed);
    if (!wellFormed) {
      GaveUp = true;
      P = N;
      return true;
    }
    AParam.HasValue = true;
    Checked = close;
    P = close + 1;
  } else {
    qsizetype length;
    const qsizetype close = DecodeQuoted(S, P + 1, N, FScratch, length);
    if (close < 0 || (close + 1 != N && !(Class(S[close + 1]) & ccValueDelim))) return false;
    AParam.HasValue = true;
    AParam.Value = QString(reinterpret_cast<const QChar*>(FScratch.data()), length);
    P = close + 1;
  }
  return true;
}

template <class C> void TKnotParser::TRun<C>::ScanValue(TFrame& F, TPendingParam* AParam)
{
  using namespace MarkupChars;
  const qsizetype value = P;
  bool inQuotes = false;
  qsizetype quotes = 0;
  bool amps = false;
  while (P < N) {
    if (inQuotes) {
      qsizetype close;
      if constexpr (Utf8) {
        close = Find(u'"', P);
        amps = amps || std::memchr(S + P, '&', size_t((close < 0 ? N : close) - P));
      } else {
        close = FindCharNoting(S, P, N, u'"', u'&', amps);
      }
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
  if constexpr (Utf8)
    TCustomXmlCodeWriter::DecodeAppend(Text(start, length), quotes, AParam->Value, amps);
  else
    TCustomXmlCodeWriter::DecodeAppend(QStringView(S + start, length), quotes, AParam->Value, amps);
}

template <class C>
std::optional<typename TKnotParser::TRun<C>::TTagEnd> TKnotParser::TRun<C>::TagEnd(TFrame& F)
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

template <class C> void TKnotParser::TRun<C>::MakeKnot(TFrame& F, TKnot* AParent)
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

template <class C> bool TKnotParser::TRun<C>::EndTag(const TFrame& F)
{
  // P is at '<'; what follows is '/' after optional whitespace.
  const qsizetype q = SkipWhiteFrom(SkipWhiteFrom(P + 1) + 1);
  const qsizetype len = F.NameLength;
  if (q + len >= N || S[q + len] != u'>' || !std::equal(S + q, S + q + len, S + F.NameStart)) return false;
  const qsizetype open = Find(u'<', q + len + 1);
  P = open < 0 ? N : open;
  return true;
}

template <class C> bool TKnotParser::TRun<C>::Element(TKnot* AKnot)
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
  TKnotParser::TRun<char16_t> parser(reinterpret_cast<const char16_t*>(AText), ALength);
  if (!parser.Document(this)) FState |= ksParseError;
}

bool TKnotParser::ParseUtf8(TKnot* AKnot, const char* AText, qsizetype ALength)
{
  AKnot->Clear();
  TRun<unsigned char> parser(reinterpret_cast<const unsigned char*>(AText), ALength);
  if (!parser.Document(AKnot)) AKnot->FState |= TKnot::ksParseError;
  return !parser.GaveUp && parser.CheckedUpTo(ALength);
}

void TKnot::SetText(const QString& AText)
{
  Parse(AText.constData(), AText.size());
}

} // namespace Keyquill
