#include "AtspiCaret.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace Keyquill {

namespace {

// AT-SPI (and the GObject it brings) is loaded on the first caret query: most starts never ask,
// and the library with its dependencies would cost every start its loading time.
struct TAtspiFunctions
{
  decltype(&::atspi_init) atspi_init;
  decltype(&::atspi_exit) atspi_exit;
  decltype(&::atspi_set_timeout) atspi_set_timeout;
  decltype(&::atspi_get_a11y_bus) atspi_get_a11y_bus;
  decltype(&::atspi_get_desktop) atspi_get_desktop;
  decltype(&::atspi_accessible_get_process_id) atspi_accessible_get_process_id;
  decltype(&::atspi_accessible_get_state_set) atspi_accessible_get_state_set;
  decltype(&::atspi_accessible_get_child_count) atspi_accessible_get_child_count;
  decltype(&::atspi_accessible_get_child_at_index) atspi_accessible_get_child_at_index;
  decltype(&::atspi_accessible_get_component_iface) atspi_accessible_get_component_iface;
  decltype(&::atspi_accessible_get_text_iface) atspi_accessible_get_text_iface;
  decltype(&::atspi_state_set_contains) atspi_state_set_contains;
  decltype(&::atspi_component_get_extents) atspi_component_get_extents;
  decltype(&::atspi_text_get_caret_offset) atspi_text_get_caret_offset;
  decltype(&::atspi_text_get_character_count) atspi_text_get_character_count;
  decltype(&::atspi_text_get_character_extents) atspi_text_get_character_extents;
  decltype(&::atspi_text_get_text) atspi_text_get_text;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_error_free) g_error_free;
  decltype(&::g_free) g_free;
};

constexpr char LibraryName[] = "libatspi.so.0";

// Loaded once; null when the library or one of its functions is missing (no caret then). The
// library stays loaded: AT-SPI keeps its state for the whole process.
const TAtspiFunctions* LoadAtspi()
{
  static const TAtspiFunctions* loaded = []() -> const TAtspiFunctions* {
    void* handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      qWarning("The caret of other applications is not available: %s", dlerror());
      return nullptr;
    }
    static TAtspiFunctions f;
    bool complete = true;
    // dlsym on the handle also searches the library's dependencies (GObject, GLib).
    auto bind = [&](auto& AField, const char* AName) {
      AField = reinterpret_cast<std::remove_reference_t<decltype(AField)>>(dlsym(handle, AName));
      if (!AField) complete = false;
    };
#define KQ_BIND(name) bind(f.name, #name)
    KQ_BIND(atspi_init);
    KQ_BIND(atspi_exit);
    KQ_BIND(atspi_set_timeout);
    KQ_BIND(atspi_get_a11y_bus);
    KQ_BIND(atspi_get_desktop);
    KQ_BIND(atspi_accessible_get_process_id);
    KQ_BIND(atspi_accessible_get_state_set);
    KQ_BIND(atspi_accessible_get_child_count);
    KQ_BIND(atspi_accessible_get_child_at_index);
    KQ_BIND(atspi_accessible_get_component_iface);
    KQ_BIND(atspi_accessible_get_text_iface);
    KQ_BIND(atspi_state_set_contains);
    KQ_BIND(atspi_component_get_extents);
    KQ_BIND(atspi_text_get_caret_offset);
    KQ_BIND(atspi_text_get_character_count);
    KQ_BIND(atspi_text_get_character_extents);
    KQ_BIND(atspi_text_get_text);
    KQ_BIND(g_object_unref);
    KQ_BIND(g_error_free);
    KQ_BIND(g_free);
#undef KQ_BIND
    if (!complete) {
      qWarning("The caret of other applications is not available: %s lacks functions", LibraryName);
      return nullptr;
    }
    return &f;
  }();
  return loaded;
}

