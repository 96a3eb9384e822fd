#include "X11Platform.h"

#include "AtspiCaret.h"
#include "X11Connection.h"
#include "X11Keymap.h"

#include "foundation/Guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>
#include <set>
#include <utility>

namespace Keyquill {

namespace {

constexpr int SettleTimeoutMs = 1000, DrainTimeoutMs = 3000;
// Key presses between two checks that the target still has the focus.
constexpr int KeysPerCheck = 32;
// Clients that cannot be asked whether they are done get these pauses instead.
constexpr int SettleFallbackMs = 60, DrainFallbackMs = 200;

uint32_t KeysymOfVirtualKey(uint16_t AVk)
{
  switch (AVk) {
  case VK::Back:
    return XK_BackSpace;
  case VK::Tab:
    return XK_Tab;
  case VK::Return:
    return XK_Return;
  case VK::Escape:
    return XK_Escape;
  case VK::Space:
    return XK_space;
  case VK::End:
    return XK_End;
  case VK::Home:
    return XK_Home;
  case VK::Left:
    return XK_Left;
  case VK::Up:
    return XK_Up;
  case VK::Right:
    return XK_Right;
  case VK::Down:
    return XK_Down;
  case VK::Delete:
    return XK_Delete;
  default:
    if (AVk >= '0' && AVk <= '9') return XK_0 + (AVk - '0');
    if (AVk >= 'A' && AVk <= 'Z') return XK_a + (AVk - 'A');
    return NoSymbol;
  }
}

// The real modifier a virtual modifier key stands for; 0 for other keys.
uint8_t ModifierOfVirtualKey(uint16_t AVk)
{
  switch (AVk) {
  case VK::Shift:
  case 0xA0:
  case 0xA1:
    return TX11Keymap::ModShift;
  case VK::Control:
  case 0xA2:
  case 0xA3:
    return TX11Keymap::ModControl;
  case VK::Menu:
  case 0xA4:
  case 0xA5:
    return TX11Keymap::ModAlt;
  default:
    return 0;
  }
}

class TX11InjectionState;
struct TResolvedKey;

} // namespace

struct TX11Platform::TImpl
{
  TX11Platform& Owner;
  std::shared_ptr<TX11Connection> Shared;
  TX11Connection& Connection;
  TX11Keymap Keymap{Connection};
  bool HaveXTest = false;
  Atom NetActiveWindow = 0, WmProtocols = 0, NetWmPing = 0;
  long PingSerial = 0x4b510000;
  bool BoundUsed = false; // a bound spare key was typed since the client last confirmed
  QTimer UnbindTimer;
  Window Target = 0;      // the window typing is for; 0: any
  Window TargetFocus = 0; // the focus window last seen inside it
  bool TargetLost = false;

  // Ping replies come back to the root window, with either notify mask depending on the client.
  static constexpr long RootEvents = StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask;

  TImpl(TX11Platform& AOwner, std::shared_ptr<TX11Connection> AConnection)
      : Owner(AOwner), Shared(std::move(AConnection)), Connection(*Shared)
  {
    if (!Connection.Alive()) return;
    Display* dpy = Connection.Display();
    int ev, err, major, minor;
    HaveXTest = XTestQueryExtension(dpy, &ev, &err, &major, &minor);
    if (!HaveXTest)
      qWarning("The X server has no XTEST extension: typing into other applications is not available.");
    NetActiveWindow = Connection.Atom("_NET_ACTIVE_WINDOW");
    WmProtocols = Connection.Atom("WM_PROTOCOLS");
    NetWmPing = Connection.Atom("_NET_WM_PING");
    Connection.SelectRootEvents(RootEvents);
    UnbindTimer.setSingleShot(true);
    QObject::connect(&UnbindTimer, &QTimer::timeout, [this] { Guarded([this] { ReleaseSpare(); }); });
  }

  ~TImpl()
  {
    if (Connection.Alive() && Keymap.HasBindings()) ReleaseSpare();
    if (Connection.Alive()) Connection.DeselectRootEvents(RootEvents);
  }

