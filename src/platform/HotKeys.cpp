/*
 * Makes the X11 versions of the hotkey, foreground watch and key receiver services; each call
 * builds a new object that the caller owns through its interface.
 */
#include "HotKeys.h"
#include "ForegroundWatch.h"
#include "KeyReceiver.h"

#include "x11/X11ForegroundWatch.h"
#include "x11/X11HotKeys.h"
#include "x11/X11KeyReceiver.h"

namespace Keyquill {

std::unique_ptr<IGlobalHotKeys> CreateDesktopHotKeys()
{
  return std::make_unique<TX11HotKeys>();
}

std::unique_ptr<IForegroundWatch> CreateDesktopForegroundWatch()
{
  return std::make_unique<TX11ForegroundWatch>();
}

std::unique_ptr<IKeyReceiver> CreateDesktopKeyReceiver()
{
  return std::make_unique<TX11KeyReceiver>();
}

} // namespace Keyquill
