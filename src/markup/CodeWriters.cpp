#include "CodeWriters.h"

#include "MarkupChars.h"
#include "foundation/Exceptions.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Keyquill {

KQ_DEFINE_CLASS(TCodeWriter, TObject)
KQ_DEFINE_CLASS(TCustomXmlCodeWriter, TCodeWriter)
KQ_DEFINE_CLASS(TXmlCodeWriter, TCustomXmlCodeWriter)

char16_t* TCodeWriter::Reserve(qsizetype AMore)
{
  if (FSize + AMore > FText.size())
    FText.resize(std::max(FSize + AMore, std::max<qsizetype>(FText.size() * 2, 256)));
  return reinterpret_cast<char16_t*>(FText.data()) + FSize;
}

void TCodeWriter::Write(QStringView AText)
{
  if (FLineStarts.empty()) FLineStarts.push_back(0);
  const qsizetype indent = FDropped + FSize == FLineStarts.back() && Indenting && Level > 0 && IndentSize > 0
                               ? qsizetype(IndentSize) * Level
                               : 0;
  const qsizetype length = AText.size();
  char16_t* out = Reserve(indent + length);
  out = std::fill_n(out, indent, IndentChar.unicode());
  const char16_t* text = reinterpret_cast<const char16_t*>(AText.data());
  // Most pieces are a few characters: copied in place, without a call.
  if (length <= 8)
    for (qsizetype i = 0; i < length; ++i)
      out[i] = text[i];
  else
    std::memcpy(out, text, size_t(length) * sizeof(char16_t));
  FSize += indent + length;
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

void TCodeWriter::AppendLineBreak()
{
  char16_t* out = Reserve(2);
  out[0] = u'\r';
  out[1] = u'\n';
  FSize += 2;
}

void TCodeWriter::NewLine()
{
  if (!LineBreaks) return;
  if (!FLineStarts.empty()) AppendLineBreak();
  FLineStarts.push_back(FDropped + FSize);
}

QStringList TCodeWriter::Lines() const
{
  QStringList lines;
  lines.reserve(LineCount());
  for (size_t i = 0; i < FLineStarts.size(); ++i) {
    const qsizetype end = i + 1 < FLineStarts.size() ? FLineStarts[i + 1] - 2 - FDropped : FSize;
    if (end >= 0) {
      const qsizetype start = std::max<qsizetype>(FLineStarts[i] - FDropped, 0);
      lines.append(QStringView(FText).mid(start, end - start).toString());
    }
  }
  return lines;
}

QString TCodeWriter::Text() const
{
  if (FLineStarts.empty()) return QString();
  QString text;
  text.reserve(FSize + 2);
  text.append(QStringView(FText).left(FSize));
  text.append(u"\r\n");
  return text;
}

QString TCodeWriter::TakeText()
{
  if (!FLineStarts.empty()) AppendLineBreak();
  FText.truncate(FSize);
  Clear();
  return std::exchange(FText, QString());
}

void TCodeWriter::FinishPending()
{
  if (!FLineStarts.empty()) {
    AppendLineBreak();
    FLineStarts.clear();
  }
}

void TCodeWriter::DropPending()
{
  FDropped += FSize;
  FSize = 0; // the buffer stays for what follows
}

void TCodeWriter::Clear()
{
  FSize = 0;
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

namespace {

// What the encoder writes for each character it looks at (all are below 64), per mode: up to six
// characters, and whether the character keeps the value from being written without quotes. In
// quote mode an ampersand is looked at further.
struct TEncodeEntry
{
  char16_t Text[8];
  uint8_t Length;
  bool NeedsQuotes;
};
struct TEncodeTable
{
  TEncodeEntry Entity[64];
  TEncodeEntry Quote[64];
  constexpr TEncodeTable() : Entity(), Quote()
  {
    for (int c = 0; c < 64; ++c) {
      Entity[c] = TEncodeEntry{{char16_t(c)}, 1, false};
      Quote[c] = TEncodeEntry{{char16_t(c)}, 1, false};
    }
    for (int c = 1; c < 32; ++c) {
      TEncodeEntry& e = Entity[c];
      e.Length = 0;
      e.Text[e.Length++] = u'&';
      e.Text[e.Length++] = u'#';
      if (c >= 10) e.Text[e.Length++] = char16_t(u'0' + c / 10);
      e.Text[e.Length++] = char16_t(u'0' + c % 10);
      e.Text[e.Length++] = u';';
    }
    Entity['"'] = TEncodeEntry{{u'&', u'q', u'u', u'o', u't', u';'}, 6, false};
    Entity['&'] = TEncodeEntry{{u'&', u'a', u'm', u'p', u';'}, 5, false};
    Entity['<'] = TEncodeEntry{{u'&', u'l', u't', u';'}, 4, false};
    Entity['>'] = TEncodeEntry{{u'&', u'g', u't', u';'}, 4, false};
    Entity['/'].NeedsQuotes = true;
    Quote['"'] = TEncodeEntry{{u'"', u'"'}, 2, true};
    for (char16_t c : {u'\t', u'\n', u'\r', u'/', u'>'})
      Quote[c].NeedsQuotes = true;
  }
};
constexpr TEncodeTable EncodeTable;

} // namespace

qsizetype MarkupChars::EncodeInto(const char16_t* s, qsizetype n, bool ADoubleQuotes,
                                  std::vector<char16_t>& AOut, bool& ANeedsQuotes)
{
  const TEncodeEntry* table = ADoubleQuotes ? EncodeTable.Quote : EncodeTable.Entity;
  bool needsQuotes = false;
  bool spaceSeen = false;
  // The room left always exceeds what is left to read by 16, so that blocks can be stored ahead
  // of the search and an entry's eight characters stored whole.
  if (AOut.size() < size_t(n + n / 4 + 32)) AOut.resize(size_t(n + n / 4 + 32));
  char16_t* base = AOut.data();
  char16_t* o = base;
  qsizetype i = 0;
#if defined(__SSE2__)
  __m128i spaces = _mm_setzero_si128();
#endif
  for (;;) {
#if defined(__SSE2__)
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      // Any space anywhere in the text counts, so whole blocks may be looked at.
      const __m128i special = MarkupChars::EncodeSpecialLanes(v, spaces);
      if (const unsigned mask = unsigned(_mm_movemask_epi8(special))) {
        const unsigned k = unsigned(__builtin_ctz(mask)) / 2;
        i += k;
        o += k;
        goto special;
      }
      i += 8;
      o += 8;
    }
#endif
    while (i < n) {
      const char16_t c = s[i];
      if (c < 64 && (c < 32 || (ClassTable.Flags[c] & ccEncodeSpecial))) {
        if (c != u' ') goto special;
        spaceSeen = true;
      }
      *o++ = c;
      ++i;
    }
    break;
  special : {
    const char16_t c = s[i];
    const TEncodeEntry* entry = &table[c];
    if (ADoubleQuotes && c == u'&') {
      // An ampersand that would start an entity on reading is escaped, so that the text reads
      // back as it was written.
      static constexpr TEncodeEntry Escaped{{u'&', u'a', u'm', u'p', u';'}, 5, false};
      char16_t decoded;
      if (EntityAt(s, n, i, decoded) > 0) entry = &Escaped;
    }
    needsQuotes |= entry->NeedsQuotes;
    std::memcpy(o, entry->Text, sizeof entry->Text);
    o += entry->Length;
    ++i;
    // Keep the room ahead: an entry adds at most five characters.
    if (qsizetype(AOut.size()) - (o - base) < n - i + 16) {
      const qsizetype used = o - base;
      AOut.resize(size_t(used + (n - i) * 2 + 32));
      base = AOut.data();
      o = base + used;
    }
  }
  }
#if defined(__SSE2__)
  spaceSeen |= _mm_movemask_epi8(spaces) != 0;
#endif
  ANeedsQuotes = needsQuotes || spaceSeen;
  return o - base;
}

namespace {

enum class TEscape {
  None,
  Entities, // TCustomXmlCodeWriter::Encode's entities
  Quotes,   // its doubled quotes
};

// Writes the character at i the slow way, and its low surrogate with it; moves i past.
template <TEscape E> inline char* EncodeSpecial(const char16_t* s, qsizetype n, qsizetype& i, char* o)
{
  const char16_t c = s[i];
  if (c < 0x80) {
    if constexpr (E == TEscape::Entities) {
      const TEncodeEntry& entry = EncodeTable.Entity[c];
      for (int j = 0; j < entry.Length; ++j)
        *o++ = char(entry.Text[j]);
    } else if (c == u'"') {
      *o++ = '"';
      *o++ = '"';
    } else {
      // As the encoder does: an ampersand that would start an entity on reading is escaped.
      char16_t decoded;
      if (MarkupChars::EntityAt(s, n, i, decoded) > 0) {
        std::memcpy(o, "&amp;", 5);
        o += 5;
      } else
        *o++ = '&';
    }
    ++i;
  } else if (c < 0x800) {
    *o++ = char(0xC0 | (c >> 6));
    *o++ = char(0x80 | (c & 0x3F));
    ++i;
  } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    *o++ = char(0xF0 | (u >> 18));
    *o++ = char(0x80 | ((u >> 12) & 0x3F));
    *o++ = char(0x80 | ((u >> 6) & 0x3F));
    *o++ = char(0x80 | (u & 0x3F));
    i += 2;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    std::memcpy(o, "\xEF\xBF\xBD", 3);
    o += 3;
    ++i;
  } else {
    *o++ = char(0xE0 | (c >> 12));
    *o++ = char(0x80 | ((c >> 6) & 0x3F));
    *o++ = char(0x80 | (c & 0x3F));
    ++i;
  }
  return o;
}

// What the escaping encoder writes for each character below U+0800: up to six bytes in a word.
struct TUtf8Table
{
  uint64_t Bytes[0x800];
  uint8_t Length[0x800];
  constexpr TUtf8Table() : Bytes(), Length()
  {
    for (int c = 0; c < 0x800; ++c) {
      if (c < 64) {
        const TEncodeEntry& e = EncodeTable.Entity[c];
        for (int j = 0; j < e.Length; ++j)
          Bytes[c] |= uint64_t(e.Text[j]) << (8 * j);
        Length[c] = e.Length;
      } else if (c < 0x80) {
        Bytes[c] = uint64_t(c);
        Length[c] = 1;
      } else {
        Bytes[c] = (0xC0u | (c >> 6)) | (0x80u | (c & 0x3Fu)) << 8;
        Length[c] = 2;
      }
    }
  }
};
constexpr TUtf8Table Utf8Table;

// Encodes AText as UTF-8 at AOut with the escapes of E and answers the end; AOut has room for six
// bytes a character and eight more. Escapes and text in other scripts come every few characters,
// so the characters below U+0800 are written by a table, without a branch on which they are.
template <TEscape E> char* EncodeUtf8(const char16_t* s, qsizetype n, char* o)
{
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i];
    if constexpr (E == TEscape::Entities) {
      if (c < 0x800) {
        std::memcpy(o, &Utf8Table.Bytes[c], sizeof(uint64_t));
        o += Utf8Table.Length[c];
        ++i;
        continue;
      }
    } else if (c < 0x80 && (E == TEscape::None || (c != u'"' && c != u'&'))) {
      *o++ = char(c);
      ++i;
      continue;
    }
    o = EncodeSpecial<E>(s, n, i, o);
  }
  return o;
}

