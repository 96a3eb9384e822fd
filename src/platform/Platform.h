#pragma once
// Injection, character messages and the foreground window: what the typing engine and the
// windows ask of the desktop, behind one object per backend.
#include "ForeignWindows.h"
#include "Input.h"
#include "Pauses.h"

namespace Keyquill {

class IPlatform : public IInputInjector, public IForegroundWindow, public ICharMessages, public IPauses
{
public:
  // False when the backend cannot serve (no display); every call then answers false or empty.
  virtual bool Available() = 0;
  // Typing meant for one window (0: none). While it is set, SendInput and SendChar deliver only
  // while the keyboard focus is inside that window: once the window is gone or the focus has
  // moved to another top-level window they stop at once, release what they pressed and answer
  // false, for the rest of the typing.
  virtual void SetInputTarget(TWindowHandle AWindow) { (void)AWindow; }
  // Whether the target still has the focus; true when there is none.
  virtual bool InputTargetHasFocus() { return true; }
  void Sleep(int AMilliseconds) override;
  void ProcessMessages() override;
};

} // namespace Keyquill
