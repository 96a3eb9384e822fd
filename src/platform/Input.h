#pragma once
// Input injection: key and mouse events handed to the system in one call, the keyboard layout
// lookup, and the mouse cursor. Backends translate the records into their own events.
#include <QPoint>

#include <cstdint>
#include <vector>

namespace Keyquill {

// Virtual-key codes the engine uses (the portable numbering of the model).
namespace VK {
constexpr uint16_t Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27,
                   Space = 32, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
} // namespace VK

// One injected event. Keyboard records carry the virtual key, the code given as the key's
// character and the key-up flag; mouse records carry a point and button flags.
struct TInputRecord
{
  enum TType : uint8_t { itMouse = 0, itKeyboard = 1 };
  static constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;
  static constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002, MOUSEEVENTF_LEFTUP = 0x0004,
                            MOUSEEVENTF_RIGHTDOWN = 0x0008, MOUSEEVENTF_RIGHTUP = 0x0010,
                            MOUSEEVENTF_ABSOLUTE = 0x8000;

  TType Type = itKeyboard;
  uint16_t Vk = 0;     // virtual key; for text the key the layout lookup answered
  char32_t Scan = 0;   // the character for text, the virtual key for other keys, 0 for modifiers
  bool IsText = false; // Scan is a character to type (the backend may pick another key for it)
  uint32_t Flags = 0;  // KEYEVENTF_KEYUP, or mouse button flags with MOUSEEVENTF_ABSOLUTE
  int X = 0, Y = 0;    // mouse target in screen pixels

  bool KeyUp() const { return Flags & KEYEVENTF_KEYUP; }
  bool operator==(const TInputRecord&) const = default;
};

using TInputs = std::vector<TInputRecord>;

// The layout's answer for one character: the key and the modifiers it needs.
struct TKeyScan
{
  bool Found = false;
  uint16_t VirtualKey = 0;
  bool Shift = false;
  bool Ctrl = false;
  bool Alt = false; // an AltGr level; the backend adds it by itself

  bool operator==(const TKeyScan&) const = default;
};

class IInputInjector
{
public:
  virtual ~IInputInjector() = default;
  // Injects the records in array order; false when the events could not be delivered.
  virtual bool SendInput(const TInputs& AInputs) = 0;
  virtual TKeyScan KeyScan(char32_t AChar) = 0;
  virtual bool GetCursorPos(QPoint& APos) = 0;
  virtual bool SetCursorPos(const QPoint& APos) = 0;
  virtual bool SwappedButtons() = 0;
};

} // namespace Keyquill
