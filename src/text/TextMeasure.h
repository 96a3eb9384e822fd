#pragma once
// Widths of text as the layout measures them. Fonts do not kern, so the width of a run of plain
// Latin characters is the sum of their advances, taken from a table kept per font; any other run
// is shaped by the attributes' own TextWidth. Both give the same pixels.
#include "Attributes.h"

namespace Keyquill {

int MeasureText(const TTextAttributes* AAttributes, QStringView AChars);

} // namespace Keyquill
