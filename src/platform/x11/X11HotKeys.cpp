#include "X11HotKeys.h"

#include "X11Connection.h"

#include <QChar>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace Keyquill {

namespace {

uint32_t KeysymOfKey(int AKey)
{
  switch (AKey) {
  case Qt::Key_Escape:
    return XK_Escape;
  case Qt::Key_Tab:
    return XK_Tab;
  case Qt::Key_Backtab:
    return XK_ISO_Left_Tab;
  case Qt::Key_Backspace:
    return XK_BackSpace;
  case Qt::Key_Return:
    return XK_Return;
  case Qt::Key_Enter:
    return XK_KP_Enter;
  case Qt::Key_Insert:
    return XK_Insert;
  case Qt::Key_Delete:
    return XK_Delete;
  case Qt::Key_Pause:
    return XK_Pause;
  case Qt::Key_Print:
    return XK_Print;
  case Qt::Key_SysReq:
    return XK_Sys_Req;
  case Qt::Key_Clear:
    return XK_Clear;
  case Qt::Key_Home:
    return XK_Home;
  case Qt::Key_End:
    return XK_End;
  case Qt::Key_Left:
    return XK_Left;
  case Qt::Key_Up:
    return XK_Up;
  case Qt::Key_Right:
    return XK_Right;
  case Qt::Key_Down:
    return XK_Down;
  case Qt::Key_PageUp:
    return XK_Prior;
  case Qt::Key_PageDown:
    return XK_Next;
  case Qt::Key_Menu:
    return XK_Menu;
  case Qt::Key_Help:
    return XK_Help;
  default:
    break;
  }
  if (AKey >= Qt::Key_F1 && AKey <= Qt::Key_F35) return XK_F1 + uint32_t(AKey - Qt::Key_F1);
  // Character keys are named by their upper-case character; the key's first level has the lower.
  if (AKey > 0 && AKey < 0x01000000) return xkb_utf32_to_keysym(char32_t(QChar::toLower(char32_t(AKey))));
  return NoSymbol;
}

constexpr unsigned RelevantMask = ShiftMask | ControlMask;

} // namespace

TX11HotKeys::TX11HotKeys() : TX11HotKeys(std::make_shared<TX11Connection>()) {}

TX11HotKeys::TX11HotKeys(std::shared_ptr<TX11Connection> AConnection) : FConnection(std::move(AConnection))
{
  if (!FConnection->Alive()) return;
  Display* dpy = FConnection->Display();
  int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy, &opcode, &FXkbEventBase, &error, &major, &minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, mask, mask);
  } else {
    FXkbEventBase = -1;
  }
  FFilterId = FConnection->AddEventFilter([this](XEvent& AEvent) { return HandleEvent(AEvent); });
}

TX11HotKeys::~TX11HotKeys()
{
  for (auto& [id, grab] : FGrabs)
    Ungrab(grab);
  if (FConnection->Alive()) XFlush(FConnection->Display());
  if (FFilterId) FConnection->RemoveEventFilter(FFilterId);
}

bool TX11HotKeys::Resolve(const THotKey& AHotKey, unsigned& AKeycode, unsigned& AModifiers)
{
  AKeycode = 0;
  AModifiers = 0;
  const uint32_t keysym = KeysymOfKey(AHotKey.Key);
  if (keysym == NoSymbol || !FConnection->Alive()) return false;
  Display* dpy = FConnection->Display();
  AKeycode = XKeysymToKeycode(dpy, keysym);
  if (AHotKey.Modifiers & THotKey::MOD_SHIFT) AModifiers |= ShiftMask;
  if (AHotKey.Modifiers & THotKey::MOD_CONTROL) AModifiers |= ControlMask;
  if (AHotKey.Modifiers & THotKey::MOD_ALT) {
    const unsigned alt = XkbKeysymToModifiers(dpy, XK_Alt_L);
    AModifiers |= alt ? alt : Mod1Mask;
  }
  return AKeycode != 0;
}

