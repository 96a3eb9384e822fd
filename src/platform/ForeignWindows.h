#pragma once
// Windows of other applications: the foreground window, its caret, the keyboard focus and the
// character messages sent to it.
#include <QRect>

#include <cstdint>

namespace Keyquill {

// A backend's window identifier; 0 is no window.
using TWindowHandle = uint64_t;

class IForegroundWindow
{
public:
  virtual ~IForegroundWindow() = default;
  virtual TWindowHandle ForegroundWindow() = 0;
  virtual bool IsWindowAlive(TWindowHandle AWindow) = 0;
  // The foreground application's caret in screen coordinates; false (and an empty rectangle)
  // when it cannot be found.
  virtual bool ForegroundCaretRect(QRect& ARect) = 0;
};

class ICharMessages
{
public:
  virtual ~ICharMessages() = default;
  // The window that has the keyboard focus, the target of character messages.
  virtual TWindowHandle FocusWindow() = 0;
  // Delivers one character to the window; false when it could not be sent.
  virtual bool SendChar(TWindowHandle AWindow, char32_t AChar) = 0;
};

} // namespace Keyquill