  bool Ready() { return Connection.Alive() && HaveXTest && Keymap.Refresh(); }

  Display* Dpy() { return Connection.Display(); }

  Window Foreground()
  {
    Display* dpy = Dpy();
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    bool haveProperty = false;
    {
      TX11ErrorTrap trap(Connection);
      if (XGetWindowProperty(dpy, Connection.Root(), NetActiveWindow, 0, 1, False, XA_WINDOW, &type, &format,
                             &n, &after, &data) == Success &&
          data) {
        haveProperty = type == XA_WINDOW;
        if (format == 32 && n == 1) w = *reinterpret_cast<Window*>(data);
      }
      if (data) XFree(data);
    }
    if (haveProperty) return w;
    return Focus(); // no window manager: the input focus is the foreground
  }

  // A window's rectangle on the root window, without the frame a window manager gave it.
  bool WindowRect(Window AWindow, QRect& ARect)
  {
    TX11ErrorTrap trap(Connection);
    XWindowAttributes attrs{};
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(Dpy(), AWindow, &attrs) ||
        !XTranslateCoordinates(Dpy(), AWindow, Connection.Root(), 0, 0, &x, &y, &child) || trap.Failed())
      return false;
    ARect = QRect(x, y, attrs.width, attrs.height);
    return !ARect.isEmpty();
  }

