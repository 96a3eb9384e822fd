#pragma once
// Hotkey texts such as "Ctrl+Shift+Y": parsed and written the way Qt's portable shortcut texts are.
#include <QString>

#include <cstdint>

namespace Keyquill {

struct THotKey
{
  static constexpr uint32_t MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4;

  int Key = 0;            // a Qt::Key value; 0 for none
  uint32_t Modifiers = 0; // MOD_ALT, MOD_CONTROL and MOD_SHIFT combined

  bool IsEmpty() const { return Key == 0; }
  bool operator==(const THotKey&) const = default;
};

// False (and an empty AHotKey) for a text that is not exactly one key with Shift, Ctrl and Alt
// only: empty, unknown names, a lone modifier, several key combinations, Meta or keypad keys.
bool TextToHotKey(const QString& AText, THotKey& AHotKey);
// The portable text, e.g. "Ctrl+Shift+Y"; empty for an empty hotkey.
QString HotKeyToText(const THotKey& AHotKey);

} // namespace Keyquill
