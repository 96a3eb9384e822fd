/*
 * Maps a Qt key to the sheet's key code: named keys through a switch, then letters, digits and
 * function keys by range, and 0 for the rest.
 */
#include "document/SheetKeys.h"

#include <Qt>

namespace Keyquill {

int SheetKeyCode(int AQtKey)
{
  switch (AQtKey) {
  case Qt::Key_Backspace:
    return Vk::Back;
  // Qt reports Shift+Tab as Backtab; both become 9, so a caller tells them apart by the Shift
  // modifier.
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return Vk::Tab;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return Vk::Return;
  case Qt::Key_Escape:
    return Vk::Escape;
  case Qt::Key_Space:
    return Vk::Space;
  case Qt::Key_PageUp:
    return Vk::Prior;
  case Qt::Key_PageDown:
    return Vk::Next;
  case Qt::Key_End:
    return Vk::End;
  case Qt::Key_Home:
    return Vk::Home;
  case Qt::Key_Left:
    return Vk::Left;
  case Qt::Key_Up:
    return Vk::Up;
  case Qt::Key_Right:
    return Vk::Right;
  case Qt::Key_Down:
    return Vk::Down;
  case Qt::Key_Insert:
    return Vk::Insert;
  case Qt::Key_Delete:
    return Vk::Delete;
  default:
    break;
  }
  if ((AQtKey >= Qt::Key_A && AQtKey <= Qt::Key_Z) || (AQtKey >= Qt::Key_0 && AQtKey <= Qt::Key_9))
    return AQtKey;
  // Both ranges run without gaps, so the offset carries over: F5 gives 112 + 4 = 116.
  if (AQtKey >= Qt::Key_F1 && AQtKey <= Qt::Key_F24) return Vk::F1 + (AQtKey - Qt::Key_F1);
  // Punctuation has no code of its own there; it arrives as its character.
  return 0;
}

} // namespace Keyquill