  QRect RootRect()
  {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(Dpy(), Connection.Root(), &attrs)) return {};
    return QRect(0, 0, attrs.width, attrs.height);
  }

  // The process that owns the window (its _NET_WM_PID), looked for up to the top-level window
  // since without a window manager the focus may be a child; 0 when no window says.
  uint32_t WindowPid(Window AWindow)
  {
    TX11ErrorTrap trap(Connection);
    const Atom netWmPid = Connection.Atom("_NET_WM_PID");
    Window w = AWindow;
    for (int depth = 0; w && w != Connection.Root() && depth < 32; ++depth) {
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      uint32_t pid = 0;
      if (XGetWindowProperty(Dpy(), w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                             &data) == Success &&
          data) {
        if (type == XA_CARDINAL && format == 32 && n == 1)
          pid = uint32_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
      }
      if (pid) return trap.Failed() ? 0 : pid;
      Window root, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(Dpy(), w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      w = parent;
    }
    return 0;
  }

  Window Focus()
  {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(), &focus, &revert);
    if (focus == PointerRoot) {
      Window root, child = Connection.Root(), w = 0;
      int rx, ry, x, y;
      unsigned mask;
      while (child && XQueryPointer(Dpy(), child, &root, &w, &rx, &ry, &x, &y, &mask) && w)
        child = w;
      return child == Connection.Root() ? 0 : child;
    }
    return focus;
  }

  // The window of the client receiving keys that answers pings, or 0.
  Window PingTarget(Window AStart)
  {
    TX11ErrorTrap trap(Connection);
    Window w = AStart;
    for (int depth = 0; w && w != Connection.Root() && depth < 32; ++depth) {
      Atom* protocols = nullptr;
      int count = 0;
      bool ping = false;
      if (XGetWMProtocols(Dpy(), w, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
          ping = ping || protocols[i] == NetWmPing;
        XFree(protocols);
        if (ping) return trap.Failed() ? 0 : w;
      }
      Window root, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(Dpy(), w, &root, &parent, &children, &n)) break;
      if (children) XFree(children);
      w = parent;
    }
    return 0;
  }

  // Asks the client whether it has handled everything sent so far; false when it cannot be
  // asked or did not answer in time, after the fallback pause.
  bool WaitClient(Window ATarget, int ATimeoutMs, int AFallbackMs)
  {
    XSync(Dpy(), False);
    if (ATarget) {
      long cookie = ++PingSerial;
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = ATarget;
      e.xclient.message_type = WmProtocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = long(NetWmPing);
      e.xclient.data.l[1] = cookie;
      e.xclient.data.l[2] = long(ATarget);
      {
        TX11ErrorTrap trap(Connection);
        XSendEvent(Dpy(), ATarget, False, NoEventMask, &e);
        if (trap.Failed()) ATarget = 0;
      }
      if (ATarget && Connection.WaitForEvent(
                         [&](XEvent& AEvent) {
                           return AEvent.type == ClientMessage &&
                                  AEvent.xclient.message_type == WmProtocols &&
                                  AEvent.xclient.data.l[0] == long(NetWmPing) &&
                                  AEvent.xclient.data.l[1] == cookie;
                         },
                         ATimeoutMs))
        return true;
    }
    QThread::msleep(AFallbackMs);
    return false;
  }

  // Whether the keyboard focus is inside the target: one round trip while the focus stays where
  // it was last seen. Once lost, it stays lost for this typing.
  bool FocusInTarget()
  {
    if (!Target) return true;
    if (TargetLost || !Connection.Alive()) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(), &focus, &revert);
    if (focus && focus == TargetFocus) return true;
    if (focus == PointerRoot) focus = Focus();
    TX11ErrorTrap trap(Connection);
    Window w = focus;
    for (int depth = 0; w && w != Connection.Root() && w != Target && depth < 32; ++depth) {
      Window root, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(Dpy(), w, &root, &parent, &children, &n)) w = 0;
      if (children) XFree(children);
      if (w) w = parent;
    }
    if (w == Target && w && !trap.Failed()) {
      TargetFocus = focus;
      return true;
    }
    TargetLost = true;
    return false;
  }

  void ReleaseSpare()
  {
    UnbindTimer.stop();
    if (!Keymap.HasBindings() || !Connection.Alive()) return;
    // Keys a new keymap took over are no longer ours to give back.
    Keymap.Refresh();
    if (!Keymap.HasBindings()) return;
    if (BoundUsed) WaitClient(PingTarget(Foreground()), DrainTimeoutMs, DrainFallbackMs);
    BoundUsed = false;
    if (!Keymap.Unbind()) qWarning("Could not give back the keys bound for typing.");
  }

  // Makes sure every keysym is bound to a spare key, keeping earlier bindings when all fit.
  bool EnsureBound(const std::set<uint32_t>& AKeysyms, Window APingTarget)
  {
    std::vector<uint32_t> missing;
    for (uint32_t s : AKeysyms)
      if (!Keymap.IsBound(s)) missing.push_back(s);
    if (missing.empty()) return true;
    std::vector<uint32_t> all(AKeysyms.begin(), AKeysyms.end());
    if (int(Keymap.Bindings().size() + missing.size()) <= Keymap.Capacity()) {
      all.clear();
      for (auto& [s, key] : Keymap.Bindings())
        all.push_back(s);
      all.insert(all.end(), missing.begin(), missing.end());
    }
    // A key must not change while the client may still read earlier events of it.
    if (BoundUsed && Keymap.HasBindings()) WaitClient(APingTarget, DrainTimeoutMs, DrainFallbackMs);
    BoundUsed = false;
    if (!Keymap.Bind(all)) return false;
    // The client has to take in the new keymap before keys of it arrive.
    WaitClient(APingTarget, SettleTimeoutMs, SettleFallbackMs);
    return true;
  }

  void ScheduleUnbind()
  {
    if (Keymap.HasBindings() && QCoreApplication::instance()) UnbindTimer.start(Owner.UnbindDelayMs);
  }

  // The steps of SendInput, defined below.
  bool Inject(const TInputs& AInputs);
  bool BindSegment(TX11InjectionState& AState, const std::set<uint32_t>& AMissing, Window ATarget,
                   uint8_t AWanted);
  bool PlayRecord(TX11InjectionState& AState, const TInputRecord& ARecord, const TResolvedKey& AResolved,
                  uint8_t& AWanted);

  bool WaitModifiersReleased()
  {
    QDeadlineTimer deadline(Owner.HeldModifiersTimeoutMs);
    for (;;) {
      XkbStateRec st{};
      if (XkbGetState(Dpy(), XkbUseCoreKbd, &st) != Success || !Connection.Alive()) return false;
      if (st.base_mods == 0 && st.base_group == 0) return true;
      if (deadline.hasExpired()) {
        qWarning("Modifier keys are still held: typing is cancelled.");
        return false;
      }
      QThread::msleep(5);
    }
  }
};