// What a piece of AChars characters may take, escapes and the blocks stored ahead included.
constexpr qsizetype Utf8Room(qsizetype AChars)
{
  return AChars * 6 + 16;
}

constexpr qsizetype PassSize = 64 * 1024;
constexpr char Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

} // namespace

TUtf8MarkupWriter::TUtf8MarkupWriter(QIODevice& ADevice, bool AByteOrderMark) : FDevice(ADevice)
{
  if (AByteOrderMark) Put("\xEF\xBB\xBF", 3);
}

void TUtf8MarkupWriter::Grow(qsizetype AMore)
{
  const qsizetype capacity = std::max(FSize + AMore, std::max<qsizetype>(FCapacity * 2, PassSize + 4096));
  std::unique_ptr<char[]> buffer(new char[size_t(capacity)]);
  if (FSize) std::memcpy(buffer.get(), FBuffer.get(), size_t(FSize));
  FBuffer = std::move(buffer);
  FCapacity = capacity;
}

void TUtf8MarkupWriter::Begin()
{
  if (!FAnyLine) {
    FAnyLine = true;
    FAtLineStart = true;
  }
  if (!FAtLineStart) return;
  FAtLineStart = false;
  if (!Indenting) return;
  for (int left = FLevel; left > 0;) {
    const int n = std::min<int>(left, int(sizeof Tabs) - 1);
    Put(Tabs, n);
    left -= n;
  }
}

