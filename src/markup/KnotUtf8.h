#pragma once
// The UTF-8 decoding of the markup loader.
#include <QString>

namespace Keyquill::KnotUtf8 {

// UTF-8 as QString::fromUtf8 decodes it (which also passes over a byte order mark at the start),
// faster for the common case of well-formed text; ill-formed text is left to Qt and its
// replacement characters.
QString Decode(const char* AData, qsizetype ALength);

} // namespace Keyquill::KnotUtf8