namespace {

// Puts the keyboard into a neutral state for injection (no lock or latched modifiers) and
// restores it, releasing every key and button it pressed, on every exit.
class TX11InjectionState
{
public:
  TX11InjectionState(TX11Connection& AConnection, TX11Keymap& AKeymap)
      : FConnection(AConnection), FKeymap(AKeymap), FDpy(AConnection.Display())
  {
    XkbStateRec st{};
    XkbGetState(FDpy, XkbUseCoreKbd, &st);
    FSavedGroup = st.locked_group;
    FGroup = st.group;
    FSavedLocks = st.locked_mods & (TX11Keymap::ModLock | AKeymap.NumLockMask());
    if (st.latched_mods) XkbLatchModifiers(FDpy, XkbUseCoreKbd, st.latched_mods, 0);
    if (st.latched_group) XkbLatchGroup(FDpy, XkbUseCoreKbd, 0);
    if (FSavedLocks) XkbLockModifiers(FDpy, XkbUseCoreKbd, FSavedLocks, 0);
  }

  ~TX11InjectionState()
  {
    if (!FConnection.Alive()) return;
    for (auto it = FDown.rbegin(); it != FDown.rend(); ++it)
      XTestFakeKeyEvent(FDpy, it->second, False, 0);
    FDown.clear();
    SetMods(0);
    for (unsigned b : FButtons)
      XTestFakeButtonEvent(FDpy, b, False, 0);
    if (FGroup != FSavedGroup) XkbLockGroup(FDpy, XkbUseCoreKbd, FSavedGroup);
    if (FSavedLocks) XkbLockModifiers(FDpy, XkbUseCoreKbd, FSavedLocks, FSavedLocks);
    XSync(FDpy, False);
  }

  int Group() const { return FGroup; }
  bool Idle() const { return FDown.empty(); }

  void SetMods(uint8_t AMods)
  {
    for (auto it = FModsDown.begin(); it != FModsDown.end();) {
      if (!(AMods & it->first)) {
        XTestFakeKeyEvent(FDpy, it->second, False, 0);
        it = FModsDown.erase(it);
      } else
        ++it;
    }
    for (uint8_t bit = 1; bit; bit <<= 1)
      if ((AMods & bit) && !FModsDown.count(bit)) {
        uint8_t kc = ModifierKeyFor(bit);
        if (kc) {
          XTestFakeKeyEvent(FDpy, kc, True, 0);
          FModsDown[bit] = kc;
        }
      }
  }

  void KeyDown(std::pair<bool, char32_t> AId, const TX11Key& AKey, uint8_t AMods)
  {
    if (FDown.count(AId)) KeyUp(AId);
    if (AKey.Group >= 0 && AKey.Group != FGroup) {
      XkbLockGroup(FDpy, XkbUseCoreKbd, unsigned(AKey.Group));
      FGroup = AKey.Group;
    }
    SetMods(AMods);
    XTestFakeKeyEvent(FDpy, AKey.Keycode, True, 0);
    FDown[AId] = AKey.Keycode;
  }

  void KeyUp(std::pair<bool, char32_t> AId)
  {
    auto it = FDown.find(AId);
    if (it == FDown.end()) return;
    XTestFakeKeyEvent(FDpy, it->second, False, 0);
    FDown.erase(it);
  }

