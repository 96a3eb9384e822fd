#include "X11HotKeys.h"

#include "X11Connection.h"
#include "X11Keymap.h"

#include <QChar>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <set>
#include <vector>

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

// Where a key of the US layout sits, by its XKB key name (names are the same whatever keycodes
// the server uses); nullptr for keysyms that layout has on no key of its own.
const char* UsKeyName(uint32_t AKeysym)
{
  static const char* const Letters[26] = {
      "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08", "AC09", "AB07",
      "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
  static const char* const Digits[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                         "AE05", "AE06", "AE07", "AE08", "AE09"};
  if (AKeysym >= XK_a && AKeysym <= XK_z) return Letters[AKeysym - XK_a];
  if (AKeysym >= XK_0 && AKeysym <= XK_9) return Digits[AKeysym - XK_0];
  switch (AKeysym) {
  case XK_grave:
    return "TLDE";
  case XK_minus:
    return "AE11";
  case XK_equal:
    return "AE12";
  case XK_bracketleft:
    return "AD11";
  case XK_bracketright:
    return "AD12";
  case XK_backslash:
    return "BKSL";
  case XK_semicolon:
    return "AC10";
  case XK_apostrophe:
    return "AC11";
  case XK_comma:
    return "AB08";
  case XK_period:
    return "AB09";
  case XK_slash:
    return "AB10";
  default:
    return nullptr;
  }
}

// The group a key types in when the keyboard is in AGroup; -1 for a key without symbols.
int KeyGroup(XkbDescPtr ADesc, int AKeycode, int AGroup)
{
  const int n = XkbKeyNumGroups(ADesc, AKeycode);
  if (n == 0) return -1;
  if (AGroup < n) return AGroup;
  const unsigned char info = XkbKeyGroupInfo(ADesc, AKeycode);
  switch (XkbOutOfRangeGroupAction(info)) {
  case XkbClampIntoRange:
    return n - 1;
  case XkbRedirectIntoRange:
    return XkbOutOfRangeGroupNumber(info) < n ? XkbOutOfRangeGroupNumber(info) : 0;
  default:
    return AGroup % n;
  }
}

// Every combination of the lock modifiers, none first.
std::vector<unsigned> LockVariants(unsigned ALocks)
{
  std::vector<unsigned> variants;
  unsigned subset = 0;
  do {
    variants.push_back(subset);
    subset = (subset - ALocks) & ALocks;
  } while (subset != 0);
  return variants;
}

} // namespace

// What resolving the hotkeys needs of the keyboard, read once for all of them.
struct TX11HotKeys::TKeymap
{
  XkbDescPtr Desc = nullptr;
  int Group = 0;
  int Groups = 0;
  unsigned Locks = LockMask;
  std::set<uint8_t> Typing; // keys bound for typing just now: no keys of the keyboard

  explicit TKeymap(TX11Connection& AConnection)
  {
    if (!AConnection.Alive()) return;
    Display* dpy = AConnection.Display();
    TX11ErrorTrap trap(AConnection);
    Desc = XkbGetMap(dpy, XkbKeySymsMask | XkbKeyActionsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!Desc) return;
    XkbGetNames(dpy, XkbKeyNamesMask, Desc);
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) Group = state.group;
    Typing = TX11Keymap::KeysBoundForTyping(AConnection);
    // Lock-like modifiers: Caps Lock, those of Num Lock and Scroll Lock wherever they are
    // mapped, and any other a key locks; never one a hotkey can hold.
    for (int kc = Desc->min_key_code; kc <= Desc->max_key_code; ++kc) {
      Groups = std::max(Groups, int(XkbKeyNumGroups(Desc, kc)));
      const unsigned modmap = Desc->map->modmap[kc];
      const KeySym* syms = XkbKeySymsPtr(Desc, kc);
      for (int i = 0; i < XkbKeyNumSyms(Desc, kc); ++i)
        if (syms[i] == XK_Num_Lock || syms[i] == XK_Scroll_Lock) Locks |= modmap;
      if (!XkbKeyHasActions(Desc, kc)) continue;
      const XkbAction* actions = XkbKeyActionsPtr(Desc, kc);
      for (int i = 0; i < XkbKeyNumActions(Desc, kc); ++i)
        if (actions[i].type == XkbSA_LockMods)
          Locks |= (actions[i].mods.flags & XkbSA_UseModMapMods) ? modmap : actions[i].mods.mask;
    }
    const unsigned alt = XkbKeysymToModifiers(dpy, XK_Alt_L);
    Locks &= ~(ShiftMask | ControlMask | (alt ? alt : Mod1Mask));
  }
  ~TKeymap()
  {
    if (Desc) XkbFreeKeyboard(Desc, 0, True);
  }
  TKeymap(const TKeymap&) = delete;
  TKeymap& operator=(const TKeymap&) = delete;

  // The key that types AKeysym in the current group, else in the first group that has it: what
  // the user's layout calls that key. A keymap without it at all (a layout without Latin
  // letters) takes the key at its place on the US layout, as desktop shortcuts do.
  unsigned KeycodeOf(uint32_t AKeysym) const
  {
    if (!Desc) return 0;
    if (unsigned kc = Find(AKeysym, Group)) return kc;
    for (int g = 0; g < Groups; ++g)
      if (unsigned kc = g == Group ? 0 : Find(AKeysym, g)) return kc;
    const char* name = UsKeyName(AKeysym);
    if (!name || !Desc->names || !Desc->names->keys) return 0;
    for (int kc = Desc->min_key_code; kc <= Desc->max_key_code; ++kc)
      if (!Typing.count(uint8_t(kc)) && std::strncmp(Desc->names->keys[kc].name, name, XkbKeyNameLength) == 0)
        return unsigned(kc);
    return 0;
  }

