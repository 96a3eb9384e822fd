#pragma once
// Character classes and entity recognition shared by the markup parser and writer.
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Like FindChar, and notes in ASawOther whether AOther comes before the character found (or before
// the end). The search does not stop for AOther, so frequent ones cost no extra branches.
inline ptrdiff_t FindCharNoting(const char16_t* AText, ptrdiff_t AFrom, ptrdiff_t ALength, char16_t AChar,
                                char16_t AOther, bool& ASawOther)
{
  ptrdiff_t i = AFrom;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi16(short(AChar)), b = _mm_set1_epi16(short(AOther));
  unsigned seen = 0;
  for (; i + 8 <= ALength; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + i));
    const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, a)));
    const unsigned other = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, b)));
    if (found) {
      const unsigned bit = unsigned(__builtin_ctz(found));
      if (seen | (other & ((1u << bit) - 1))) ASawOther = true;
      return i + bit / 2;
    }
    seen |= other;
  }
  if (seen) ASawOther = true;
#endif
  for (; i < ALength; ++i) {
    if (AText[i] == AChar) return i;
    if (AText[i] == AOther) ASawOther = true;
  }
  return -1;
}

// The entity whose ampersand is at AAmp: its length up to and including the semicolon, with its
// character in ADecoded, or 0 when the text up to the next semicolon is no name we know (a number
// sign with an integer from 0 to 65535, quot, lt, gt or amp). Those names hold no semicolon, so
// the name is matched in place and nothing is searched.
// AText is UTF-16 or UTF-8: entities are ASCII.
template <class C>
inline ptrdiff_t EntityAt(const C* AText, ptrdiff_t ALength, ptrdiff_t AAmp, char16_t& ADecoded)
{
  const C* name = AText + AAmp + 1;
  const ptrdiff_t rest = ALength - AAmp - 1;
  if (rest < 2) return 0;
  if (name[0] == u'#') {
    uint32_t value = 0;
    ptrdiff_t i = 1;
    for (; i < rest && name[i] >= u'0' && name[i] <= u'9'; ++i) {
      value = value * 10 + (name[i] - u'0');
      if (value > 65535) return 0;
    }
    if (i == 1 || i == rest || name[i] != u';') return 0;
    ADecoded = char16_t(value);
    return i + 2;
  }
  auto is = [&](const char16_t* AWord, ptrdiff_t ALen) {
    if (rest <= ALen || name[ALen] != u';') return false;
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
  return name[0] == u'q' ? 6 : name[0] == u'a' ? 5 : 4;
}

// The named entities by their first letter: the characters from that letter through the
// semicolon, as many as fit in four, with the rest checked apart.
struct TNamedEntity
{
  uint64_t Pattern = 0;
  uint64_t Mask = 0;
  char16_t Char = 0;
  uint8_t Length = 0; // of the whole entity, ampersand and semicolon included; 0: no entity
};
struct TNamedEntities
{
  TNamedEntity ByFirst[128];
  static constexpr uint64_t Pack(char16_t A, char16_t B, char16_t C, char16_t D)
  {
    return uint64_t(A) | uint64_t(B) << 16 | uint64_t(C) << 32 | uint64_t(D) << 48;
  }
  constexpr TNamedEntities() : ByFirst()
  {
    ByFirst['l'] = {Pack(u'l', u't', u';', 0), 0xFFFFFFFFFFFFull, u'<', 4};
    ByFirst['g'] = {Pack(u'g', u't', u';', 0), 0xFFFFFFFFFFFFull, u'>', 4};
    ByFirst['a'] = {Pack(u'a', u'm', u'p', u';'), ~0ull, u'&', 5};
    ByFirst['q'] = {Pack(u'q', u'u', u'o', u't'), ~0ull, u'"', 6}; // and a semicolon after
  }
};
inline constexpr TNamedEntities NamedEntities;

// EntityAt for the decoder's inner loop: a named entity is matched by comparing the characters
// after the ampersand at once, and numbers of one or two digits are read directly. An unknown
// entity gives length 1 with the ampersand itself.
inline ptrdiff_t DecodeEntityAt(const char16_t* AText, ptrdiff_t ALength, ptrdiff_t AAmp, char16_t& ADecoded)
{
  const char16_t* name = AText + AAmp + 1;
  if (AAmp + 5 < ALength) {
    const char16_t first = name[0];
    if (first < 128) {
      const TNamedEntity& entity = NamedEntities.ByFirst[first];
      uint64_t w;
      std::memcpy(&w, name, sizeof w);
      if (entity.Length && (w & entity.Mask) == entity.Pattern && (entity.Length != 6 || name[4] == u';')) {
        ADecoded = entity.Char;
        return entity.Length;
      }
    }
    if (first == u'#') {
      const unsigned d1 = unsigned(name[1]) - u'0', d2 = unsigned(name[2]) - u'0';
      if (d1 < 10 && name[2] == u';') {
        ADecoded = char16_t(d1);
        return 4;
      }
      if (d1 < 10 && d2 < 10 && name[3] == u';') {
        ADecoded = char16_t(d1 * 10 + d2);
        return 5;
      }
    }
  }
  const ptrdiff_t len = EntityAt(AText, ALength, AAmp, ADecoded);
  if (len) return len;
  ADecoded = u'&';
  return 1;
}

// Escapes an attribute text as TCustomXmlCodeWriter::Encode does, into AOut (which grows as
// needed and may be reused); the length of the result.
qsizetype EncodeInto(const char16_t* AText, qsizetype ALength, bool ADoubleQuotes,
                     std::vector<char16_t>& AOut, bool& ANeedsQuotes);

// Decodes the entities of a quoted text from AFrom (just after its opening quote) up to the next
// quote into AOut, which grows as needed and may be reused; the position of that quote, or -1 when
// there is none, and the length of the result in ALength.
qsizetype DecodeQuoted(const char16_t* AText, qsizetype AFrom, qsizetype ATextLength,
                       std::vector<char16_t>& AOut, qsizetype& ALength);

// Appends AText with its entities decoded to AResult.
void DecodeEntities(const char16_t* AText, qsizetype ALength, QString& AResult);

#if defined(__SSE2__)
// The lanes of eight characters that the encoder must look at: control characters (NUL included),
// a quote, & < > or /. Lanes holding a space are or-ed into ASpaces.
inline __m128i EncodeSpecialLanes(__m128i AV, __m128i& ASpaces)
{
  __m128i special = _mm_cmpeq_epi16(_mm_subs_epu16(AV, _mm_set1_epi16(31)), _mm_setzero_si128());
  special = _mm_or_si128(special, _mm_cmpeq_epi16(AV, _mm_set1_epi16('"')));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(AV, _mm_set1_epi16('&')));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(AV, _mm_set1_epi16('<')));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(AV, _mm_set1_epi16('>')));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(AV, _mm_set1_epi16('/')));
  ASpaces = _mm_or_si128(ASpaces, _mm_cmpeq_epi16(AV, _mm_set1_epi16(' ')));
  return special;
}
#endif

// Calls AVisit with each position, in order, that the encoder must look at: a control character
// (NUL included), a quote, & < > or /. ASpace is set when the text holds a space.
template <class F>
inline void ForEachEncodeSpecial(const char16_t* AText, qsizetype ALength, bool& ASpace, F&& AVisit)
{
  qsizetype i = 0;
#if defined(__SSE2__)
  __m128i spaces = _mm_setzero_si128();
  for (; i + 8 <= ALength; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + i));
    const __m128i special = EncodeSpecialLanes(v, spaces);
    for (unsigned mask = unsigned(_mm_movemask_epi8(special)); mask; mask &= mask - 1) {
      const unsigned bit = unsigned(__builtin_ctz(mask));
      mask &= ~(1u << bit); // each character sets two bits
      AVisit(i + bit / 2);
    }
  }
  if (_mm_movemask_epi8(spaces)) ASpace = true;
#endif
  for (; i < ALength; ++i) {
    const char16_t c = AText[i];
    if (c < 32 || (c < 128 && (ClassTable.Flags[c] & ccEncodeSpecial))) {
      if (c == u' ')
        ASpace = true;
      else
        AVisit(i);
    }
  }
}

} // namespace Keyquill::MarkupChars
