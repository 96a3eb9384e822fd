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
  void Sleep(int AMilliseconds) override;
  void ProcessMessages() override;
};

} // namespace Keyquill