private:
  // The lowest level first, then the lowest keycode.
  unsigned Find(uint32_t AKeysym, int AGroup) const
  {
    for (int level = 0, found = 1; found; ++level) {
      found = 0;
      for (int kc = Desc->min_key_code; kc <= Desc->max_key_code; ++kc) {
        const int g = KeyGroup(Desc, kc, AGroup);
        if (g < 0 || level >= XkbKeyGroupsWidth(Desc, kc) || Typing.count(uint8_t(kc))) continue;
        found = 1;
        if (XkbKeySymEntry(Desc, kc, level, g) == AKeysym) return unsigned(kc);
      }
    }
    return 0;
  }
};

TX11HotKeys::TX11HotKeys() : TX11HotKeys(std::make_shared<TX11Connection>()) {}

TX11HotKeys::TX11HotKeys(std::shared_ptr<TX11Connection> AConnection) : FConnection(std::move(AConnection))
{
  if (!FConnection->Alive()) return;
  Display* dpy = FConnection->Display();
  int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(dpy, &opcode, &FXkbEventBase, &error, &major, &minor)) {
    const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, mask, mask);
    // A hotkey goes to the key the current group gives its character.
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) FGroup = state.group;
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

bool TX11HotKeys::Resolve(const THotKey& AHotKey, const TKeymap& AKeymap, TGrab& AGrab)
{
  AGrab.HotKey = AHotKey;
  AGrab.Keycode = AGrab.Modifiers = 0;
  AGrab.Locks = AKeymap.Locks;
  const uint32_t keysym = KeysymOfKey(AHotKey.Key);
  if (keysym == NoSymbol || !FConnection->Alive()) return false;
  Display* dpy = FConnection->Display();
  AGrab.Keycode = AKeymap.KeycodeOf(keysym);
  if (AHotKey.Modifiers & THotKey::MOD_SHIFT) AGrab.Modifiers |= ShiftMask;
  if (AHotKey.Modifiers & THotKey::MOD_CONTROL) AGrab.Modifiers |= ControlMask;
  if (AHotKey.Modifiers & THotKey::MOD_ALT) {
    const unsigned alt = XkbKeysymToModifiers(dpy, XK_Alt_L);
    AGrab.Modifiers |= alt ? alt : Mod1Mask;
  }
  return AGrab.Keycode != 0;
}

bool TX11HotKeys::Grab(TGrab& AGrab)
{
  if (!FConnection->Alive() || AGrab.Keycode == 0) return false;
  Display* dpy = FConnection->Display();
  bool ok = true;
  for (unsigned variant : LockVariants(AGrab.Locks)) {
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
  TX11ErrorTrap trap(*FConnection);
  for (unsigned variant : LockVariants(AGrab.Locks))
    XUngrabKey(dpy, int(AGrab.Keycode), AGrab.Modifiers | variant, FConnection->Root());
}

bool TX11HotKeys::RegisterHotKey(int AId, const THotKey& AHotKey)
{
  UnregisterHotKey(AId);
  if (AHotKey.IsEmpty() || !FConnection->Alive()) return false;
  for (const auto& [id, grab] : FGrabs)
    if (grab.HotKey == AHotKey) return false;
  TGrab grab;
  if (!Resolve(AHotKey, TKeymap(*FConnection), grab) || !Grab(grab)) return false;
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
  if (FGrabs.empty()) return;
  const TKeymap keymap(*FConnection);
  FGroup = keymap.Group;
  for (auto& [id, grab] : FGrabs) {
    TGrab now;
    Resolve(grab.HotKey, keymap, now);
    if (now.Keycode == grab.Keycode && now.Modifiers == grab.Modifiers && now.Locks == grab.Locks) continue;
    Ungrab(grab);
    grab = now;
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
    if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
      KeymapChanged();
    else if (xkb.any.xkb_type == XkbStateNotify && xkb.state.group != FGroup) {
      FGroup = xkb.state.group;
      KeymapChanged();
    }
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