void TUtf8MarkupWriter::PutName(QStringView AName)
{
  char* out = Reserve(Utf8Room(AName.size()));
  FSize = EncodeUtf8<TEscape::None>(AName.utf16(), AName.size(), out) - FBuffer.get();
}

void TUtf8MarkupWriter::Passed()
{
  if (FSize >= PassSize) Pass();
}

void TUtf8MarkupWriter::Pass()
{
  if (FSize > 0 && FDevice.write(FBuffer.get(), FSize) != FSize) throw EFileError(FDevice.errorString());
  FSize = 0;
}

void TUtf8MarkupWriter::WriteStartTagBegin(QStringView AName)
{
  Begin();
  Put("<", 1);
  PutName(AName);
}

void TUtf8MarkupWriter::WriteStartTagEnd()
{
  Begin();
  Put(">", 1);
  Passed();
}

void TUtf8MarkupWriter::WriteEmptyTagEnd()
{
  Begin();
  Put("/>", 2);
  Passed();
}

void TUtf8MarkupWriter::WriteEndTag(QStringView AName)
{
  Begin();
  Put("</", 2);
  PutName(AName);
  Put(">", 1);
  Passed();
}

void TUtf8MarkupWriter::WriteStartTag(QStringView AName)
{
  Begin();
  Put("<", 1);
  PutName(AName);
  Put(">", 1);
  Passed();
}

