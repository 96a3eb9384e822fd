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
  // The foreground window's rectangle in screen coordinates; false (and an empty rectangle) when
  // there is none.
  virtual bool ForegroundWindowRect(QRect& ARect)
  {
    ARect = QRect();
    return false;
  }
  // Asks the desktop to make every application offer its caret (the session's accessibility
  // switch); false turns it back off only when this object turned it on. Nothing changes until
  // this is called. False when the desktop has no such switch or did not take it.
  virtual bool SetAccessibilityEnabled(bool AEnabled)
  {
    (void)AEnabled;
    return false;
  }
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
