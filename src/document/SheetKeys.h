#pragma once
// The sheet and the element kinds speak the key codes of the desktop the model comes from; the
// text layer and Qt speak Qt's. Windows that host a sheet convert with SheetKeyCode.

namespace Keyquill {

namespace Vk {
constexpr int Back = 8, Tab = 9, Return = 13, Escape = 27, Space = 32, Prior = 33, Next = 34, End = 35,
              Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46, F1 = 112;
}

// The sheet's code of a Qt key, 0 when it has none: punctuation arrives as its character only, so
// that "(" (40 in ASCII) is never taken for Down.
int SheetKeyCode(int AQtKey);

} // namespace Keyquill