void TUtf8MarkupWriter::WriteEmptyTag(QStringView AName)
{
  Begin();
  Put("<", 1);
  PutName(AName);
  Put("/>", 2);
  Passed();
}

void TUtf8MarkupWriter::WriteAttribute(QStringView AName)
{
  Begin();
  Put(" ", 1);
  PutName(AName);
}

void TUtf8MarkupWriter::WriteUnquotedAttribute(QStringView AName, QStringView AValue)
{
  WriteAttribute(AName);
  Put("=", 1);
  PutName(AValue);
}

void TUtf8MarkupWriter::WriteQuotedAttribute(QStringView AName, QStringView AValue)
{
  WriteAttribute(AName);
  Put("=\"", 2);
  PutName(AValue);
  Put("\"", 1);
}

void TUtf8MarkupWriter::WriteTextAttribute(QStringView AName, QStringView AValue, bool ADoubleQuotes,
                                           bool AUnquoted)
{
  if (AUnquoted) {
    // Whether quotes are needed is known only at the end of the value.
    bool needsQuotes;
    const qsizetype length =
        MarkupChars::EncodeInto(AValue.utf16(), AValue.size(), ADoubleQuotes, FEncoded, needsQuotes);
    const QStringView encoded(FEncoded.data(), length);
    if (needsQuotes)
      WriteQuotedAttribute(AName, encoded);
    else
      WriteUnquotedAttribute(AName, encoded);
    return;
  }
  WriteAttribute(AName);
  Put("=\"", 2);
  char* out = Reserve(Utf8Room(AValue.size()));
  out = ADoubleQuotes ? EncodeUtf8<TEscape::Quotes>(AValue.utf16(), AValue.size(), out)
                      : EncodeUtf8<TEscape::Entities>(AValue.utf16(), AValue.size(), out);
  FSize = out - FBuffer.get();
  Put("\"", 1);
}

void TUtf8MarkupWriter::WriteTextAttribute(QStringView AName, const QStringView* APieces, qsizetype ACount,
                                           bool ADoubleQuotes, bool AUnquoted)
{
  // Entities need no look-ahead, so pieces are escaped one after another unless a surrogate pair
  // spans two of them.
  bool apart = !ADoubleQuotes && !AUnquoted;
  qsizetype length = 0;
  for (qsizetype i = 0; i < ACount; ++i) {
    const QStringView piece = APieces[i];
    length += piece.size();
    if (apart && i + 1 < ACount && !piece.isEmpty() && piece.back().isHighSurrogate()) apart = false;
  }
  if (!apart) {
    WriteTextAttribute(AName, JoinPieces(APieces, ACount, FJoined), ADoubleQuotes, AUnquoted);
    return;
  }
  WriteAttribute(AName);
  Put("=\"", 2);
  char* out = Reserve(Utf8Room(length));
  for (qsizetype i = 0; i < ACount; ++i)
    out = EncodeUtf8<TEscape::Entities>(APieces[i].utf16(), APieces[i].size(), out);
  FSize = out - FBuffer.get();
  Put("\"", 1);
}