  void Button(unsigned AButton, bool APress)
  {
    if (APress) {
      if (FButtons.insert(AButton).second) XTestFakeButtonEvent(FDpy, AButton, True, 0);
    } else if (FButtons.erase(AButton))
      XTestFakeButtonEvent(FDpy, AButton, False, 0);
  }

private:
  uint8_t ModifierKeyFor(uint8_t ABit)
  {
    if (ABit == FKeymap.Level3Mask()) return FKeymap.ModifierKey(FKeymap.Level3Mask());
    return FKeymap.ModifierKey(ABit);
  }

  TX11Connection& FConnection;
  TX11Keymap& FKeymap;
  Display* FDpy;
  int FSavedGroup = 0, FGroup = 0;
  uint8_t FSavedLocks = 0;
  std::map<std::pair<bool, char32_t>, uint8_t> FDown;
  std::map<uint8_t, uint8_t> FModsDown; // real modifier -> key holding it
  std::set<unsigned> FButtons;
};

// What one key record types: a key of the layout, or a keysym that needs a spare key.
struct TResolvedKey
{
  TX11Key Key;
  uint32_t Missing = 0;
};

// A run of records, from Begin to the next segment, whose missing keysyms fit the spare keys at once.
struct TSegment
{
  size_t Begin = 0;
  std::set<uint32_t> Missing;
};

std::vector<TResolvedKey> ResolveKeys(const TX11Keymap& AKeymap, const TInputs& AInputs, int AGroup)
{
  std::vector<TResolvedKey> resolved(AInputs.size());
  for (size_t i = 0; i < AInputs.size(); ++i) {
    const TInputRecord& r = AInputs[i];
    if (r.Type != TInputRecord::itKeyboard || r.KeyUp() || (!r.IsText && ModifierOfVirtualKey(r.Vk)))
      continue;
    const uint32_t sym = r.IsText ? TX11Keymap::KeysymOfChar(r.Scan) : KeysymOfVirtualKey(r.Vk);
    const TX11Key key = r.IsText ? AKeymap.FindChar(r.Scan, AGroup) : AKeymap.FindKeysym(sym, AGroup);
    if (key.Valid())
      resolved[i].Key = key;
    else
      resolved[i].Missing = sym;
  }
  return resolved;
}

// Cuts where no key is down, so no key changes while it is held.
std::vector<TSegment> CutSegments(const TInputs& AInputs, const std::vector<TResolvedKey>& AResolved,
                                  int ACapacity)
{
  std::vector<TSegment> segments{{0, {}}};
  size_t lastIdle = 0;
  int depth = 0;
  for (size_t i = 0; i < AInputs.size(); ++i) {
    if (depth == 0) lastIdle = i;
    const TInputRecord& r = AInputs[i];
    if (r.Type == TInputRecord::itKeyboard && !ModifierOfVirtualKey(r.Vk))
      depth = std::max(0, depth + (r.KeyUp() ? -1 : 1));
    const uint32_t missing = AResolved[i].Missing;
    if (!missing) continue;
    std::set<uint32_t>& current = segments.back().Missing;
    if (current.count(missing)) continue;
    if (int(current.size()) >= ACapacity && lastIdle > segments.back().Begin) {
      std::set<uint32_t> carried;
      for (size_t j = lastIdle; j <= i; ++j)
        if (AResolved[j].Missing) carried.insert(AResolved[j].Missing);
      segments.push_back({lastIdle, carried});
    } else
      current.insert(missing);
  }
  return segments;
}

void PlayMouse(TX11InjectionState& AState, const TInputRecord& ARecord)
{
  if (ARecord.Flags & TInputRecord::MOUSEEVENTF_LEFTDOWN) AState.Button(1, true);
  if (ARecord.Flags & TInputRecord::MOUSEEVENTF_LEFTUP) AState.Button(1, false);
  if (ARecord.Flags & TInputRecord::MOUSEEVENTF_RIGHTDOWN) AState.Button(3, true);
  if (ARecord.Flags & TInputRecord::MOUSEEVENTF_RIGHTUP) AState.Button(3, false);
}

} // namespace