// The functions, once LoadAtspi has answered them; every caller runs after that.
const TAtspiFunctions& At()
{
  return *LoadAtspi();
}

// The application record of an accessible object, without GObject's checked cast (whose type
// function would have to be loaded too).
const AtspiApplication* ApplicationOf(AtspiAccessible* AObject)
{
  return reinterpret_cast<AtspiObject*>(AObject)->app;
}

// The whole query shares one budget: every call gets what is left of it, so an application that
// hangs costs the budget once instead of AT-SPI's default time-out per call.
class TBudget
{
public:
  explicit TBudget(int AMs) : FMs(AMs) { FTimer.start(); }
  int Left() const { return FMs - int(FTimer.elapsed()); }
  bool Expired() const { return Left() <= 0; }
  // Gives AT-SPI's next calls what is left; false when nothing is.
  bool Arm() const
  {
    const int left = Left();
    if (left <= 0) return false;
    // A quarter: on a connection straight to the application AT-SPI may wait its time-out twice,
    // so even a run of calls that all time out ends within the budget. 0: no extra grace for
    // newly started applications.
    At().atspi_set_timeout(std::max(1, left / 4), 0);
    return true;
  }

private:
  int FMs;
  QElapsedTimer FTimer;
};

// The session bus, through a connection of our own: bounded calls, and no exit of the process
// when the bus goes away.
class TSessionBus
{
public:
  explicit TSessionBus(const TBudget& ABudget) : FBudget(ABudget)
  {
    const QByteArray address = Address();
    if (address.isEmpty()) return;
    DBusError err;
    dbus_error_init(&err);
    FConnection = dbus_connection_open_private(address.constData(), &err);
    dbus_error_free(&err);
    if (!FConnection) return;
    dbus_connection_set_exit_on_disconnect(FConnection, FALSE);
    DBusMessage* hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "Hello");
    DBusMessage* reply = Call(hello);
    if (!reply) Close();
    if (reply) dbus_message_unref(reply);
  }
  ~TSessionBus() { Close(); }
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  bool Connected() const { return FConnection; }

  // Takes the message; the reply (never an error reply) or null.
  DBusMessage* Call(DBusMessage* AMessage)
  {
    if (!AMessage) return nullptr;
    DBusMessage* reply = nullptr;
    if (FConnection && !FBudget.Expired()) {
      DBusError err;
      dbus_error_init(&err);
      reply = dbus_connection_send_with_reply_and_block(FConnection, AMessage, FBudget.Left(), &err);
      dbus_error_free(&err);
    }
    dbus_message_unref(AMessage);
    return reply;
  }

  // The accessibility bus's address, as its launcher tells it.
  QByteArray A11yBusAddress()
  {
    DBusMessage* reply =
        Call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    QByteArray address;
    const char* s = nullptr;
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID) && s)
      address = s;
    if (reply) dbus_message_unref(reply);
    return address;
  }

  bool GetEnabled(bool& AEnabled)
  {
    DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                  "org.freedesktop.DBus.Properties", "Get");
    const char* iface = "org.a11y.Status";
    const char* name = "IsEnabled";
    if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply = Call(m);
    bool ok = false;
    if (reply) {
      DBusMessageIter it, variant;
      if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
          dbus_bool_t b = FALSE;
          dbus_message_iter_get_basic(&variant, &b);
          AEnabled = b;
          ok = true;
        }
      }
      dbus_message_unref(reply);
    }
    return ok;
  }

  bool SetEnabled(bool AEnabled)
  {
    DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                  "org.freedesktop.DBus.Properties", "Set");
    if (!m) return false;
    const char* iface = "org.a11y.Status";
    const char* name = "IsEnabled";
    dbus_bool_t b = AEnabled;
    DBusMessageIter it, variant;
    dbus_message_iter_init_append(m, &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
    dbus_message_iter_close_container(&it, &variant);
    DBusMessage* reply = Call(m);
    if (reply) dbus_message_unref(reply);
    return reply;
  }

