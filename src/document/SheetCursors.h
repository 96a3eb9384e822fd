#pragma once
// The mouse cursors elements ask for by number (an element's GetCursor, the sheet's Cursor): 0 is
// the default arrow, negative numbers are the desktop's standard cursors, positive numbers are
// cursors the program registers. The window turns the number into the cursor it shows.
#include <QCursor>

#include <cstdint>

namespace Keyquill {

namespace SheetCursors {
constexpr int16_t crDefault = 0;
constexpr int16_t crArrow = -2;
constexpr int16_t crCross = -3;
constexpr int16_t crIBeam = -4;
constexpr int16_t crSizeNESW = -6;
constexpr int16_t crSizeNS = -7;
constexpr int16_t crSizeNWSE = -8;
constexpr int16_t crSizeWE = -9;
constexpr int16_t crUpArrow = -10;
constexpr int16_t crHourGlass = -11;
constexpr int16_t crDrag = -12;
constexpr int16_t crNoDrop = -13;
constexpr int16_t crHSplit = -14;
constexpr int16_t crVSplit = -15;
constexpr int16_t crNo = -18;
constexpr int16_t crAppStart = -19;
constexpr int16_t crHelp = -20;
constexpr int16_t crHandPoint = -21;
constexpr int16_t crSizeAll = -22;
} // namespace SheetCursors

// Gives the program's cursor number AId (above 0) its cursor; a later call replaces it.
void RegisterSheetCursor(int16_t AId, const QCursor& ACursor);
bool IsSheetCursorRegistered(int16_t AId);
// The cursor for AId; the default arrow for a number that is neither standard nor registered.
QCursor SheetCursor(int16_t AId);

} // namespace Keyquill
