#pragma once
// The caret of other applications through the accessibility bus (AT-SPI), and the session's
// accessibility switch. The AT-SPI, GLib and D-Bus types stay inside AtspiCaret.cpp.
#include <QRect>

#include <cstdint>

namespace Keyquill {

class TAtspiCaret
{
public:
  // The caret of the focused text object of the application running as process APid, in screen
  // coordinates: one pixel wide, as high as its line. False (and an empty rectangle) when there
  // is no bus, the application offers no text object or answers nothing that lies inside
  // AWindowRect, or it does not answer within ABudgetMs.
  static bool CaretRect(uint32_t APid, const QRect& AWindowRect, QRect& ARect, int ABudgetMs = 100);

  // Sets the session's accessibility switch (org.a11y.Status IsEnabled); turning it off puts it
  // back only when an earlier call of this process turned it on.
  static bool SetAccessibilityEnabled(bool AEnabled, int ABudgetMs = 500);
  // The switch as the session bus tells it now; false without a bus.
  static bool AccessibilityEnabled(int ABudgetMs = 500);
};

} // namespace Keyquill