private:
  // Only a bus that is there: no session bus is launched for us.
  static QByteArray Address()
  {
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime + "/bus")).exists())
      return "unix:path=" + runtime + "/bus";
    return {};
  }

  void Close()
  {
    if (!FConnection) return;
    dbus_connection_close(FConnection);
    dbus_connection_unref(FConnection);
    FConnection = nullptr;
  }

  const TBudget& FBudget;
  DBusConnection* FConnection = nullptr;
};

// AT-SPI is one per process and must not be asked anything without its bus (it aborts then), so
// it is brought up only once the bus is known to be there, and taken down again when it is lost.
class TAtspiLibrary
{
public:
  static TAtspiLibrary& Instance()
  {
    static TAtspiLibrary library;
    return library;
  }

  // The accessibility bus connection once up, else null.
  DBusConnection* Up(const TBudget& ABudget)
  {
    if (!LoadAtspi()) return nullptr;
    if (FBus) {
      if (dbus_connection_get_is_connected(FBus)) return FBus;
      Down();
    }
    // AT-SPI looks for its bus without a time limit; it gets the address from us instead, only
    // for its start: the programs Keyquill starts must find their bus themselves (Qt's bridge
    // stays off when it is handed one).
    const QByteArray given = qgetenv("AT_SPI_BUS_ADDRESS");
    if (given.isEmpty()) {
      TSessionBus session(ABudget);
      const QByteArray address = session.Connected() ? session.A11yBusAddress() : QByteArray();
      if (address.isEmpty() || ABudget.Expired()) return nullptr;
      qputenv("AT_SPI_BUS_ADDRESS", address);
    }
    const int result = At().atspi_init();
    DBusConnection* bus = result == 0 ? At().atspi_get_a11y_bus() : nullptr;
    if (given.isEmpty()) qunsetenv("AT_SPI_BUS_ADDRESS");
    if (!bus || !dbus_connection_get_is_connected(bus)) {
      At().atspi_exit();
      return nullptr;
    }
    // Keyquill asks and never listens: without these the bus does not send it every application's
    // events.
    for (const char* member : {"AddAccessible", "RemoveAccessible"})
      RemoveMatch(bus, "org.a11y.atspi.Cache", member);
    for (const char* member : {"ChildrenChanged", "PropertyChange", "StateChanged"})
      RemoveMatch(bus, "org.a11y.atspi.Event.Object", member);
    FBus = bus;
    return FBus;
  }

  // The process id of an application's connection, asked once per connection (unique names are
  // never reused).
  uint32_t ProcessId(AtspiAccessible* AApp, const TBudget& ABudget)
  {
    const AtspiApplication* app = ApplicationOf(AApp);
    if (!app || !app->bus_name) return 0;
    const std::string key(app->bus_name);
    auto it = FPids.find(key);
    if (it != FPids.end()) return it->second;
    if (!ABudget.Arm()) return 0;
    GError* err = nullptr;
    const guint pid = At().atspi_accessible_get_process_id(AApp, &err);
    if (err) {
      At().g_error_free(err);
      return 0;
    }
    if (FPids.size() > 4096) FPids.clear();
    FPids[key] = pid;
    return pid;
  }

private:
  static void RemoveMatch(DBusConnection* ABus, const char* AInterface, const char* AMember)
  {
    const QByteArray rule =
        QByteArray("type='signal',interface='") + AInterface + "',member='" + AMember + "'";
    dbus_bus_remove_match(ABus, rule.constData(), nullptr);
  }

  void Down()
  {
    FBus = nullptr;
    At().atspi_exit();
    FPids.clear();
  }

  DBusConnection* FBus = nullptr; // AT-SPI's own
  std::map<std::string, uint32_t> FPids;
};

