#include "CodeWriters.h"

#include "MarkupChars.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Keyquill {

KQ_DEFINE_CLASS(TCodeWriter, TObject)
KQ_DEFINE_CLASS(TCustomXmlCodeWriter, TCodeWriter)
KQ_DEFINE_CLASS(TXmlCodeWriter, TCustomXmlCodeWriter)

void TCodeWriter::Write(QStringView AText)
{
  if (FLineStarts.empty()) FLineStarts.push_back(0);
  if (FDropped + FText.size() == FLineStarts.back() && Indenting && Level > 0 && IndentSize > 0)
    FText.resize(FText.size() + qsizetype(IndentSize) * Level, IndentChar);
  FText.append(AText);
}

void TCodeWriter::WriteFmt(QStringView AFormat, std::initializer_list<QStringView> AArgs)
{
  QString text;
  auto arg = AArgs.begin();
  for (qsizetype i = 0; i < AFormat.size(); ++i) {
    QChar c = AFormat[i];
    if (c == u'%' && i + 1 < AFormat.size()) {
      QChar spec = AFormat[i + 1];
      if (spec == u'%') {
        text += u'%';
        ++i;
        continue;
      }
      if (spec == u's' || spec == u'd') {
        if (arg != AArgs.end()) text += *arg++;
        ++i;
        continue;
      }
    }
    text += c;
  }
  if (!text.isEmpty()) Write(text);
}

void TCodeWriter::NewLine()
{
  if (!LineBreaks) return;
  if (!FLineStarts.empty()) FText.append(u"\r\n");
  FLineStarts.push_back(FDropped + FText.size());
}

QStringList TCodeWriter::Lines() const
{
  QStringList lines;
  lines.reserve(LineCount());
  for (size_t i = 0; i < FLineStarts.size(); ++i) {
    const qsizetype end = i + 1 < FLineStarts.size() ? FLineStarts[i + 1] - 2 - FDropped : FText.size();
    if (end >= 0) {
      const qsizetype start = std::max<qsizetype>(FLineStarts[i] - FDropped, 0);
      lines.append(FText.mid(start, end - start));
    }
  }
  return lines;
}

QString TCodeWriter::Text() const
{
  return FLineStarts.empty() ? QString() : FText + QLatin1StringView("\r\n");
}

QString TCodeWriter::TakeText()
{
  if (!FLineStarts.empty()) FText.append(u"\r\n");
  FLineStarts.clear();
  FDropped = 0;
  return std::exchange(FText, QString());
}

void TCodeWriter::FinishPending()
{
  if (!FLineStarts.empty()) {
    FText.append(u"\r\n");
    FLineStarts.clear();
  }
}

void TCodeWriter::DropPending()
{
  FDropped += FText.size();
  FText.truncate(0); // keeps the buffer for what follows
}

void TCodeWriter::Clear()
{
  FText.clear();
  FLineStarts.clear();
  FDropped = 0;
}

TCustomXmlCodeWriter::TCustomXmlCodeWriter()
{
  IndentSize = 1;
  IndentChar = QChar(9);
}

void TCustomXmlCodeWriter::WriteStartTagBegin(QStringView AName)
{
  Write(u"<");
  Write(AName);
}

void TCustomXmlCodeWriter::WriteStartTagEnd()
{
  Write(u">");
}

void TCustomXmlCodeWriter::WriteEmptyTagEnd()
{
  Write(u"/>");
}

void TCustomXmlCodeWriter::WriteEndTag(QStringView AName)
{
  Write(u"</");
  Write(AName);
  Write(u">");
}

void TCustomXmlCodeWriter::WriteStartTag(QStringView AName)
{
  Write(u"<");
  Write(AName);
  Write(u">");
}

void TCustomXmlCodeWriter::WriteEmptyTag(QStringView AName)
{
  Write(u"<");
  Write(AName);
  Write(u"/>");
}

void TCustomXmlCodeWriter::WriteAttribute(QStringView AName)
{
  Write(u" ");
  Write(AName);
}

void TCustomXmlCodeWriter::WriteUnquotedAttribute(QStringView AName, QStringView AValue)
{
  Write(u" ");
  Write(AName);
  Write(u"=");
  Write(AValue);
}

void TCustomXmlCodeWriter::WriteQuotedAttribute(QStringView AName, QStringView AValue)
{
  Write(u" ");
  Write(AName);
  Write(u"=\"");
  Write(AValue);
  Write(u"\"");
}

void TCustomXmlCodeWriter::Encode(QStringView AText, bool ADoubleQuotes, QString& AResult, bool& ANeedsQuotes)
{
  AResult.truncate(0); // keeps the buffer for the next text
  EncodeAppend(AText, ADoubleQuotes, AResult, ANeedsQuotes);
}

void TCustomXmlCodeWriter::Decode(QStringView AText, qsizetype AQuoteCount, QString& AResult,
                                  qsizetype AAmpCount)
{
  AResult.truncate(0);
  DecodeAppend(AText, AQuoteCount, AResult, AAmpCount);
}

