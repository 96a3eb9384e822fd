#pragma once
// The desktop services the typing engine and the windows need, behind one object per backend.
#include "Input.h"
#include "Pauses.h"
#include "Windows.h"

#include <memory>

namespace Keyquill {

class IPlatform : public IInputInjector, public IForegroundWindow, public ICharMessages, public IPauses
{
public:
  // False when the backend cannot serve (no display); every call then answers false or empty.
  virtual bool Available() = 0;
  void Sleep(int AMilliseconds) override;
  void ProcessMessages() override;
};

// The backend of the running desktop (X11 on Linux).
std::unique_ptr<IPlatform> CreateDesktopPlatform();

} // namespace Keyquill
