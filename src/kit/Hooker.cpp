#include "Hooker.h"

#include "MessageBox.h"

#include <QEvent>

namespace Keyquill {

TCustomHooker::TCustomHooker(QObject* AOwner) : QObject(AOwner) {}

TCustomHooker::~TCustomHooker()
{
  FDestroying = true;
  Unhook();
  FControl = nullptr;
}

void TCustomHooker::SetControl(QWidget* AControl)
{
  if (AControl == FControl) return;
  Unhook();
  FControl = AControl;
  Hook();
  ControlChanged();
}

void TCustomHooker::Hook()
{
  if (FControl && !FDestroying) FControl->installEventFilter(this);
}

void TCustomHooker::Unhook()
{
  if (FControl) FControl->removeEventFilter(this);
}

bool TCustomHooker::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched != FControl || FInside) return QObject::eventFilter(AWatched, AEvent);
  if (AEvent->type() == QEvent::Destroy) {
    FControl = nullptr;
    return false;
  }
  THookerMessage message{AEvent, false};
  bool handled = false;
  Guarded([&] { DoMessage(message, handled, true); });
  if (handled) return true;
  // Let the control handle the event now, so the after handler sees its result; the event is then
  // consumed here so the control does not handle it twice.
  QPointer<QWidget> control = FControl;
  FInside = true;
  try {
    message.Result = static_cast<QObject*>(control.data())->event(AEvent);
  } catch (...) {
    FInside = false;
    throw;
  }
  FInside = false;
  if (control) Guarded([&] { DoMessage(message, handled, false); });
  return true;
}

void THooker::DoMessage(THookerMessage& AMessage, bool& AHandled, bool ABefore)
{
  const THookerMessageEvent& handler = ABefore ? OnBeforeMessage : OnAfterMessage;
  if (handler) handler(this, AMessage, AHandled);
}

} // namespace Keyquill
