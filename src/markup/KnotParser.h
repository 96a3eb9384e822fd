#pragma once
// The markup parser, for the loader: it reads a knot tree from UTF-16 text (TKnot::Parse) or
// straight from UTF-8 bytes.
#include "Knot.h"

namespace Keyquill {

class TKnotParser
{
public:
  template <class C> class TRun;
  // Parse over UTF-8 bytes: the same tree as Parse over their decoded text, without decoding what
  // is not kept. False (the knot in any state) when that cannot be: the bytes are not well-formed
  // UTF-8, or a character of four bytes stands where the parser passes over one unit.
  static bool ParseUtf8(TKnot* AKnot, const char* AText, qsizetype ALength);
};

} // namespace Keyquill
