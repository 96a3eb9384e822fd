/*
 * Finds the screen a foreign window is on and places a list at the bottom of that screen's work
 * area. Screens are matched by their full geometry, but the position comes from the available
 * geometry.
 */
#include "ListPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace Keyquill {

int ScreenOfWindow(const QList<QRect>& AScreens, int APrimary, const QRect& AWindow)
{
  if (AWindow.isEmpty()) return APrimary;
  for (int i = 0; i < AScreens.size(); ++i)
    if (AScreens[i].contains(AWindow.center())) return i;
  int best = APrimary;
  qint64 bestArea = 0;
  for (int i = 0; i < AScreens.size(); ++i) {
    const QRect common = AScreens[i].intersected(AWindow);
    const qint64 area = qint64(common.width()) * common.height();
    // Strictly greater, so equal overlaps keep the earlier screen and no overlap at all keeps
    // APrimary.
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  return best;
}

// A 400x300 list in a 1920x1040 area starting at (1920, 0) goes to (2680, 740).
QPoint BottomCentre(const QRect& AWorkArea, const QSize& ASize)
{
  // Measured from the area's own left edge, so that a screen right of the first one keeps it.
  return QPoint(AWorkArea.left() + (AWorkArea.width() - ASize.width()) / 2,
                AWorkArea.top() + AWorkArea.height() - ASize.height());
}

QRect WorkAreaOfWindow(const QRect& AWindow)
{
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return {};
  QList<QRect> geometries;
  for (QScreen* s : screens)
    geometries.append(s->geometry());
  // indexOf answers -1 when the primary screen is not listed; the first screen then stands in.
  const int primary = std::max(0, int(screens.indexOf(QGuiApplication::primaryScreen())));
  const int i = ScreenOfWindow(geometries, primary, AWindow);
  return screens[i >= 0 && i < screens.size() ? i : primary]->availableGeometry();
}

QPoint FallbackListPosition(IForegroundWindow& AForeground, const QSize& AListSize)
{
  QRect window;
  // The result can be ignored: on failure the rectangle is empty, which selects the primary
  // screen.
  AForeground.ForegroundWindowRect(window);
  return BottomCentre(WorkAreaOfWindow(window), AListSize);
}

} // namespace Keyquill
