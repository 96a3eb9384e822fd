#pragma once
// Where a list that belongs to the foreground application opens when that application's caret
// is unknown: the bottom centre of the work area of the screen that holds its window, so that on
// a desktop of several screens it opens where the user works (with one screen this is the bottom
// centre of the primary work area).
#include "ForeignWindows.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace Keyquill {

// Which of the screens (their geometries) holds the window: the one with the window's centre,
// else the one it overlaps most; APrimary when it lies on none or is empty.
int ScreenOfWindow(const QList<QRect>& AScreens, int APrimary, const QRect& AWindow);

// The top-left corner of a list of ASize at the bottom centre of the work area.
QPoint BottomCentre(const QRect& AWorkArea, const QSize& ASize);

// The work area of the screen that holds the window (QGuiApplication's screens); the primary
// screen's when there is no window. Empty without screens.
QRect WorkAreaOfWindow(const QRect& AWindow);

// The list's position when the caret is unknown: the bottom centre of the work area of the
// screen that holds the foreground window.
QPoint FallbackListPosition(IForegroundWindow& AForeground, const QSize& AListSize);

} // namespace Keyquill
