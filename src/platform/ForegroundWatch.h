#pragma once
// Being told when another window comes to the foreground.
#include "ForeignWindows.h"
#include "foundation/Method.h"

namespace Keyquill {

class IForegroundWatch
{
public:
  virtual ~IForegroundWatch() = default;
  // False when the desktop cannot tell (no display); nothing is reported then.
  virtual bool Start() = 0;
  virtual void Stop() = 0;

  // Called on the UI thread, once per change, with the new foreground window (0: none).
  TMethod<void(TWindowHandle AWindow)> OnChanged;
};

} // namespace Keyquill