// Owns one reference of a GObject.
template <class T> class TRef
{
public:
  TRef() = default;
  explicit TRef(T* AObject) : FObject(AObject) {}
  ~TRef()
  {
    if (FObject) At().g_object_unref(FObject);
  }
  TRef(TRef&& AOther) noexcept : FObject(AOther.FObject) { AOther.FObject = nullptr; }
  TRef& operator=(TRef&& AOther) noexcept
  {
    std::swap(FObject, AOther.FObject);
    return *this;
  }
  T* Get() const { return FObject; }
  explicit operator bool() const { return FObject; }

private:
  T* FObject = nullptr;
};

// Frees a GError and tells whether there was one.
bool Failed(GError*& AError)
{
  if (!AError) return false;
  At().g_error_free(AError);
  AError = nullptr;
  return true;
}

struct TStates
{
  bool Valid = false, Active = false, Focused = false, Showing = false, ManagesDescendants = false;
};

TStates StatesOf(AtspiAccessible* AObject, const TBudget& ABudget)
{
  TStates s;
  if (!ABudget.Arm()) return s;
  TRef<AtspiStateSet> set(At().atspi_accessible_get_state_set(AObject));
  if (!set || ABudget.Expired()) return s;
  s.Valid = true;
  s.Active = At().atspi_state_set_contains(set.Get(), ATSPI_STATE_ACTIVE);
  s.Focused = At().atspi_state_set_contains(set.Get(), ATSPI_STATE_FOCUSED);
  s.Showing = At().atspi_state_set_contains(set.Get(), ATSPI_STATE_SHOWING);
  s.ManagesDescendants = At().atspi_state_set_contains(set.Get(), ATSPI_STATE_MANAGES_DESCENDANTS);
  return s;
}

// Shows each child of AObject (at most ALimit) with its states to AVisit until AVisit returns
// an object; an error or the end of the budget ends the walk with none.
template <class TVisit>
TRef<AtspiAccessible> EachChild(AtspiAccessible* AObject, int ALimit, const TBudget& ABudget, TVisit AVisit)
{
  GError* err = nullptr;
  if (!ABudget.Arm()) return {};
  const int count = At().atspi_accessible_get_child_count(AObject, &err);
  if (Failed(err) || ABudget.Expired()) return {};
  for (int i = 0; i < std::min(count, ALimit); ++i) {
    if (!ABudget.Arm()) return {};
    TRef<AtspiAccessible> child(At().atspi_accessible_get_child_at_index(AObject, i, &err));
    if (Failed(err) || ABudget.Expired()) return {};
    if (!child) continue;
    const TStates s = StatesOf(child.Get(), ABudget);
    if (!s.Valid) return {};
    if (TRef<AtspiAccessible> found = AVisit(child, s)) return found;
    if (ABudget.Expired()) return {};
  }
  return {};
}

// Walks the shown part of the tree below AObject for the focused object; every step is bounded
// by the budget and by a number of objects, so a huge or looping tree ends the search.
class TFocusSearch
{
public:
  explicit TFocusSearch(const TBudget& ABudget) : FBudget(ABudget) {}

  TRef<AtspiAccessible> Below(AtspiAccessible* AObject, int ADepth)
  {
    if (ADepth > 40 || --FObjectsLeft < 0) return {};
    return EachChild(AObject, 512, FBudget, [&](TRef<AtspiAccessible>& AChild, const TStates& AStates) {
      if (AStates.Focused) return std::move(AChild);
      if (!AStates.Showing || AStates.ManagesDescendants) return TRef<AtspiAccessible>();
      return Below(AChild.Get(), ADepth + 1);
    });
  }

private:
  const TBudget& FBudget;
  int FObjectsLeft = 2000;
};

// The application's focused object, searched in its active windows.
TRef<AtspiAccessible> FocusedObject(AtspiAccessible* AApp, const TBudget& ABudget)
{
  TFocusSearch search(ABudget);
  return EachChild(AApp, 256, ABudget, [&](TRef<AtspiAccessible>& AWindow, const TStates& AStates) {
    if (!AStates.Active) return TRef<AtspiAccessible>();
    if (AStates.Focused) return std::move(AWindow);
    return search.Below(AWindow.Get(), 0);
  });
}

