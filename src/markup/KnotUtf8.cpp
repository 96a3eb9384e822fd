#include "KnotUtf8.h"

#include "MarkupChars.h"

#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Keyquill::KnotUtf8 {

namespace {

#if defined(__SSE2__)
// Widens blocks of sixteen bytes from AAt into AOut up to the first byte of 0x80 or above, or equal
// to AStop, or the last whole block before ALength. Each block is stored before it is checked: the
// output stays behind the input, so the stores stay inside a text sized for the bytes.
inline void WidenAscii(const unsigned char* ABytes, qsizetype& AAt, qsizetype ALength, char16_t*& AOut,
                       unsigned char AStop)
{
  const __m128i zero = _mm_setzero_si128(), stop = _mm_set1_epi8(char(AStop));
  while (AAt + 16 <= ALength) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABytes + AAt));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + 8), _mm_unpackhi_epi8(v, zero));
    if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, stop))))) {
      const unsigned k = unsigned(__builtin_ctz(mask));
      AAt += k;
      AOut += k;
      return;
    }
    AAt += 16;
    AOut += 16;
  }
}
#endif

// Well-formed UTF-8 into AText, vectorised for runs of ASCII; false at the first ill-formed
// sequence.
bool DecodeWellFormed(const unsigned char* ABytes, qsizetype ALength, QString& AText)
{
  // A text has at most as many UTF-16 units as bytes.
  AText = QString(ALength, Qt::Uninitialized);
  char16_t* const out = reinterpret_cast<char16_t*>(AText.data());
  char16_t* d = out;
  qsizetype i = 0;
  while (i < ALength) {
#if defined(__SSE2__)
    WidenAscii(ABytes, i, ALength, d, 0x80);
    if (i >= ALength) break;
#endif
    // Runs of other characters are decoded one by one, then back to blocks of ASCII.
    do {
      const unsigned c = ABytes[i];
      if (c < 0x80) {
        *d++ = char16_t(c);
        ++i;
        continue;
      }
      auto continuation = [&](qsizetype AAt) { return AAt < ALength && (ABytes[AAt] & 0xC0) == 0x80; };
      if ((c & 0xE0) == 0xC0) {
        if (c < 0xC2 || !continuation(i + 1)) // C0 and C1 start overlong forms
          return false;
        *d++ = char16_t((c & 0x1F) << 6 | (ABytes[i + 1] & 0x3F));
        i += 2;
      } else if ((c & 0xF0) == 0xE0) {
        if (!continuation(i + 1) || !continuation(i + 2)) return false;
        const unsigned code = (c & 0x0F) << 12 | (ABytes[i + 1] & 0x3F) << 6 | (ABytes[i + 2] & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return false;
        *d++ = char16_t(code);
        i += 3;
      } else if ((c & 0xF8) == 0xF0) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
        const unsigned code = (c & 0x07) << 18 | (ABytes[i + 1] & 0x3F) << 12 | (ABytes[i + 2] & 0x3F) << 6 |
                              (ABytes[i + 3] & 0x3F);
        if (code < 0x10000 || code > 0x10FFFF) return false;
        *d++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
        *d++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        i += 4;
      } else
        return false;
    } while (i < ALength && ABytes[i] >= 0x80);
  }
  AText.truncate(d - out);
  return true;
}

// The length of the well-formed sequence at AAt (which starts with a byte of 0x80 or above) that
// ends before ALength, with its character in ACode; 0 when it is ill-formed.
inline qsizetype SequenceAt(const unsigned char* s, qsizetype AAt, qsizetype ALength, unsigned& ACode)
{
  const unsigned c = s[AAt];
  const qsizetype rest = ALength - AAt;
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (rest < 2 || (s[AAt + 1] & 0xC0) != 0x80) return 0;
    ACode = (c & 0x1F) << 6 | (s[AAt + 1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (rest < 3 || (s[AAt + 1] & 0xC0) != 0x80 || (s[AAt + 2] & 0xC0) != 0x80) return 0;
    ACode = (c & 0x0F) << 12 | (s[AAt + 1] & 0x3F) << 6 | (s[AAt + 2] & 0x3F);
    return ACode < 0x800 || (ACode >= 0xD800 && ACode <= 0xDFFF) ? 0 : 3;
  }
  if (c < 0xF5) {
    if (rest < 4 || (s[AAt + 1] & 0xC0) != 0x80 || (s[AAt + 2] & 0xC0) != 0x80 || (s[AAt + 3] & 0xC0) != 0x80)
      return 0;
    ACode = (c & 0x07) << 18 | (s[AAt + 1] & 0x3F) << 12 | (s[AAt + 2] & 0x3F) << 6 | (s[AAt + 3] & 0x3F);
    return ACode < 0x10000 || ACode > 0x10FFFF ? 0 : 4;
  }
  return 0;
}

} // namespace

bool IsWellFormed(const char* AData, qsizetype ALength)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
  qsizetype i = 0;
  while (i < ALength) {
#if defined(__SSE2__)
    while (i + 16 <= ALength) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (const unsigned mask = unsigned(_mm_movemask_epi8(v))) {
        i += __builtin_ctz(mask);
        break;
      }
      i += 16;
    }
#endif
    while (i < ALength && bytes[i] < 0x80)
      ++i;
    if (i >= ALength) break;
    unsigned code;
    const qsizetype n = SequenceAt(bytes, i, ALength, code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

QString DecodeQuoted(const unsigned char* s, qsizetype AFrom, qsizetype AClose, bool& AWellFormed)
{
  // Decoding only shortens: a character takes at least as many bytes as UTF-16 units.
  const qsizetype n = AClose;
  QString text(n - AFrom, Qt::Uninitialized);
  char16_t* const base = reinterpret_cast<char16_t*>(text.data());
  char16_t* o = base;
  qsizetype i = AFrom;
  AWellFormed = true;
  while (i < n) {
#if defined(__SSE2__)
    WidenAscii(s, i, n, o, '&');
#endif
    while (i < n && s[i] < 0x80 && s[i] != '&')
      *o++ = char16_t(s[i++]);
    // Runs of other characters are decoded one by one, then back to blocks.
    while (i < n && (s[i] >= 0x80 || s[i] == '&')) {
      if (s[i] == '&') {
        char16_t decoded;
        const ptrdiff_t length = MarkupChars::EntityAt(s, n, i, decoded);
        *o++ = length ? decoded : u'&';
        i += length ? length : 1;
        continue;
      }
      unsigned code;
      const qsizetype length = SequenceAt(s, i, n, code);
      if (length == 0) {
        AWellFormed = false;
        return QString();
      }
      if (length < 4) {
        *o++ = char16_t(code);
      } else {
        *o++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
        *o++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      }
      i += length;
    }
  }
  const qsizetype used = o - base;
  // Storage follows a much shorter value down (one of many entities).
  if (n - AFrom - used > 64 && n - AFrom > 2 * used)
    return QString(reinterpret_cast<const QChar*>(base), used);
  text.truncate(used);
  return text;
}

QString Decode(const char* AData, qsizetype ALength)
{
  QString text;
  if (DecodeWellFormed(reinterpret_cast<const unsigned char*>(AData), ALength, text)) return text;
  // Ill-formed text is left to Qt and its replacement characters; a mark at the start stays.
  constexpr QStringConverter::Flags flags =
      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
  return QStringDecoder(QStringConverter::Utf8, flags).decode(QByteArrayView(AData, ALength));
}

} // namespace Keyquill::KnotUtf8