void TCustomXmlCodeWriter::EncodeAppend(QStringView AText, bool ADoubleQuotes, QString& AResult,
                                        bool& ANeedsQuotes)
{
  using namespace MarkupChars;
  const char16_t* s = reinterpret_cast<const char16_t*>(AText.data());
  const qsizetype n = AText.size();
  bool space = false;
  bool needsQuotes = false;
  // Written through a pointer into a buffer that grows when an entity would not fit.
  const qsizetype start = AResult.size();
  qsizetype capacity = start + n + 16;
  AResult.resize(capacity);
  char16_t* base = reinterpret_cast<char16_t*>(AResult.data());
  char16_t* o = base + start;
  auto reserve = [&](qsizetype AMore) {
    const qsizetype used = o - base;
    if (used + AMore > capacity) {
      capacity = std::max(capacity * 2, used + AMore + n);
      AResult.resize(capacity);
      base = reinterpret_cast<char16_t*>(AResult.data());
      o = base + used;
    }
  };
  qsizetype done = 0; // the text before this is written already
  auto copyUpTo = [&](qsizetype AUpTo) {
    reserve(AUpTo - done + 8);
    o = std::copy(s + done, s + AUpTo, o);
    done = AUpTo;
  };
  ForEachEncodeSpecial(s, n, space, [&](qsizetype i) {
    const char16_t c = s[i];
    if (ADoubleQuotes) {
      if (c == u'"') {
        copyUpTo(i + 1);
        *o++ = u'"';
        needsQuotes = true;
      } else if (c == u'&') {
        // An ampersand that would start an entity on reading is escaped, so that the text reads
        // back as it was written.
        char16_t decoded;
        if (EntityAt(s, n, i, decoded) > 0) {
          copyUpTo(i + 1);
          for (char16_t e : u"amp;")
            if (e) *o++ = e;
        }
      } else if (c == 9 || c == 10 || c == 13 || c == u'/' || c == u'>')
        needsQuotes = true;
      return;
    }
    const char16_t* entity;
    switch (c) {
    case u'"':
      entity = u"&quot;";
      break;
    case u'&':
      entity = u"&amp;";
      break;
    case u'<':
      entity = u"&lt;";
      break;
    case u'>':
      entity = u"&gt;";
      break;
    case u'/':
      needsQuotes = true;
      return;
    default:
      if (c == 0) return;
      entity = nullptr;
    }
    copyUpTo(i);
    done = i + 1;
    if (entity)
      while (*entity)
        *o++ = *entity++;
    else {
      *o++ = u'&';
      *o++ = u'#';
      if (c >= 10) *o++ = char16_t(u'0' + c / 10);
      *o++ = char16_t(u'0' + c % 10);
      *o++ = u';';
    }
  });
  copyUpTo(n);
  AResult.truncate(o - base);
  ANeedsQuotes = needsQuotes || space;
}

namespace {

// Undoes doubled quotes from the end of AText, as many as AQuoteCount allows, into AResult. The
// result is filled from its end so that this stays one pass.
void CollapseQuotes(const char16_t* AText, qsizetype ALength, qsizetype AQuoteCount, QString& AResult)
{
  AResult = QString(ALength, Qt::Uninitialized);
  char16_t* base = reinterpret_cast<char16_t*>(AResult.data());
  char16_t* d = base + ALength;
  qsizetype i = ALength - 1;
  while (i > 0 && AQuoteCount > 0) {
    if (AText[i] == u'"' && AText[i - 1] == u'"') {
      *--d = u'"';
      i -= 2;
      AQuoteCount -= 2;
    } else
      *--d = AText[i--];
  }
  const qsizetype rest = i + 1;
  d -= rest;
  std::copy(AText, AText + rest, d);
  const qsizetype length = base + ALength - d;
  std::memmove(base, d, size_t(length) * sizeof(char16_t));
  AResult.truncate(length);
}

} // namespace

void TCustomXmlCodeWriter::DecodeAppend(QStringView AText, qsizetype AQuoteCount, QString& AResult,
                                        qsizetype AAmpCount)
{
  using namespace MarkupChars;
  const char16_t* s = reinterpret_cast<const char16_t*>(AText.data());
  qsizetype n = AText.size();
  QString collapsed;
  if (AQuoteCount != 0) {
    CollapseQuotes(s, n, AQuoteCount, collapsed);
    s = reinterpret_cast<const char16_t*>(collapsed.constData());
    n = collapsed.size();
  }
  if (AAmpCount == 0) {
    if (AResult.isEmpty() && !collapsed.isEmpty())
      AResult = collapsed;
    else
      AResult.append(QStringView(s, n));
    return;
  }
  MarkupChars::DecodeEntities(s, n, FindChar(s, 0, n, u'&'), AResult);
}

void MarkupChars::DecodeEntities(const char16_t* s, qsizetype n, qsizetype amp, QString& AResult)
{
  if (amp < 0) {
    AResult.append(QStringView(s, n));
    return;
  }
  // Decoding only shortens the text, so the result fits in the length of the source.
  const qsizetype start = AResult.size();
  if (start == 0)
    AResult = QString(n, Qt::Uninitialized);
  else
    AResult.resize(start + n);
  char16_t* out = reinterpret_cast<char16_t*>(AResult.data()) + start;
  char16_t* o = std::copy(s, s + amp, out);
  qsizetype i = amp;
  for (;;) {
    // Here s[i] is an ampersand.
    char16_t decoded;
    i += DecodeEntityAt(s, n, i, decoded);
    *o++ = decoded;
#if defined(__SSE2__)
    // Blocks are copied whole, ahead of the search: the output stays behind the input, so the
    // store cannot pass the end of the result.
    const __m128i ampersand = _mm_set1_epi16('&');
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, ampersand)));
      if (mask) {
        const unsigned k = unsigned(__builtin_ctz(mask)) / 2;
        i += k;
        o += k;
        break;
      }
      i += 8;
      o += 8;
    }
#endif
    while (i < n && s[i] != u'&')
      *o++ = s[i++];
    if (i >= n)
      break;
  }
  AResult.truncate(start + (o - out));
}

} // namespace Keyquill
