#pragma once
// The backend's own Xlib connection: opened once and shared by the services of one bundle (so
// the key receiver's window and the injected events come from one client), served on the UI
// thread, with X errors trapped and a vanished display turned into a dead connection instead of
// an exit. No X11 header here: the rest of the program never sees Xlib's types or macros.
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct _XDisplay;
union _XEvent;
class QObject;
class QSocketNotifier;

namespace Keyquill {

class TX11Connection
{
public:
  using TEventFilter = std::function<bool(_XEvent& AEvent)>;

  // Opens the display named by $DISPLAY; without one the connection stays closed and says so
  // once per process.
  TX11Connection();
  ~TX11Connection();
  TX11Connection(const TX11Connection&) = delete;
  TX11Connection& operator=(const TX11Connection&) = delete;

  bool Alive() const;
  _XDisplay* Display() const { return FDisplay; }
  unsigned long Root() const { return FRoot; }
  unsigned long Atom(const char* AName);

  // Events of this connection reach the filters on the UI thread, from the event loop only; a
  // filter returning true consumes the event. A filter that raises has its error reported and
  // consumes the event; the next events are still served.
  int AddEventFilter(TEventFilter AFilter);
  void RemoveEventFilter(int AId);
  void DispatchPending();
  // Shows every event the connection has received so far to AVisit without taking it out of the
  // queue, so a service can catch up without running the other services' handlers in its call.
  // AVisit runs inside Xlib: it must neither raise nor make requests.
  void PeekPending(const std::function<void(const _XEvent&)>& AVisit);

  // The services share the root window's event mask: each adds the events it needs and takes
  // back only those.
  void SelectRootEvents(long AMask);
  void DeselectRootEvents(long AMask);
  // Round trips read events into Xlib's queue without waking the socket notifier; this hands
  // them out from the event loop soon.
  void ScheduleDispatch();

  // Waits (bounded) for an event the predicate accepts; other events stay queued.
  bool WaitForEvent(const std::function<bool(_XEvent&)>& APredicate, int ATimeoutMs);

  // The last X error a trap caught on this connection.
  int LastErrorCode() const { return FTrapError; }

private:
  friend class TX11ErrorTrap;
  friend struct TX11Handlers;

  void UpdateRootEvents();

  _XDisplay* FDisplay = nullptr;
  unsigned long FRoot = 0;
  bool FDead = false;
  int FTrapDepth = 0;
  int FTrapError = 0;
  std::unique_ptr<QSocketNotifier> FNotifier;
  QMetaObject::Connection FAboutToBlock;
  std::unique_ptr<QObject> FContext; // owns the queued dispatch calls
  bool FDispatchPosted = false;
  struct TFilter
  {
    int Id;
    TEventFilter Filter;
  };
  std::vector<TFilter> FFilters;
  int FNextFilterId = 1;
  int FRootEventUsers[32] = {}; // per bit of the root window's event mask
};

// Schedules the dispatch of queued events when its scope ends.
class TX11DispatchLater
{
public:
  explicit TX11DispatchLater(TX11Connection& AConnection) : FConnection(AConnection) {}
  ~TX11DispatchLater() { FConnection.ScheduleDispatch(); }

private:
  TX11Connection& FConnection;
};

// Catches the X errors of the requests made in its scope; Failed() syncs and tells whether any
// request failed (or the display is gone).
class TX11ErrorTrap
{
public:
  explicit TX11ErrorTrap(TX11Connection& AConnection);
  ~TX11ErrorTrap();
  TX11ErrorTrap(const TX11ErrorTrap&) = delete;
  TX11ErrorTrap& operator=(const TX11ErrorTrap&) = delete;
  bool Failed();

private:
  TX11Connection& FConnection;
  int FSavedError;
};

} // namespace Keyquill
