/*
 * Plays the desktop for tests: registered hotkeys and the foreground window live in memory, and
 * Press or Activate calls the tested code's handler synchronously.
 */
#include "FakeHotKeys.h"

namespace Keyquill {

bool TFakeHotKeys::RegisterHotKey(int AId, const THotKey& AHotKey)
{
  // The old entry goes first, so a refused re-registration leaves AId with no hotkey.
  Registered.erase(AId);
  if (AHotKey.IsEmpty() || Taken.count({AHotKey.Key, AHotKey.Modifiers})) return false;
  for (const auto& [id, hotKey] : Registered)
    if (hotKey == AHotKey) return false;
  Registered[AId] = AHotKey;
  return true;
}

bool TFakeHotKeys::UnregisterHotKey(int AId)
{
  return Registered.erase(AId) != 0;
}

bool TFakeHotKeys::Press(const THotKey& AHotKey)
{
  for (const auto& [id, hotKey] : Registered)
    if (hotKey == AHotKey) {
      // Copied because id refers into the map, and the handler may unregister that entry.
      const int pressed = id;
      if (OnHotKey) OnHotKey(pressed);
      return true;
    }
  return false;
}

bool TFakeForegroundWatch::Start()
{
  Started = StartResult;
  return Started;
}

void TFakeForegroundWatch::Activate(TWindowHandle AWindow)
{
  const bool changed = AWindow != Foreground;
  Foreground = AWindow;
  if (Started && changed && OnChanged) OnChanged(AWindow);
}

} // namespace Keyquill
