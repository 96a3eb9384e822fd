#include "Hooker.h"

#include "foundation/Guard.h"

#include <QEvent>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace Keyquill {

namespace {

struct TPendingAfter
{
  QPointer<TCustomHooker> Hooker;
  QPointer<QWidget> Control;
  std::unique_ptr<QEvent> Copy; // of an event Qt made for this control only (a propagated mouse event)
  QEvent* Event = nullptr;
  bool Handled = false;
};

// One delivery by TKitApplication::notify and the after-handlers it owes.
struct TDelivery
{
  QEvent* Event = nullptr;
  std::vector<TPendingAfter> Afters;
};

// The deliveries under way on this thread, innermost last.
thread_local std::vector<TDelivery*> GDeliveries;

} // namespace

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
  if (AWatched != FControl) return QObject::eventFilter(AWatched, AEvent);
  if (AEvent->type() == QEvent::Destroy) {
    FControl = nullptr;
    return false;
  }
  THookerMessage message{AEvent, false};
  bool handled = false;
  Guarded([&] { DoMessage(message, handled, true); });
  if (handled) return true;
  if (GDeliveries.empty()) {
    static bool warned = false;
    if (!warned) qWarning("THooker: after-handlers need the application object to be a TKitApplication");
    warned = true;
    return false;
  }
  TDelivery* delivery = GDeliveries.back();
  TPendingAfter after{this, FControl, nullptr, AEvent, handled};
  if (delivery->Event != AEvent) {
    after.Copy.reset(AEvent->clone());
    after.Event = after.Copy.get();
  }
  delivery->Afters.push_back(std::move(after));
  return false;
}

void THooker::DoMessage(THookerMessage& AMessage, bool& AHandled, bool ABefore)
{
  const THookerMessageEvent& handler = ABefore ? OnBeforeMessage : OnAfterMessage;
  if (handler) handler(this, AMessage, AHandled);
}

bool TKitApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
  TDelivery delivery{AEvent, {}};
  GDeliveries.push_back(&delivery);
  // Runs the after-handlers when the delivery is over, also when it raised.
  struct TClose
  {
    TDelivery& Delivery;
    bool Result = false;
    ~TClose()
    {
      GDeliveries.pop_back();
      for (auto it = Delivery.Afters.rbegin(); it != Delivery.Afters.rend(); ++it) {
        // A hooker that is gone or was moved to another control meanwhile sees nothing more.
        TCustomHooker* hooker = it->Hooker;
        if (!hooker || !it->Control || hooker->FControl != it->Control) continue;
        THookerMessage message{it->Event, Result};
        bool handled = it->Handled;
        Guarded([&] { hooker->DoMessage(message, handled, false); });
      }
    }
  } close{delivery};
  close.Result = QApplication::notify(AReceiver, AEvent);
  return close.Result;
}

} // namespace Keyquill
