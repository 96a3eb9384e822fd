/*
 * Stores a window's position, size and maximized state in a knot and restores them. WritePlacement
 * and ReadPlacement make the same tests, IsSizeable, HasMaximizeButton and KeepsSize, so that what
 * one writes the other looks for. On reading, the size is settled first, because the limits for
 * the position are worked out from it and the virtual desktop.
 */
#include "Placement.h"

#include "markup/Knot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Keyquill {

namespace {
const QString Maximized = QStringLiteral("Maximized"), Left = QStringLiteral("Left"),
              Top = QStringLiteral("Top"), Width = QStringLiteral("Width"), Height = QStringLiteral("Height");

bool KeepsSize(const QWidget* AForm)
{
  return AForm->windowFlags().testFlag(Qt::FramelessWindowHint) || IsSizeable(AForm);
}

QRect VirtualDesktop(const QWidget* AForm)
{
  if (QScreen* s = AForm->screen()) return s->virtualGeometry();
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->virtualGeometry();
  return QRect(0, 0, 0, 0);
}
} // namespace

bool IsSizeable(const QWidget* AForm)
{
  if (AForm->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint)) return false;
  // A widget whose minimum and maximum sizes are equal cannot be resized.
  return AForm->minimumSize() != AForm->maximumSize();
}

bool HasMaximizeButton(const QWidget* AForm)
{
  const Qt::WindowFlags flags = AForm->windowFlags();
  if (flags.testFlag(Qt::WindowMaximizeButtonHint)) return true;
  // Without explicit hints an ordinary window gets the usual decorations, a maximize button among them.
  const Qt::WindowType type = AForm->windowType();
  return !flags.testFlag(Qt::CustomizeWindowHint) && !flags.testFlag(Qt::FramelessWindowHint) &&
         type == Qt::Window;
}

void WritePlacement(TKnot* AKnot, const QWidget* AForm)
{
  if (!AKnot || !AForm) return;
  if (IsSizeable(AForm) && HasMaximizeButton(AForm)) {
    AKnot->WriteBool(Maximized, AForm->isMaximized());
    if (AForm->isMaximized()) return;
  }
  // x and y include the window frame while width and height leave it out; ReadPlacement uses move
  // and resize, which make the same distinction.
  AKnot->WriteInteger(Left, AForm->x());
  AKnot->WriteInteger(Top, AForm->y());
  if (KeepsSize(AForm)) {
    AKnot->WriteInteger(Width, AForm->width());
    AKnot->WriteInteger(Height, AForm->height());
  }
}

void ReadPlacement(TKnot* AKnot, QWidget* AForm)
{
  if (!AKnot || !AForm) return;
  if (IsSizeable(AForm) && HasMaximizeButton(AForm) && AKnot->ReadBool(Maximized, false)) {
    AForm->setWindowState(AForm->windowState() | Qt::WindowMaximized);
    return;
  }
  if (!AKnot->HasParam(Left)) return;
  int w = AForm->width(), h = AForm->height();
  if (KeepsSize(AForm)) {
    w = AKnot->ReadInteger(Width, w, 0, 0);
    h = AKnot->ReadInteger(Height, h, 0, 0);
  }
  // On a desktop 1920 wide starting at 0, a window 800 wide may start at 0 to 1120; one 1920 wide
  // gets 0 to 1.
  const QRect desk = VirtualDesktop(AForm);
  // A range of a single value would read as "no range": keep at least one pixel of play.
  const int maxLeft = qMax(desk.left() + desk.width() - w, desk.left() + 1);
  const int maxTop = qMax(desk.top() + desk.height() - h, desk.top() + 1);
  const int left = AKnot->ReadInteger(Left, AForm->x(), desk.left(), maxLeft);
  const int top = AKnot->ReadInteger(Top, AForm->y(), desk.top(), maxTop);
  // Marks the position as explicitly set, so Qt does not leave the placing of a new window to the
  // window system.
  AForm->setAttribute(Qt::WA_Moved);
  AForm->resize(w, h);
  AForm->move(left, top);
}

} // namespace Keyquill
