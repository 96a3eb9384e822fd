/*
 * Opens one Xlib connection and feeds its events from the Qt event loop to registered filters. The
 * socket notifier, the about-to-block hook and posted calls all end in DispatchPending, which
 * offers an event to the filters in order of registration until one consumes it. Xlib's
 * process-wide handlers find the connection by its display and either store an error for an open
 * trap or mark the connection dead. Most methods check that mark first and then do nothing or
 * return an empty answer. Traps nest through a shared depth and error code, so they must end in
 * reverse order of creation.
 */
#include "X11Connection.h"

#include "foundation/Guard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <algorithm>
#include <poll.h>

namespace Keyquill {

namespace {

// Xlib's handlers are per process; the connections they serve are listed here.
std::vector<TX11Connection*>& Connections()
{
  static std::vector<TX11Connection*> List;
  return List;
}

bool GHandlersInstalled = false;

void NoExit(Display*, void*)
{
  // The connection is marked dead by the I/O error handler; returning keeps the process alive.
}

} // namespace

// Static functions fit Xlib's plain callback types, and as a friend of the connection this struct
// can reach its private trap and dead state.
struct TX11Handlers
{
  static int OnError(Display* ADisplay, XErrorEvent* AEvent);
  static int OnIOError(Display* ADisplay);
};

// Xlib's default handler would end the process. With a trap open the code is only stored, a later
// error replacing an earlier one; without one, or for a display not in the list, the error is
// logged.
int TX11Handlers::OnError(Display* ADisplay, XErrorEvent* AEvent)
{
  XErrorEvent* e = AEvent;
  for (TX11Connection* c : Connections())
    if (c->FDisplay == ADisplay) {
      if (c->FTrapDepth > 0) {
        c->FTrapError = e->error_code;
        return 0;
      }
      break;
    }
  char text[128] = {};
  XGetErrorText(ADisplay, e->error_code, text, sizeof text);
  qWarning("X error outside a trap: %s (request %d.%d)", text, e->request_code, e->minor_code);
  return 0;
}

int TX11Handlers::OnIOError(Display* ADisplay)
{
  // The FDead check keeps the warning to one per connection.
  for (TX11Connection* c : Connections())
    if (c->FDisplay == ADisplay && !c->FDead) {
      c->FDead = true;
      qWarning("The X display went away: typing into other applications stops.");
    }
  return 0;
}

TX11Connection::TX11Connection()
{
  if (!GHandlersInstalled) {
    GHandlersInstalled = true;
    XSetErrorHandler(&TX11Handlers::OnError);
    XSetIOErrorHandler(&TX11Handlers::OnIOError);
  }
  FDisplay = XOpenDisplay(nullptr);
  if (!FDisplay) {
    static bool Said = false;
    if (!Said) {
      Said = true;
      qWarning("No X display (%s): typing into other applications is not available.",
               qEnvironmentVariableIsEmpty("DISPLAY") ? "DISPLAY is not set"
                                                      : qgetenv("DISPLAY").constData());
    }
    return;
  }
  // Xlib exits the process after an I/O error handler returns unless the display has its own exit
  // handler.
  XSetIOErrorExitHandler(FDisplay, &NoExit, nullptr);
  Connections().push_back(this);
  FRoot = DefaultRootWindow(FDisplay);
  // Without an application object there is no event loop to serve, so no notifier or context is
  // made and ScheduleDispatch does nothing.
  if (QCoreApplication::instance()) {
    FNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(FDisplay), QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated,
                     [this] { Guarded([this] { DispatchPending(); }); });
    FContext = std::make_unique<QObject>();
    // Events read into Xlib's queue by round trips are handed out before the loop sleeps too.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
      FAboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
        Guarded([this] {
          if (Alive() && XEventsQueued(FDisplay, QueuedAlready) > 0) DispatchPending();
        });
      });
  }
}