QStringView JoinPieces(const QStringView* APieces, qsizetype ACount, std::vector<char16_t>& AJoined)
{
  if (ACount == 1) return APieces[0];
  AJoined.clear();
  for (qsizetype i = 0; i < ACount; ++i)
    AJoined.insert(AJoined.end(), APieces[i].utf16(), APieces[i].utf16() + APieces[i].size());
  return QStringView(AJoined.data(), qsizetype(AJoined.size()));
}

void TUtf8MarkupWriter::NewLine()
{
  if (!LineBreaks) return;
  if (FAnyLine) Put("\r\n", 2);
  FAnyLine = true;
  FAtLineStart = true;
}

void TUtf8MarkupWriter::Finish()
{
  if (FAnyLine) Put("\r\n", 2);
  FAnyLine = false;
  Pass();
}

void TCustomXmlCodeWriter::EncodeAppend(QStringView AText, bool ADoubleQuotes, QString& AResult,
                                        bool& ANeedsQuotes)
{
  std::vector<char16_t> buffer;
  const qsizetype length =
      MarkupChars::EncodeInto(AText.utf16(), AText.size(), ADoubleQuotes, buffer, ANeedsQuotes);
  AResult.append(QStringView(buffer.data(), length));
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
  MarkupChars::DecodeEntities(s, n, AResult);
}

qsizetype MarkupChars::DecodeQuoted(const char16_t* s, qsizetype i, qsizetype n, std::vector<char16_t>& AOut,
                                    qsizetype& ALength)
{
  if (AOut.size() < 256) AOut.resize(256);
  char16_t* base = AOut.data();
  char16_t* o = base;
  char16_t* limit = base + AOut.size() - 16;
  // Keeps room for a block stored ahead of the search and an entity.
  auto room = [&]() {
    if (o > limit) {
      const qsizetype used = o - base;
      AOut.resize(AOut.size() * 2);
      base = AOut.data();
      o = base + used;
      limit = base + AOut.size() - 16;
    }
  };
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi16('"'), ampersand = _mm_set1_epi16('&');
#endif
  for (;;) {
#if defined(__SSE2__)
    while (i + 8 <= n) {
      room();
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      const __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, ampersand));
      if (const unsigned mask = unsigned(_mm_movemask_epi8(stop))) {
        const unsigned k = unsigned(__builtin_ctz(mask)) / 2;
        i += k;
        o += k;
        goto stop;
      }
      i += 8;
      o += 8;
    }
#endif
    while (i < n && s[i] != u'"' && s[i] != u'&') {
      room();
      *o++ = s[i++];
    }
    if (i >= n) {
      ALength = o - base;
      return -1;
    }
  stop:
    if (s[i] == u'"') {
      ALength = o - base;
      return i;
    }
    // No entity holds a quote, so one never reaches past the end of the text.
    room();
    char16_t decoded;
    i += DecodeEntityAt(s, n, i, decoded);
    *o++ = decoded;
  }
}

void MarkupChars::DecodeEntities(const char16_t* s, qsizetype n, QString& AResult)
{
  // Decoding only shortens the text, so the result fits in the length of the source.
  const qsizetype start = AResult.size();
  if (start == 0)
    AResult = QString(n, Qt::Uninitialized);
  else
    AResult.resize(start + n);
  char16_t* out = reinterpret_cast<char16_t*>(AResult.data()) + start;
  char16_t* o = out;
  qsizetype i = 0;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi16('&');
#endif
  for (;;) {
#if defined(__SSE2__)
    // Blocks are copied whole, ahead of the search: the output stays behind the input, so the
    // store cannot pass the end of the result.
    while (i + 8 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, ampersand)))) {
        const unsigned k = unsigned(__builtin_ctz(mask)) / 2;
        i += k;
        o += k;
        goto entity;
      }
      i += 8;
      o += 8;
    }
#endif
    while (i < n && s[i] != u'&')
      *o++ = s[i++];
    if (i >= n) break;
  entity : {
    char16_t decoded;
    i += DecodeEntityAt(s, n, i, decoded);
    *o++ = decoded;
  }
  }
  AResult.truncate(start + (o - out));
}

} // namespace Keyquill
