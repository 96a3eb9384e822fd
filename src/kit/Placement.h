#pragma once
// A window's placement kept as attributes of a knot.
class QWidget;

namespace Keyquill {

class TKnot;

// "Maximized" for windows that can be maximized; otherwise "Left", "Top" and, for frameless or
// resizable windows, "Width" and "Height".
void WritePlacement(TKnot* AKnot, const QWidget* AForm);
// Nothing happens without "Left" (and not maximized): the window keeps the place it was given.
// A stored position outside the virtual desktop falls back to the window's current position.
void ReadPlacement(TKnot* AKnot, QWidget* AForm);

bool IsSizeable(const QWidget* AForm);
bool HasMaximizeButton(const QWidget* AForm);

} // namespace Keyquill