TX11Platform::TX11Platform() : TX11Platform(std::make_shared<TX11Connection>()) {}

TX11Platform::TX11Platform(std::shared_ptr<TX11Connection> AConnection)
    : F(std::make_unique<TImpl>(*this, std::move(AConnection)))
{
}

TX11Platform::~TX11Platform() = default;

bool TX11Platform::Available()
{
  TX11DispatchLater later(F->Connection);
  return F->Connection.Alive() && F->HaveXTest && F->Keymap.Refresh();
}

TX11Connection* TX11Platform::Connection()
{
  return &F->Connection;
}

int TX11Platform::SpareKeyCount()
{
  TX11DispatchLater later(F->Connection);
  return F->Ready() ? F->Keymap.SpareKeyCount() : 0;
}

void TX11Platform::ReleaseSpareKeys()
{
  TX11DispatchLater later(F->Connection);
  F->ReleaseSpare();
}

bool TX11Platform::SendInput(const TInputs& AInputs)
{
  TX11DispatchLater later(F->Connection);
  if (AInputs.empty()) return true;
  // The state query first: a keymap change made before typing began is seen by its reply.
  if (F->TargetLost || !F->Connection.Alive() || !F->HaveXTest || !F->WaitModifiersReleased() || !F->Ready())
    return false;
  F->UnbindTimer.stop();
  const bool ok = F->Inject(AInputs) && F->Connection.Alive();
  F->ScheduleUnbind();
  return ok;
}

namespace {

// Holds the server while a batch of events is checked and played, so the focus cannot move
// between the check and the keys. Nothing waits for another client while it is held.
class TServerGrab
{
public:
  explicit TServerGrab(Display* ADpy) : FDpy(ADpy) {}
  ~TServerGrab() { Release(); }
  void Take()
  {
    if (!FHeld) XGrabServer(FDpy);
    FHeld = true;
  }
  void Release()
  {
    if (FHeld) XUngrabServer(FDpy);
    FHeld = false;
  }

private:
  Display* FDpy;
  bool FHeld = false;
};

bool StartsPress(const TInputRecord& ARecord)
{
  return ARecord.Type == TInputRecord::itMouse || !ARecord.KeyUp();
}

} // namespace

bool TX11Platform::TImpl::Inject(const TInputs& AInputs)
{
  TX11InjectionState state(Connection, Keymap);
  // Released before the state lets go of its keys, which then reach whatever has the focus.
  TServerGrab grab(Dpy());
  const std::vector<TResolvedKey> resolved = ResolveKeys(Keymap, AInputs, state.Group());
  const std::vector<TSegment> segments = CutSegments(AInputs, resolved, Keymap.Capacity());
  const Window target = PingTarget(Target ? Target : Foreground());
  uint8_t wanted = 0; // the modifiers the records hold down
  bool ok = true;
  int pressesSinceCheck = KeysPerCheck;
  // Checked where no key of the records is down, so a stop leaves none to a later batch.
  auto checkTarget = [&] {
    pressesSinceCheck = 0;
    if (!Target) return true;
    grab.Release();
    if (Owner.BeforeTargetCheck) {
      XFlush(Dpy());
      Owner.BeforeTargetCheck();
    }
    grab.Take();
    return FocusInTarget();
  };
  // A character that cannot be typed fails the call but not the rest of the text.
  for (size_t s = 0; s < segments.size() && Connection.Alive(); ++s) {
    const size_t end = s + 1 < segments.size() ? segments[s + 1].Begin : AInputs.size();
    if (!segments[s].Missing.empty()) {
      grab.Release(); // binding waits for the client
      if (!BindSegment(state, segments[s].Missing, target, wanted)) ok = false;
      pressesSinceCheck = KeysPerCheck;
    }
    for (size_t i = segments[s].Begin; i < end; ++i) {
      if (StartsPress(AInputs[i]) && state.Idle() && pressesSinceCheck >= KeysPerCheck && !checkTarget())
        return false;
      if (StartsPress(AInputs[i])) ++pressesSinceCheck;
      if (!PlayRecord(state, AInputs[i], resolved[i], wanted)) ok = false;
    }
    if (!Connection.Alive()) ok = false;
  }
  grab.Release();
  XFlush(Dpy());
  return ok;
}

