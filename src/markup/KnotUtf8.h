#pragma once
// The UTF-8 decoding of the markup loader.
#include <QString>

namespace Keyquill::KnotUtf8 {

// UTF-8 as Qt decodes it, ill-formed bytes becoming replacement characters, faster for the
// common case of well-formed text. A byte order mark is text (the loader has skipped its own).
QString Decode(const char* AData, qsizetype ALength);

// True when the bytes are well-formed UTF-8 (what Decode takes its fast way for).
bool IsWellFormed(const char* AData, qsizetype ALength);

// The value of a quoted text of UTF-8, from AFrom (just after its opening quote) to AClose (its
// closing quote), with its entities and UTF-8 decoded; AWellFormed false (and no value) when the
// bytes are not well-formed.
QString DecodeQuoted(const unsigned char* AText, qsizetype AFrom, qsizetype AClose, bool& AWellFormed);

} // namespace Keyquill::KnotUtf8
