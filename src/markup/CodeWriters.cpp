#include "CodeWriters.h"

#include "MarkupChars.h"

#include <algorithm>
#include <cstring>

namespace Keyquill {

KQ_DEFINE_CLASS(TCodeWriter, TObject)
KQ_DEFINE_CLASS(TCustomXmlCodeWriter, TCodeWriter)
KQ_DEFINE_CLASS(TXmlCodeWriter, TCustomXmlCodeWriter)

void TCodeWriter::Write(QStringView AText)
{
  if (Lines.isEmpty()) Lines.append(QString());
  QString& line = Lines.last();
  if (line.isEmpty() && Indenting && Level > 0 && IndentSize > 0)
    line.fill(IndentChar, qsizetype(IndentSize) * Level);
  line.append(AText);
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
  if (LineBreaks) Lines.append(QString());
}

QString TCodeWriter::Text() const
{
  qsizetype size = 0;
  for (const QString& line : Lines)
    size += line.size() + 2;
  QString text;
  text.reserve(size);
  for (const QString& line : Lines) {
    text += line;
    text += u"\r\n";
  }
  return text;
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
  AResult.clear();
  EncodeAppend(AText, ADoubleQuotes, AResult, ANeedsQuotes);
}

void TCustomXmlCodeWriter::Decode(QStringView AText, qsizetype AQuoteCount, QString& AResult,
                                  qsizetype AAmpCount)
{
  AResult.clear();
  DecodeAppend(AText, AQuoteCount, AResult, AAmpCount);
}

void TCustomXmlCodeWriter::EncodeAppend(QStringView AText, bool ADoubleQuotes, QString& AResult,
                                        bool& ANeedsQuotes)
{
  using namespace MarkupChars;
  ANeedsQuotes = false;
  const char16_t* s = reinterpret_cast<const char16_t*>(AText.data());
  const qsizetype n = AText.size();
  TSemicolonFinder semis(s, n);
  qsizetype done = 0; // characters before this are in AResult already
  auto flush = [&](qsizetype AUpTo) {
    if (AUpTo > done) AResult.append(QStringView(s + done, AUpTo - done));
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c >= 128 || !(Class(c) & ccEncodeSpecial)) continue;
    if (c == u' ') {
      ANeedsQuotes = true;
      continue;
    }
    if (ADoubleQuotes) {
      if (c == u'"') {
        flush(i + 1);
        AResult.append(u'"');
        done = i + 1;
        ANeedsQuotes = true;
      } else if (c == u'&') {
        // An ampersand that would start an entity on reading is escaped, so the text reads back
        // as it was written.
        char16_t decoded;
        if (EntityAt(s, n, i, semis, decoded) > 0) {
          flush(i + 1);
          AResult.append(u"amp;");
          done = i + 1;
        }
      } else if (c == 9 || c == 10 || c == 13 || c == u'/' || c == u'>')
        ANeedsQuotes = true;
      continue;
    }
    const char16_t* entity = nullptr;
    char digits[8];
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
      ANeedsQuotes = true;
      continue;
    default:
      if (c >= 1 && c <= 31) break;
      continue;
    }
    flush(i);
    if (entity)
      AResult.append(QStringView(entity));
    else {
      int len = 0;
      digits[len++] = '&';
      digits[len++] = '#';
      if (c >= 10) digits[len++] = char('0' + c / 10);
      digits[len++] = char('0' + c % 10);
      digits[len++] = ';';
      AResult.append(QLatin1StringView(digits, len));
    }
    done = i + 1;
  }
  flush(n);
}

void TCustomXmlCodeWriter::DecodeAppend(QStringView AText, qsizetype AQuoteCount, QString& AResult,
                                        qsizetype AAmpCount)
{
  using namespace MarkupChars;
  const char16_t* s = reinterpret_cast<const char16_t*>(AText.data());
  qsizetype n = AText.size();
  QString collapsed;
  if (AQuoteCount != 0) {
    // Doubled quotes are undone from the end, as many as the count of quotes allows. The result is
    // filled from its end so that this stays one pass.
    collapsed.resize(n);
    char16_t* base = reinterpret_cast<char16_t*>(collapsed.data());
    char16_t* d = base + n;
    qsizetype i = n - 1;
    while (i > 0 && AQuoteCount > 0) {
      if (s[i] == u'"' && s[i - 1] == u'"') {
        *--d = u'"';
        i -= 2;
        AQuoteCount -= 2;
      } else
        *--d = s[i--];
    }
    const qsizetype rest = i + 1;
    d -= rest;
    std::copy(s, s + rest, d);
    const qsizetype len = base + n - d;
    std::memmove(base, d, size_t(len) * sizeof(char16_t));
    collapsed.resize(len);
    s = reinterpret_cast<const char16_t*>(collapsed.constData());
    n = len;
  }
  if (AAmpCount == 0) {
    AResult.append(QStringView(s, n));
    return;
  }
  const qsizetype start = AResult.size();
  AResult.resize(start + n);
  char16_t* out = reinterpret_cast<char16_t*>(AResult.data()) + start;
  char16_t* o = out;
  TSemicolonFinder semis(s, n);
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i];
    if (c == u'&') {
      char16_t decoded;
      const qsizetype len = EntityAt(s, n, i, semis, decoded);
      if (len > 0) {
        *o++ = decoded;
        i += len;
        continue;
      }
      if (len < 0) { // no semicolon further on: nothing more decodes
        std::copy(s + i, s + n, o);
        o += n - i;
        break;
      }
    }
    *o++ = c;
    ++i;
  }
  AResult.resize(start + (o - out));
}

} // namespace Keyquill