QRect Extents(AtspiText* AText, int AOffset, const TBudget& ABudget)
{
  if (!ABudget.Arm()) return {};
  GError* err = nullptr;
  AtspiRect* r = At().atspi_text_get_character_extents(AText, AOffset, ATSPI_COORD_TYPE_SCREEN, &err);
  QRect rect;
  if (r && !err && !ABudget.Expired()) rect = QRect(r->x, r->y, r->width, r->height);
  if (r) At().g_free(r);
  Failed(err);
  return rect;
}

// The rectangle of an object on the screen.
QRect ExtentsOf(AtspiAccessible* AObject, const TBudget& ABudget)
{
  TRef<AtspiComponent> component(At().atspi_accessible_get_component_iface(AObject));
  if (!component || !ABudget.Arm()) return {};
  GError* err = nullptr;
  AtspiRect* r = At().atspi_component_get_extents(component.Get(), ATSPI_COORD_TYPE_SCREEN, &err);
  QRect rect;
  if (r && !err && !ABudget.Expired()) rect = QRect(r->x, r->y, r->width, r->height);
  if (r) At().g_free(r);
  if (Failed(err)) return {};
  return rect;
}

// The caret bar of a text object: at the left edge of the character after the caret, or at the
// right edge of the one before it where the caret ends a line; an empty line or field gives its
// line's rectangle. Heights of zero mean the application does not know.
QRect CaretOfText(AtspiAccessible* AObject, AtspiText* AText, const TBudget& ABudget)
{
  GError* err = nullptr;
  if (!ABudget.Arm()) return {};
  const int caret = At().atspi_text_get_caret_offset(AText, &err);
  if (Failed(err) || caret < 0 || ABudget.Expired()) return {};
  if (!ABudget.Arm()) return {};
  const int count = At().atspi_text_get_character_count(AText, &err);
  if (Failed(err) || count < 0 || caret > count || ABudget.Expired()) return {};
  // The characters on either side of the caret, in one call.
  std::vector<uint> around;
  if (count > 0) {
    if (!ABudget.Arm()) return {};
    gchar* s = At().atspi_text_get_text(AText, std::max(0, caret - 1), std::min(count, caret + 1), &err);
    if (s) {
      const QList<uint> chars = QString::fromUtf8(s).toUcs4();
      around.assign(chars.begin(), chars.end());
    }
    At().g_free(s);
    if (Failed(err) || ABudget.Expired()) return {};
  }
  const bool haveBefore = caret > 0 && !around.empty();
  const uint before = haveBefore ? around.front() : 0;
  const uint after = caret < count && around.size() == (haveBefore ? 2u : 1u) ? around.back() : 0;
  auto bar = [](int AX, const QRect& ALine) { return QRect(AX, ALine.y(), 1, ALine.height()); };
  if (after && after != '\n') {
    const QRect r = Extents(AText, caret, ABudget);
    if (r.height() > 0) return bar(r.x(), r);
  }
  if (haveBefore && before != '\n') {
    const QRect r = Extents(AText, caret - 1, ABudget);
    if (r.height() > 0) return bar(r.x() + r.width(), r);
  }
  const QRect r = Extents(AText, caret, ABudget);
  if (r.height() > 0) return bar(r.x(), r);
  if (count > 0) return {};
  // An empty field that measures no character (Qt's): its caret stands at its start, as high as
  // the field when that is no taller than a line can be.
  const QRect field = ExtentsOf(AObject, ABudget);
  if (field.isEmpty() || field.height() > 64) return {};
  return QRect(field.x() + 2, field.y(), 1, field.height());
}