TX11Connection::~TX11Connection()
{
  // The hook, the queued calls and the notifier all capture this, so they go before the display is
  // closed.
  QObject::disconnect(FAboutToBlock);
  FContext.reset();
  FNotifier.reset();
  if (FDisplay) {
    // Xlib marks a display whose server vanished and sends nothing more on it, so a dead one is
    // closed too; the handlers still know it while it closes.
    XCloseDisplay(FDisplay);
    auto& list = Connections();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

bool TX11Connection::Alive() const
{
  return FDisplay && !FDead;
}

// Creates the atom on the server if it does not exist yet; a dead connection gives 0, which is
// None.
unsigned long TX11Connection::Atom(const char* AName)
{
  return Alive() ? XInternAtom(FDisplay, AName, False) : 0;
}

// Ids start at 1, so callers can keep 0 for "no filter".
int TX11Connection::AddEventFilter(TEventFilter AFilter)
{
  FFilters.push_back({FNextFilterId, std::move(AFilter)});
  return FNextFilterId++;
}

void TX11Connection::RemoveEventFilter(int AId)
{
  std::erase_if(FFilters, [AId](const TFilter& f) { return f.Id == AId; });
}

void TX11Connection::DispatchPending()
{
  if (!Alive()) return;
  while (Alive() && XPending(FDisplay) > 0) {
    XEvent e;
    XNextEvent(FDisplay, &e);
    // A filter may add or remove filters (its service may end in a handler); only filters that
    // are still there are called.
    std::vector<int> ids;
    // The ids are copied per event: a filter added by a handler gets its first call with the next
    // event.
    for (const TFilter& f : FFilters)
      ids.push_back(f.Id);
    for (int id : ids) {
      auto it = std::find_if(FFilters.begin(), FFilters.end(), [id](const TFilter& f) { return f.Id == id; });
      if (it == FFilters.end()) continue;
      TEventFilter filter = it->Filter; // the filter may remove itself while it runs
      // Stays true if the filter throws, so the event counts as consumed.
      bool consumed = true;
      Guarded([&] { consumed = filter(e); });
      if (consumed) break;
    }
  }
  // A socket whose peer is gone stays readable and would wake the event loop without end.
  if (FDead && FNotifier) FNotifier->setEnabled(false);
}

void TX11Connection::PeekPending(const std::function<void(const _XEvent&)>& AVisit)
{
  if (!Alive()) return;
  // XCheckIfEvent shows each queued event to the predicate once and reads what the socket has;
  // a predicate that never matches leaves them all queued.
  auto visit = [](::Display*, XEvent* AEvent, XPointer AArg) -> Bool {
    (*reinterpret_cast<const std::function<void(const _XEvent&)>*>(AArg))(*AEvent);
    return False;
  };
  XEvent unused;
  XCheckIfEvent(FDisplay, &unused, visit,
                reinterpret_cast<XPointer>(const_cast<std::function<void(const _XEvent&)>*>(&AVisit)));
}

// Counts users per mask bit. If two services select PropertyChangeMask its count is 2; when one
// deselects, it drops to 1 and the bit stays in the mask.
void TX11Connection::SelectRootEvents(long AMask)
{
  for (int bit = 0; bit < 32; ++bit)
    if (AMask & (1L << bit)) ++FRootEventUsers[bit];
  UpdateRootEvents();
}

void TX11Connection::DeselectRootEvents(long AMask)
{
  // The check against 0 keeps a surplus call from driving a count negative.
  for (int bit = 0; bit < 32; ++bit)
    if ((AMask & (1L << bit)) && FRootEventUsers[bit] > 0) --FRootEventUsers[bit];
  UpdateRootEvents();
}

void TX11Connection::UpdateRootEvents()
{
  if (!Alive()) return;
  long mask = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (FRootEventUsers[bit] > 0) mask |= 1L << bit;
  // XSelectInput replaces this client's whole mask on the window, so it gets the union of all
  // users' bits.
  XSelectInput(FDisplay, FRoot, mask);
  XFlush(FDisplay);
}

void TX11Connection::ScheduleDispatch()
{
  // One posted call at a time is enough, since DispatchPending empties the queue. QueuedAlready
  // looks only at events already read, without touching the socket.
  if (FDispatchPosted || !FContext || !Alive() || XEventsQueued(FDisplay, QueuedAlready) == 0) return;
  FDispatchPosted = true;
  QMetaObject::invokeMethod(
      FContext.get(),
      [this] {
        // Cleared before dispatching, so a filter that makes round trips can post the next call.
        FDispatchPosted = false;
        Guarded([this] { DispatchPending(); });
      },
      Qt::QueuedConnection);
}

// The accepted event is taken off the queue and dropped, so the predicate must copy what it needs.
// It runs inside Xlib and must not call Xlib itself. A timeout of 0 still checks the queue once.
bool TX11Connection::WaitForEvent(const std::function<bool(_XEvent&)>& APredicate, int ATimeoutMs)
{
  if (!Alive()) return false;
  struct TCtx
  {
    const std::function<bool(_XEvent&)>* Pred;
  } ctx{&APredicate};
  auto match = [](::Display*, XEvent* AEvent, XPointer AArg) -> Bool {
    return (*reinterpret_cast<TCtx*>(AArg)->Pred)(*AEvent) ? True : False;
  };
  QDeadlineTimer deadline(ATimeoutMs);
  XFlush(FDisplay);
  for (;;) {
    XEvent e;
    if (XCheckIfEvent(FDisplay, &e, match, reinterpret_cast<XPointer>(&ctx))) return true;
    if (!Alive()) return false;
    qint64 left = deadline.remainingTime();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(FDisplay), POLLIN, 0};
    // Waits in slices of at most 50 ms: a timeout of 120 sleeps about 50, 50 and 20 when nothing
    // arrives.
    if (poll(&p, 1, int(std::min<qint64>(left, 50))) > 0) XEventsQueued(FDisplay, QueuedAfterReading);
  }
}

TX11ErrorTrap::TX11ErrorTrap(TX11Connection& AConnection)
    : FConnection(AConnection), FSavedError(AConnection.FTrapError)
{
  if (FConnection.Alive() && FConnection.FTrapDepth == 0)
    XSync(FConnection.FDisplay, False); // earlier errors belong to nobody in this scope
  ++FConnection.FTrapDepth;
  FConnection.FTrapError = 0;
}

TX11ErrorTrap::~TX11ErrorTrap()
{
  if (FConnection.Alive()) XSync(FConnection.FDisplay, False);
  --FConnection.FTrapDepth;
  // A clean inner trap gives the outer one its error back; an error caught inside stays and makes
  // the outer trap fail too.
  if (FConnection.FTrapError == 0) FConnection.FTrapError = FSavedError;
}

bool TX11ErrorTrap::Failed()
{
  if (!FConnection.Alive()) return true;
  XSync(FConnection.FDisplay, False);
  // Alive is asked again because the sync itself may discover that the display is gone.
  return !FConnection.Alive() || FConnection.FTrapError != 0;
}

} // namespace Keyquill