bool TX11Platform::TImpl::BindSegment(TX11InjectionState& AState, const std::set<uint32_t>& AMissing,
                                      Window ATarget, uint8_t AWanted)
{
  // Keys change only while no modifier of ours is down.
  AState.SetMods(0);
  const bool ok = EnsureBound(AMissing, ATarget);
  if (!ok) qWarning("Could not bind spare keys for characters the keyboard layout lacks.");
  AState.SetMods(AWanted);
  return ok;
}

bool TX11Platform::TImpl::PlayRecord(TX11InjectionState& AState, const TInputRecord& ARecord,
                                     const TResolvedKey& AResolved, uint8_t& AWanted)
{
  const TInputRecord& r = ARecord;
  if (r.Type == TInputRecord::itMouse) {
    PlayMouse(AState, r);
    return true;
  }
  const std::pair<bool, char32_t> id{r.IsText, r.IsText ? r.Scan : char32_t(r.Vk)};
  if (const uint8_t mod = r.IsText ? 0 : ModifierOfVirtualKey(r.Vk)) {
    AWanted = r.KeyUp() ? uint8_t(AWanted & ~mod) : uint8_t(AWanted | mod);
    AState.SetMods(AWanted);
    return true;
  }
  if (r.KeyUp()) {
    AState.KeyUp(id);
    return true;
  }
  TX11Key key = AResolved.Key;
  if (!key.Valid() && AResolved.Missing) {
    key = Keymap.Bound(AResolved.Missing);
    BoundUsed = BoundUsed || key.Valid();
  }
  if (!key.Valid()) return false;
  // A character's level decides Shift and the third level; Ctrl and Alt come from the records.
  const uint8_t mods = r.IsText
                           ? uint8_t(key.Mods | (AWanted & (TX11Keymap::ModControl | TX11Keymap::ModAlt)))
                           : uint8_t(key.Mods | AWanted);
  AState.KeyDown(id, key, mods);
  return true;
}

TKeyScan TX11Platform::KeyScan(char32_t AChar)
{
  TX11DispatchLater later(F->Connection);
  TKeyScan scan;
  if (!F->Ready()) return scan;
  TX11Key key = F->Keymap.FindChar(AChar, F->Keymap.Group());
  if (!key.Valid()) return scan;
  scan.Found = true;
  scan.VirtualKey = key.Keycode;
  scan.Shift = key.Mods & TX11Keymap::ModShift;
  scan.Alt = F->Keymap.Level3Mask() && (key.Mods & F->Keymap.Level3Mask());
  return scan;
}

bool TX11Platform::GetCursorPos(QPoint& APos)
{
  TX11DispatchLater later(F->Connection);
  if (!F->Connection.Alive()) return false;
  Window root, child;
  int rx, ry, x, y;
  unsigned mask;
  if (!XQueryPointer(F->Dpy(), F->Connection.Root(), &root, &child, &rx, &ry, &x, &y, &mask)) return false;
  APos = QPoint(rx, ry);
  return F->Connection.Alive();
}

bool TX11Platform::SetCursorPos(const QPoint& APos)
{
  TX11DispatchLater later(F->Connection);
  if (!F->Connection.Alive() || !F->HaveXTest) return false;
  TX11ErrorTrap trap(F->Connection);
  XTestFakeMotionEvent(F->Dpy(), -1, APos.x(), APos.y(), 0);
  return !trap.Failed();
}

bool TX11Platform::SwappedButtons()
{
  TX11DispatchLater later(F->Connection);
  if (!F->Connection.Alive()) return false;
  unsigned char map[8] = {};
  int n = XGetPointerMapping(F->Dpy(), map, 8);
  return n >= 3 && map[0] == 3;
}