// A ping is answered within a millisecond or two by an application whose loop runs; one that is
// stopped or hung is given up on after this, not after the whole budget, so the list opens soon.
constexpr int PingMs = 25;

// Whether the application answers a ping over the accessibility bus within the budget.
bool Answers(DBusConnection* ABus, AtspiAccessible* AApp, const TBudget& ABudget)
{
  const AtspiApplication* app = ApplicationOf(AApp);
  if (!app || !app->bus_name || !ABus || ABudget.Expired()) return false;
  DBusMessage* ping = dbus_message_new_method_call(app->bus_name, "/", "org.freedesktop.DBus.Peer", "Ping");
  if (!ping) return false;
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(ABus, ping, std::min(ABudget.Left(), PingMs), &err);
  dbus_message_unref(ping);
  dbus_error_free(&err);
  if (reply) dbus_message_unref(reply);
  return reply && !ABudget.Expired();
}

// What an application says is believed only when it is a plausible caret inside its window.
bool Plausible(const QRect& ACaret, const QRect& AWindow)
{
  return ACaret.height() > 0 && ACaret.width() > 0 && ACaret.height() <= std::min(AWindow.height(), 1000) &&
         AWindow.contains(ACaret);
}

} // namespace

bool TAtspiCaret::CaretRect(uint32_t APid, const QRect& AWindowRect, QRect& ARect, int ABudgetMs)
{
  ARect = QRect();
  if (!APid || AWindowRect.isEmpty()) return false;
  const TBudget budget(ABudgetMs);
  TAtspiLibrary& library = TAtspiLibrary::Instance();
  DBusConnection* bus = library.Up(budget);
  if (!bus) return false;
  TRef<AtspiAccessible> desktop(At().atspi_get_desktop(0));
  if (!desktop || !budget.Arm()) return false;
  GError* err = nullptr;
  const int apps = At().atspi_accessible_get_child_count(desktop.Get(), &err);
  if (Failed(err)) return false;
  for (int i = 0; i < std::min(apps, 1024) && !budget.Expired(); ++i) {
    if (!budget.Arm()) return false;
    TRef<AtspiAccessible> app(At().atspi_accessible_get_child_at_index(desktop.Get(), i, &err));
    if (Failed(err)) return false;
    if (!app || library.ProcessId(app.Get(), budget) != APid) continue;
    // One bounded question first: an application that hangs costs one wait, not one per call.
    if (!Answers(bus, app.Get(), budget)) return false;
    TRef<AtspiAccessible> focused = FocusedObject(app.Get(), budget);
    if (!focused) continue;
    TRef<AtspiText> text{At().atspi_accessible_get_text_iface(focused.Get())};
    const QRect caret = text ? CaretOfText(focused.Get(), text.Get(), budget) : QRect();
    if (budget.Expired() || !Plausible(caret, AWindowRect)) return false;
    ARect = caret;
    return true;
  }
  return false;
}

bool TAtspiCaret::SetAccessibilityEnabled(bool AEnabled, int ABudgetMs)
{
  // Whether this process turned the switch on, so that turning it off leaves a switch that the
  // user or a screen reader set alone.
  static bool turnedOn = false;
  const TBudget budget(ABudgetMs);
  TSessionBus session(budget);
  if (!session.Connected()) return false;
  bool enabled = false;
  if (!session.GetEnabled(enabled)) return false;
  if (AEnabled) {
    if (enabled) return true;
    turnedOn = session.SetEnabled(true);
    return turnedOn;
  }
  if (!enabled || !turnedOn) return true;
  turnedOn = !session.SetEnabled(false);
  return !turnedOn;
}

bool TAtspiCaret::AccessibilityEnabled(int ABudgetMs)
{
  const TBudget budget(ABudgetMs);
  TSessionBus session(budget);
  bool enabled = false;
  return session.Connected() && session.GetEnabled(enabled) && enabled;
}

} // namespace Keyquill
