#pragma once
// Widths of text as the layout measures them. Fonts do not kern, so the width of a run of plain
// Latin characters is the sum of their advances, taken from a table kept per font; any other run
// is shaped by the attributes' own TextWidth. Both give the same pixels.
#include "Attributes.h"

#include <climits>

class QPainter;

namespace Keyquill {

struct TFontHandle;

int MeasureText(const TTextAttributes* AAttributes, QStringView AChars);

// Draws a plain run (as MeasureText reads it) with its baseline at AX, ABaselineY from the font's
// glyph table, without shaping it again, and gives its width; false, with nothing drawn, for a
// run that must be shaped or a font with lines.
bool DrawPlainText(QPainter& APainter, const TFontHandle& AFont, QStringView AChars, int AX, int ABaselineY,
                   int& AWidth);
// The same, leaving out the glyphs whose advance lies wholly left of AFromX or right of AToX: a
// repaint clipped to a part of a row draws only the glyphs that may reach into it, in the places
// the whole run gives them. The width is the whole run's.
bool DrawPlainText(QPainter& APainter, const TFontHandle& AFont, QStringView AChars, int AX, int ABaselineY,
                   int& AWidth, int AFromX, int AToX);

} // namespace Keyquill
