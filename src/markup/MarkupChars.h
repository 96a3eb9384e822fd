#pragma once
// Character classes and entity recognition shared by the markup parser and writer.
#include <QStringView>

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Keyquill::MarkupChars {

enum : uint8_t {
  ccWhite = 1,         // TAB, LF, CR, space
  ccNameDelim = 2,     // end a tag or attribute name
  ccValueDelim = 4,    // end a value outside quotes
  ccEncodeSpecial = 8, // looked at by the encoder
};

struct TClassTable
{
  uint8_t Flags[128] = {};
  constexpr TClassTable()
  {
    for (char16_t c : {u'\t', u'\n', u'\r', u' '})
      Flags[c] |= ccWhite | ccNameDelim | ccValueDelim;
    for (char16_t c : {u'"', u'/', u'<', u'=', u'>'})
      Flags[c] |= ccNameDelim;
    for (char16_t c : {u'/', u'>'})
      Flags[c] |= ccValueDelim;
    for (int c = 1; c < 32; ++c)
      Flags[c] |= ccEncodeSpecial;
    for (char16_t c : {u'"', u'&', u'<', u'>', u'/', u' '})
      Flags[c] |= ccEncodeSpecial;
  }
};
inline constexpr TClassTable ClassTable;

// Characters above 127 belong to no class.
inline uint8_t Class(char16_t AChar)
{
  return AChar < 128 ? ClassTable.Flags[AChar] : 0;
}

// The first position at or after AFrom holding AChar or AOther, or -1. Inline and vectorised:
// the values searched are short and many.
inline ptrdiff_t FindEither(const char16_t* AText, ptrdiff_t AFrom, ptrdiff_t ALength, char16_t AChar,
                            char16_t AOther)
{
  ptrdiff_t i = AFrom;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi16(short(AChar)), b = _mm_set1_epi16(short(AOther));
  for (; i + 8 <= ALength; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + i));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b)));
    if (mask) return i + __builtin_ctz(unsigned(mask)) / 2;
  }
#endif
  for (; i < ALength; ++i)
    if (AText[i] == AChar || AText[i] == AOther) return i;
  return -1;
}

inline ptrdiff_t FindChar(const char16_t* AText, ptrdiff_t AFrom, ptrdiff_t ALength, char16_t AChar)
{
  return FindEither(AText, AFrom, ALength, AChar, AChar);
}

// Finds the next semicolon once for every stretch of text, so that many ampersands before one
// semicolon (or before none) cost one pass.
class TSemicolonFinder
{
public:
  TSemicolonFinder(const char16_t* AText, ptrdiff_t ALength) : FText(AText), FLength(ALength) {}
  // The position of the first semicolon at or after AFrom, or -1.
  ptrdiff_t From(ptrdiff_t AFrom)
  {
    if (FFound >= AFrom) return FFound;
    if (FNone) return -1;
    FFound = FindChar(FText, AFrom, FLength, u';');
    if (FFound < 0) FNone = true;
    return FFound;
  }

private:
  const char16_t* FText;
  ptrdiff_t FLength;
  ptrdiff_t FFound = -1;
  bool FNone = false;
};

// The entity whose ampersand is at AAmp: its length up to and including the semicolon with its
// character in ADecoded; 0 when the name is not recognised; -1 when no semicolon follows.
inline ptrdiff_t EntityAt(const char16_t* AText, ptrdiff_t ALength, ptrdiff_t AAmp, TSemicolonFinder& ASemis,
                          char16_t& ADecoded)
{
  const ptrdiff_t semi = ASemis.From(AAmp + 1);
  if (semi < 0) return -1;
  (void)ALength;
  const char16_t* name = AText + AAmp + 1;
  const ptrdiff_t len = semi - AAmp - 1;
  if (len <= 0) return 0;
  if (name[0] == u'#') {
    if (len == 1) return 0;
    uint32_t value = 0;
    for (ptrdiff_t i = 1; i < len; ++i) {
      const char16_t d = name[i];
      if (d < u'0' || d > u'9') return 0;
      value = value * 10 + (d - u'0');
      if (value > 65535) return 0;
    }
    ADecoded = char16_t(value);
    return len + 2;
  }
  auto is = [&](const char16_t* AWord, ptrdiff_t ALen) {
    if (len != ALen) return false;
    for (ptrdiff_t i = 0; i < ALen; ++i)
      if (name[i] != AWord[i]) return false;
    return true;
  };
  if (is(u"quot", 4))
    ADecoded = u'"';
  else if (is(u"lt", 2))
    ADecoded = u'<';
  else if (is(u"gt", 2))
    ADecoded = u'>';
  else if (is(u"amp", 3))
    ADecoded = u'&';
  else
    return 0;
  return len + 2;
}

// The first position at or after AFrom that the encoder must look at (a control character, a quote,
// & < > /), or ALength. ASpace is set when a space is passed on the way.
inline qsizetype NextEncodeSpecial(const char16_t* AText, qsizetype AFrom, qsizetype ALength, bool& ASpace)
{
  qsizetype i = AFrom;
#if defined(__SSE2__)
  const __m128i below32 = _mm_set1_epi16(31);
  const __m128i zero = _mm_setzero_si128();
  const __m128i quote = _mm_set1_epi16('"'), amp = _mm_set1_epi16('&'), lt = _mm_set1_epi16('<'),
                gt = _mm_set1_epi16('>'), slash = _mm_set1_epi16('/'), space = _mm_set1_epi16(' ');
  __m128i spaces = zero;
  for (; i + 8 <= ALength; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + i));
    __m128i special = _mm_cmpeq_epi16(_mm_subs_epu16(v, below32), zero);
    special = _mm_or_si128(special, _mm_cmpeq_epi16(v, quote));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(v, amp));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(v, lt));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(v, gt));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(v, slash));
    spaces = _mm_or_si128(spaces, _mm_cmpeq_epi16(v, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask) {
      if (_mm_movemask_epi8(spaces)) ASpace = true;
      return i + __builtin_ctz(unsigned(mask)) / 2;
    }
  }
  if (_mm_movemask_epi8(spaces)) ASpace = true;
#endif
  for (; i < ALength; ++i) {
    const char16_t c = AText[i];
    if (c < 128 && (ClassTable.Flags[c] & ccEncodeSpecial)) {
      if (c != u' ') return i;
      ASpace = true;
    }
  }
  return ALength;
}

} // namespace Keyquill::MarkupChars
