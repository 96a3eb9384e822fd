#pragma once
// Grapheme cluster boundaries of a run of UTF-16 text, so that rows, carets and hit tests never
// split a surrogate pair or a letter from its combining marks. Only the text near the index is
// analysed, so asking inside a very long run stays cheap.
#include <QStringView>

namespace Keyquill {

// Whether AIndex (0 .. size) lies between two clusters; both ends do.
bool IsGraphemeBoundary(QStringView AText, qsizetype AIndex);
// The largest boundary below AIndex (0 when there is none).
qsizetype PrevGraphemeBoundary(QStringView AText, qsizetype AIndex);
// The smallest boundary above AIndex (the size when there is none).
qsizetype NextGraphemeBoundary(QStringView AText, qsizetype AIndex);
// AIndex when it is a boundary, else the boundary in front of it.
qsizetype GraphemeBoundaryAtOrBefore(QStringView AText, qsizetype AIndex);

} // namespace Keyquill
