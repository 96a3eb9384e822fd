#pragma once
// System-wide hotkeys: a key with Shift, Ctrl and Alt that reaches the program whichever
// application has the keyboard focus.
#include "ShortcutText.h"
#include "foundation/Method.h"

namespace Keyquill {

class IGlobalHotKeys
{
public:
  virtual ~IGlobalHotKeys() = default;
  // Registers AHotKey under AId, replacing what AId had. False when it cannot be had: a key the
  // layout lacks, a key another application holds, a key already registered under another id,
  // no display.
  virtual bool RegisterHotKey(int AId, const THotKey& AHotKey) = 0;
  // False when AId was not registered.
  virtual bool UnregisterHotKey(int AId) = 0;

  // Called on the UI thread with the id of the hotkey pressed.
  TMethod<void(int AId)> OnHotKey;
};

} // namespace Keyquill
