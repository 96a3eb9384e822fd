#pragma once
// The UTF-8 decoding of the markup loader.
#include <QString>

namespace Keyquill::KnotUtf8 {

// UTF-8 as Qt decodes it, ill-formed bytes becoming replacement characters, faster for the
// common case of well-formed text. A byte order mark is text (the loader has skipped its own).
QString Decode(const char* AData, qsizetype ALength);

} // namespace Keyquill::KnotUtf8