bool TX11HotKeys::Grab(TGrab& AGrab)
{
  if (!FConnection->Alive() || AGrab.Keycode == 0) return false;
  Display* dpy = FConnection->Display();
  const unsigned numLock = XkbKeysymToModifiers(dpy, XK_Num_Lock);
  const unsigned variants[] = {0, LockMask, numLock, LockMask | numLock};
  bool ok = true;
  for (unsigned variant : variants) {
    if (variant == numLock && numLock == 0) continue;
    // One trap per grab: a key that another client holds fails with BadAccess.
    TX11ErrorTrap trap(*FConnection);
    XGrabKey(dpy, int(AGrab.Keycode), AGrab.Modifiers | variant, FConnection->Root(), False, GrabModeAsync,
             GrabModeAsync);
    if (trap.Failed()) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    qWarning("The hotkey %s is held by another application.", qPrintable(HotKeyToText(AGrab.HotKey)));
    Ungrab(AGrab);
  }
  return ok;
}

void TX11HotKeys::Ungrab(const TGrab& AGrab)
{
  if (!FConnection->Alive() || AGrab.Keycode == 0) return;
  Display* dpy = FConnection->Display();
  const unsigned numLock = XkbKeysymToModifiers(dpy, XK_Num_Lock);
  const unsigned variants[] = {0, LockMask, numLock, LockMask | numLock};
  TX11ErrorTrap trap(*FConnection);
  for (unsigned variant : variants)
    XUngrabKey(dpy, int(AGrab.Keycode), AGrab.Modifiers | variant, FConnection->Root());
}

bool TX11HotKeys::RegisterHotKey(int AId, const THotKey& AHotKey)
{
  UnregisterHotKey(AId);
  if (AHotKey.IsEmpty() || !FConnection->Alive()) return false;
  for (const auto& [id, grab] : FGrabs)
    if (grab.HotKey == AHotKey) return false;
  TGrab grab;
  grab.HotKey = AHotKey;
  if (!Resolve(AHotKey, grab.Keycode, grab.Modifiers) || !Grab(grab)) return false;
  FGrabs[AId] = grab;
  return true;
}

bool TX11HotKeys::UnregisterHotKey(int AId)
{
  auto it = FGrabs.find(AId);
  if (it == FGrabs.end()) return false;
  Ungrab(it->second);
  FGrabs.erase(it);
  return true;
}

void TX11HotKeys::KeymapChanged()
{
  for (auto& [id, grab] : FGrabs) {
    unsigned keycode, modifiers;
    Resolve(grab.HotKey, keycode, modifiers);
    if (keycode == grab.Keycode && modifiers == grab.Modifiers) continue;
    Ungrab(grab);
    grab.Keycode = keycode;
    grab.Modifiers = modifiers;
    // A key the new layout lacks, or one another client took meanwhile, stays registered but
    // silent until a later keymap has it again.
    if (!Grab(grab)) grab.Keycode = 0, grab.Modifiers = 0;
  }
}

bool TX11HotKeys::HandleEvent(XEvent& AEvent)
{
  if (AEvent.type == MappingNotify) {
    XRefreshKeyboardMapping(&AEvent.xmapping);
    if (AEvent.xmapping.request != MappingPointer) KeymapChanged();
    return false;
  }
  if (FXkbEventBase >= 0 && AEvent.type == FXkbEventBase) {
    auto& xkb = reinterpret_cast<XkbEvent&>(AEvent);
    if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
    if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) KeymapChanged();
    return false;
  }
  if (AEvent.type != KeyPress || AEvent.xkey.window != FConnection->Root()) return false;
  Display* dpy = FConnection->Display();
  const unsigned alt = XkbKeysymToModifiers(dpy, XK_Alt_L);
  const unsigned relevant = RelevantMask | (alt ? alt : Mod1Mask);
  for (const auto& [id, grab] : FGrabs)
    if (grab.Keycode && AEvent.xkey.keycode == grab.Keycode &&
        (AEvent.xkey.state & relevant) == grab.Modifiers) {
      const int pressed = id; // the handler may unregister it
      if (OnHotKey) OnHotKey(pressed);
      return true;
    }
  return false;
}

} // namespace Keyquill