TWindowHandle TX11Platform::ForegroundWindow()
{
  TX11DispatchLater later(F->Connection);
  return F->Connection.Alive() ? F->Foreground() : 0;
}

bool TX11Platform::IsWindowAlive(TWindowHandle AWindow)
{
  TX11DispatchLater later(F->Connection);
  if (!AWindow || !F->Connection.Alive()) return false;
  TX11ErrorTrap trap(F->Connection);
  XWindowAttributes attrs;
  XGetWindowAttributes(F->Dpy(), Window(AWindow), &attrs);
  return !trap.Failed();
}

bool TX11Platform::ForegroundCaretRect(QRect& ARect)
{
  TX11DispatchLater later(F->Connection);
  ARect = QRect();
  if (!F->Connection.Alive()) return false;
  const Window w = F->Foreground();
  QRect window;
  uint32_t pid = 0;
  if (!w || !F->WindowRect(w, window) || !(pid = F->WindowPid(w))) return false;
  // The caret must lie on the screen too, not only inside a window that reaches beyond it.
  return TAtspiCaret::CaretRect(pid, window.intersected(F->RootRect()), ARect, CaretBudgetMs);
}

bool TX11Platform::ForegroundWindowRect(QRect& ARect)
{
  TX11DispatchLater later(F->Connection);
  ARect = QRect();
  const Window w = F->Connection.Alive() ? F->Foreground() : 0;
  return w && F->WindowRect(w, ARect);
}

bool TX11Platform::SetAccessibilityEnabled(bool AEnabled)
{
  return TAtspiCaret::SetAccessibilityEnabled(AEnabled);
}

TWindowHandle TX11Platform::FocusWindow()
{
  TX11DispatchLater later(F->Connection);
  return F->Connection.Alive() ? F->Focus() : 0;
}

void TX11Platform::SetInputTarget(TWindowHandle AWindow)
{
  F->Target = Window(AWindow);
  F->TargetFocus = 0;
  F->TargetLost = false;
}

bool TX11Platform::InputTargetHasFocus()
{
  TX11DispatchLater later(F->Connection);
  return F->FocusInTarget();
}

bool TX11Platform::SendChar(TWindowHandle AWindow, char32_t AChar)
{
  TX11DispatchLater later(F->Connection);
  if (!AWindow || !F->Ready() || !F->FocusInTarget()) return false;
  F->UnbindTimer.stop();
  const int current = F->Keymap.Group();
  TX11Key key = F->Keymap.FindChar(AChar, current);
  if (!key.Valid()) {
    uint32_t sym = TX11Keymap::KeysymOfChar(AChar);
    if (!sym || !F->EnsureBound({sym}, F->PingTarget(Window(AWindow)))) return false;
    key = F->Keymap.Bound(sym);
    F->BoundUsed = true;
  }
  int group = key.Group >= 0 ? key.Group : current;
  XEvent e{};
  XKeyEvent& k = e.xkey;
  k.display = F->Dpy();
  k.window = Window(AWindow);
  k.root = F->Connection.Root();
  k.subwindow = None;
  k.time = CurrentTime;
  k.x = k.y = k.x_root = k.y_root = 1;
  k.state = XkbBuildCoreState(key.Mods, group);
  k.keycode = key.Keycode;
  k.same_screen = True;
  bool ok = false;
  TServerGrab grab(F->Dpy());
  if (F->Target) grab.Take();
  if (F->FocusInTarget()) {
    TX11ErrorTrap trap(F->Connection);
    k.type = KeyPress;
    XSendEvent(F->Dpy(), Window(AWindow), True, KeyPressMask, &e);
    k.type = KeyRelease;
    XSendEvent(F->Dpy(), Window(AWindow), True, KeyReleaseMask, &e);
    ok = !trap.Failed();
  }
  grab.Release();
  F->ScheduleUnbind();
  return ok;
}

} // namespace Keyquill
