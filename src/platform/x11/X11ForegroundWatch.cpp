/*
 * Reports a change of the active window by listening for property changes on the root window.
 * HandleEvent rereads the property and passes the window to Changed, which calls OnChanged only if
 * it differs from FLast. A switch to "no window" first waits for a timer, which reads the property
 * again. Start sets FLast without reporting it.
 */
#include "X11ForegroundWatch.h"

#include "X11Connection.h"

#include "foundation/Guard.h"

#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Keyquill {

namespace {

constexpr int NoWindowSettleMs = 150;

} // namespace

TX11ForegroundWatch::TX11ForegroundWatch() : TX11ForegroundWatch(std::make_shared<TX11Connection>()) {}

TX11ForegroundWatch::TX11ForegroundWatch(std::shared_ptr<TX11Connection> AConnection)
    : FConnection(std::move(AConnection)), FNoWindowTimer(std::make_unique<QTimer>())
{
  FNoWindowTimer->setSingleShot(true);
  FNoWindowTimer->setInterval(NoWindowSettleMs);
  QObject::connect(FNoWindowTimer.get(), &QTimer::timeout, [this] {
    Guarded([this] {
      if (FStarted) Changed(ActiveWindow());
    });
  });
  // On a dead connection no filter is added, FFilterId stays 0 and Start returns false.
  if (!FConnection->Alive()) return;
  FActiveAtom = FConnection->Atom("_NET_ACTIVE_WINDOW");
  FFilterId = FConnection->AddEventFilter([this](XEvent& AEvent) { return HandleEvent(AEvent); });
}

TX11ForegroundWatch::~TX11ForegroundWatch()
{
  Stop();
  if (FFilterId) FConnection->RemoveEventFilter(FFilterId);
}

bool TX11ForegroundWatch::Start()
{
  if (!FConnection->Alive()) return false;
  if (!FStarted) {
    // Selected before the first read, so a change in between still arrives as an event.
    FConnection->SelectRootEvents(PropertyChangeMask);
    FLast = ActiveWindow();
    FStarted = true;
  }
  return FConnection->Alive();
}

void TX11ForegroundWatch::Stop()
{
  // The root mask is counted per user, so a second Stop must not give it back twice.
  if (!FStarted) return;
  FStarted = false;
  FNoWindowTimer->stop();
  FConnection->DeselectRootEvents(PropertyChangeMask);
}

// Gives 0 for a missing or malformed property, a failed request or a dead connection.
TWindowHandle TX11ForegroundWatch::ActiveWindow()
{
  if (!FConnection->Alive()) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  TWindowHandle window = 0;
  TX11ErrorTrap trap(*FConnection);
  // Xlib returns format 32 data as an array of longs, even where a long has 64 bits, hence the
  // cast below.
  if (XGetWindowProperty(FConnection->Display(), FConnection->Root(), FActiveAtom, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    window = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return window;
}

bool TX11ForegroundWatch::HandleEvent(XEvent& AEvent)
{
  if (AEvent.type != PropertyNotify || AEvent.xproperty.window != FConnection->Root() ||
      AEvent.xproperty.atom != FActiveAtom)
    return false;
  if (!FStarted) return true;
  const TWindowHandle window = ActiveWindow();
  // Going from A to 0 to B within 150 ms reports only B, and A to 0 to A reports nothing; a 0 that
  // lasts is reported when the timer fires.
  if (window == 0 && FLast != 0)
    FNoWindowTimer->start();
  else
    Changed(window);
  return true;
}

void TX11ForegroundWatch::Changed(TWindowHandle AWindow)
{
  FNoWindowTimer->stop();
  // Window managers often rewrite the property with the same value; only a change counts.
  if (AWindow == FLast) return;
  // Stored before the call, so a handler that restarts the watch does not have its new FLast
  // overwritten.
  FLast = AWindow;
  if (OnChanged) OnChanged(AWindow); // may stop this watch
}

} // namespace Keyquill
