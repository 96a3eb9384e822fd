#include "KnotUtf8.h"

#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Keyquill::KnotUtf8 {

namespace {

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
    // Sixteen bytes are widened and stored whether or not all are ASCII: the output stays behind
    // the input, so the stores stay inside the text.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= ALength) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
      if (const unsigned mask = unsigned(_mm_movemask_epi8(v))) {
        const unsigned k = unsigned(__builtin_ctz(mask));
        i += k;
        d += k;
        break;
      }
      i += 16;
      d += 16;
    }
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

} // namespace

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
