/*
 * Answers which key, group and modifiers type a character, from a snapshot of the server's keymap,
 * and writes characters the layout lacks into unmapped keys. Events mark the snapshot dirty or
 * update the current group; Refresh rebuilds the tables, so it has to run before lookups and
 * before Bind. Bind plans the keys from the spare keys and key types Refresh found, and WriteKeys
 * sends them; Unbind empties them again. The bindings are also recorded in a root window property,
 * which CleanLeftovers reads once, during Refresh, to undo those of runs that have ended.
 */
#include "X11Keymap.h"

#include "X11Connection.h"

#include <QString>
#include <QtGlobal>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>

namespace Keyquill {

namespace {

// The owner window's id follows in hex: window 0x2a00001 gives a name ending in _2a00001, which
// ForEachBindingRecord parses back.
constexpr const char* PropertyPrefix = "_KEYQUILL_SPARE_KEYS_";
constexpr unsigned FetchMask =
    XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbExplicitComponentsMask;

// Keypad keysyms stay out of the lookup tables, because what those keys type depends on Num Lock;
// a digit then resolves to another key or to a spare one.
bool IsKeypad(KeySym ASym)
{
  return ASym >= XK_KP_Space && ASym <= XK_KP_Equal;
}

// A dead key types nothing by itself but changes the next character, so it cannot serve as a key
// for a character.
bool IsDead(KeySym ASym)
{
  return ASym >= 0xfe50 && ASym <= 0xfe93;
}

// Orders keys by how little has to change to type with them: fewer modifiers first, then the lower
// group, then the lower keycode. Mods 0x81 has two bits and loses to Shift alone, 0x01, even in a
// lower group.
bool Better(const TX11Key& A, const TX11Key& B)
{
  int ma = std::popcount(unsigned(A.Mods)), mb = std::popcount(unsigned(B.Mods));
  if (ma != mb) return ma < mb;
  if (A.Group != B.Group) return A.Group < B.Group;
  return A.Keycode < B.Keycode;
}

// The lists are sorted by Better, so the first entry in the wanted group is the best one there.
// Without one, the best key of another group is returned and the caller has to switch to its
// group; an unknown character gives an invalid key.
template <class TMap, class TKey> TX11Key Pick(const TMap& AMap, const TKey& AKey, int AGroup)
{
  auto it = AMap.find(AKey);
  if (it == AMap.end() || it->second.empty()) return {};
  for (const TX11Key& k : it->second)
    if (k.Group == AGroup) return k;
  return it->second.front();
}

} // namespace

// Only subscribes to changes. FDirty starts out true, so the first Refresh fetches the keymap;
// when the connection is dead or XKB is absent, FHaveXkb stays false and Refresh keeps returning
// false.
TX11Keymap::TX11Keymap(TX11Connection& AConnection) : FConnection(AConnection)
{
  if (!FConnection.Alive()) return;
  Display* dpy = FConnection.Display();
  int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
  FHaveXkb = XkbQueryExtension(dpy, &opcode, &FXkbEventBase, &error, &major, &minor);
  if (!FHaveXkb) {
    qWarning("The X server has no XKB extension: typing into other applications is not available.");
    return;
  }
  FindXTestDevice();
  unsigned mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
  XkbSelectEvents(dpy, XkbUseCoreKbd, mask, mask);
  // The XTest keyboard can have a keymap of its own, whose changes the core keyboard's selection
  // need not report.
  if (FXTestDevice != XkbUseCoreKbd) XkbSelectEvents(dpy, FXTestDevice, mask, mask);
  // The effective group is followed through state events, so lookups need no round trip.
  XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  XkbStateRec st{};
  // State events tell only of later changes, so the starting group is asked for once, after they
  // are selected, and no change can slip in between.
  if (XkbGetState(dpy, XkbUseCoreKbd, &st) == Success) FGroup = st.group;
  FFilterId = FConnection.AddEventFilter([this](XEvent& AEvent) {
    Observe(AEvent);
    return false;
  });
}

// Sends no request and calls no handler, which lets Refresh run it on events that are still
// waiting in the queue.
void TX11Keymap::Observe(const XEvent& AEvent)
{
  if (AEvent.type == MappingNotify)
    FDirty = true;
  else if (AEvent.type == FXkbEventBase + XkbEventCode) {
    // All XKB events share one X event type; xkb_type tells them apart.
    auto& xkb = reinterpret_cast<const XkbEvent&>(AEvent);
    if (xkb.any.xkb_type == XkbStateNotify)
      FGroup = xkb.state.group;
    else if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
      FDirty = true;
  }
}

// The owner window goes last: while it exists, CleanLeftovers in another run takes the bindings
// for live ones and leaves them alone.
TX11Keymap::~TX11Keymap()
{
  if (FConnection.Alive() && HasBindings()) Unbind();
  if (FFilterId) FConnection.RemoveEventFilter(FFilterId);
  if (FConnection.Alive() && FOwnerWindow) XDestroyWindow(FConnection.Display(), FOwnerWindow);
}

// Picks the slave keyboard with XTEST in its name, the last one if several match. The core
// keyboard stays in place when XInput 2 is not available or nothing matches.
void TX11Keymap::FindXTestDevice()
{
  FXTestDevice = XkbUseCoreKbd;
  Display* dpy = FConnection.Display();
  int opcode, event, error;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return;
  int major = 2, minor = 0;
  TX11ErrorTrap trap(FConnection);
  // A client has to announce its XInput 2 version before it makes other XInput 2 requests.
  if (XIQueryVersion(dpy, &major, &minor) != Success) return;
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &count);
  for (int i = 0; i < count; ++i)
    if (info[i].use == XISlaveKeyboard && QString::fromUtf8(info[i].name).contains(QLatin1String("XTEST")))
      FXTestDevice = info[i].deviceid;
  if (info) XIFreeDeviceInfo(info);
}

// The caller owns the description and frees it with XkbFreeKeyboard. Null means a dead connection,
// no XKB or a failed request.
_XkbDesc* TX11Keymap::Fetch(int ADevice) const
{
  if (!FConnection.Alive() || !FHaveXkb) return nullptr;
  TX11ErrorTrap trap(FConnection);
  XkbDescPtr desc = XkbGetMap(FConnection.Display(), FetchMask, ADevice);
  // XkbGetMap brings no names, and TypeInfo finds key types by name.
  if (desc && XkbGetNames(FConnection.Display(), XkbKeyTypeNamesMask, desc) != Success) {
    XkbFreeKeyboard(desc, 0, True);
    return nullptr;
  }
  if (trap.Failed()) {
    if (desc) XkbFreeKeyboard(desc, 0, True);
    return nullptr;
  }
  return desc;
}

// Finds the modifiers that select a level, counted from 0, of one key. False means the level
// cannot be reached with Shift and the third-level modifier, so that the key is not offered for
// it. Refresh has to set FLevel3Mask before calling this.
bool TX11Keymap::LevelMods(_XkbDesc* ADesc, int AKeycode, int AGroup, int ALevel, uint8_t& AMods) const
{
  XkbKeyTypePtr type = XkbKeyKeyType(ADesc, AKeycode, AGroup);
  // Modifier combinations absent from a type's map select the first level, so only an active entry
  // for no modifiers can get in the way.
  if (ALevel == 0) {
    // Level 1 unless the type maps "no modifiers" elsewhere.
    for (int i = 0; i < type->map_count; ++i)
      if (type->map[i].active && type->map[i].mods.mask == 0 && type->map[i].level != 0) return false;
    AMods = 0;
    return true;
  }
  // With a third-level mask of 0x80, an entry for 0x81 qualifies, while one that includes Control,
  // 0x04, is skipped. Among those that qualify, the one with the fewest modifiers wins.
  const uint8_t pressable = ModShift | FLevel3Mask;
  int best = -1;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& m = type->map[i];
    if (!m.active || m.level != ALevel || m.mods.mask == 0 || (m.mods.mask & ~pressable)) continue;
    if (best < 0 || std::popcount(unsigned(m.mods.mask)) < std::popcount(unsigned(type->map[best].mods.mask)))
      best = i;
  }
  if (best < 0) return false;
  AMods = uint8_t(type->map[best].mods.mask);
  return true;
}

// Describes a key type that Bind can use, found by name or else by the fallback index, where -1
// means no fallback. Index stays -1 unless each level can be reached. A type that maps Shift, the
// third-level modifier 0x80 and both together to levels 1, 2 and 3 yields LevelMods 0, 1, 0x80 and
// 0x81.
TX11Keymap::TTypeInfo TX11Keymap::TypeInfo(_XkbDesc* ADesc, const char* AName, int AFallbackIndex) const
{
  TTypeInfo t;
  int index = -1;
  for (int i = 0; i < ADesc->map->num_types; ++i) {
    Atom name = ADesc->map->types[i].name;
    if (!name) continue;
    char* text = XGetAtomName(FConnection.Display(), name);
    bool match = text && qstrcmp(text, AName) == 0;
    if (text) XFree(text);
    if (match) {
      index = i;
      break;
    }
  }
  if (index < 0) index = AFallbackIndex;
  if (index < 0 || index >= ADesc->map->num_types) return t;
  XkbKeyTypePtr type = &ADesc->map->types[index];
  // LevelMods has room for four levels.
  if (type->num_levels > 4) return t;
  const uint8_t pressable = ModShift | FLevel3Mask;
  for (int level = 1; level < type->num_levels; ++level) {
    int best = -1;
    for (int i = 0; i < type->map_count; ++i) {
      const XkbKTMapEntryRec& m = type->map[i];
      if (m.active && m.level == level && m.mods.mask && !(m.mods.mask & ~pressable) &&
          (best < 0 ||
           std::popcount(unsigned(m.mods.mask)) < std::popcount(unsigned(type->map[best].mods.mask))))
        best = i;
    }
    // One unreachable level rules the type out, since Bind hands out levels by position and skips
    // none.
    if (best < 0) return t;
    t.LevelMods[level] = uint8_t(type->map[best].mods.mask);
  }
  t.Index = index;
  t.Levels = type->num_levels;
  return t;
}

// True means the tables match the last keymap fetched. When the main fetch fails, FDirty stays set
// and the next call tries again.
bool TX11Keymap::Refresh()
{
  if (!FConnection.Alive() || !FHaveXkb) return false;
  // Catching up on keymap changes must not run the handlers of the services sharing the
  // connection inside a lookup; they get the events from the event loop.
  FConnection.PeekPending([this](const XEvent& AEvent) { Observe(AEvent); });
  if (!FDirty) return true;
  XkbDescPtr desc = Fetch(FXTestDevice);
  if (!desc) return false;
  // Bindings go to the core keyboard (which passes them to every keyboard) unless the XTest
  // keyboard has a keymap of its own.
  FBindDevice = XkbUseCoreKbd;
  if (FXTestDevice != XkbUseCoreKbd) {
    if (XkbDescPtr core = Fetch(XkbUseCoreKbd)) {
      bool same = core->min_key_code == desc->min_key_code && core->max_key_code == desc->max_key_code;
      // The maps agree when each key has the same keysyms and the same type in its first group;
      // the loop stops at the first difference. If the core map cannot be fetched, bindings still
      // go to the core keyboard.
      for (int kc = desc->min_key_code; same && kc <= desc->max_key_code; ++kc) {
        int n = XkbKeyNumSyms(desc, kc);
        same = n == XkbKeyNumSyms(core, kc) &&
               desc->map->key_sym_map[kc].kt_index[0] == core->map->key_sym_map[kc].kt_index[0] &&
               std::equal(XkbKeySymsPtr(desc, kc), XkbKeySymsPtr(desc, kc) + n, XkbKeySymsPtr(core, kc));
      }
      XkbFreeKeyboard(core, 0, True);
      if (!same) FBindDevice = FXTestDevice;
    }
  }

  // Has to come before the loops below, which go by FBoundKeys to keep keys bound by us out of the
  // layout's tables.
  ForgetLostBindings(desc);
  FChars.clear();
  FKeysyms.clear();
  FModifierKeys.clear();
  FSpare.clear();
  FLevel3Mask = FNumLockMask = 0;
  // Modifiers get a pass of their own, because LevelMods in the next loop needs the final
  // FLevel3Mask.
  for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc) {
    if (XkbKeyNumSyms(desc, kc) == 0 || FBoundKeys.count(uint8_t(kc))) continue;
    KeySym first = XkbKeySym(desc, kc, 0);
    uint8_t mods = desc->map->modmap[kc];
    // A key stands for a modifier only when its first keysym and its modifier map agree. The
    // lowest such keycode is kept: with Shift on 50 and 62, ModShift maps to 50.
    auto note = [&](KeySym ASym, uint8_t AMask) {
      if (first == ASym && (mods & AMask) && !FModifierKeys.count(AMask)) FModifierKeys[AMask] = uint8_t(kc);
    };
    note(XK_Shift_L, ModShift);
    note(XK_Shift_R, ModShift);
    note(XK_Control_L, ModControl);
    note(XK_Control_R, ModControl);
    note(XK_Alt_L, ModAlt);
    note(XK_Alt_R, ModAlt);
    // Without such a key the mask stays 0, third-level characters count as unreachable, and they
    // are left to spare keys.
    if (first == XK_ISO_Level3_Shift && mods && !FLevel3Mask) {
      FLevel3Mask = mods;
      FModifierKeys[mods] = uint8_t(kc);
    }
    if (first == XK_Num_Lock && mods) FNumLockMask = mods;
  }
  for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc) {
    if (kc < 9 || kc > 255) continue;
    // Keys we have bound count as spare, so Bind can reuse them, and FindChar does not return them
    // as keys of the layout.
    if (FBoundKeys.count(uint8_t(kc)) || XkbKeyNumSyms(desc, kc) == 0) {
      FSpare.push_back(uint8_t(kc));
      continue;
    }
    for (int g = 0; g < XkbKeyNumGroups(desc, kc); ++g)
      for (int l = 0; l < XkbKeyGroupWidth(desc, kc, g); ++l) {
        KeySym sym = XkbKeySymEntry(desc, kc, l, g);
        uint8_t mods = 0;
        if (sym == NoSymbol || IsKeypad(sym) || IsDead(sym) || !LevelMods(desc, kc, g, l, mods)) continue;
        TX11Key key{uint8_t(kc), int8_t(g), mods};
        auto add = [&](auto& AList) {
          // Inserting before the first worse entry keeps the list sorted, which Pick relies on.
          auto pos =
              std::find_if(AList.begin(), AList.end(), [&](const TX11Key& k) { return Better(key, k); });
          AList.insert(pos, key);
        };
        add(FKeysyms[uint32_t(sym)]);
        // Keysyms with no character, such as the arrow keys, convert to 0 and can be found only
        // through FKeysyms.
        if (char32_t ch = xkb_keysym_to_utf32(uint32_t(sym))) add(FChars[ch]);
      }
  }
  // The two-level type is one of XKB's canonical types with a fixed index, so it has a fallback;
  // the four-level type has none and is of use only with a third-level key.
  FTwoLevel = TypeInfo(desc, "TWO_LEVEL", XkbTwoLevelIndex);
  FFourLevel = FLevel3Mask ? TypeInfo(desc, "FOUR_LEVEL", -1) : TTypeInfo{};
  // Capacity counts on exactly four levels per key, so a type of that name with another number is
  // dropped.
  if (FFourLevel.Levels != 4) FFourLevel = {};
  XkbFreeKeyboard(desc, 0, True);
  FDirty = false;
  // Runs here because cleaning needs FBindDevice. The flag is set first, so the nested Refresh
  // cannot clean again; that Refresh is needed when keys were emptied, to list them as spare.
  if (!FCleaned) {
    FCleaned = true;
    CleanLeftovers();
    if (FDirty) return Refresh();
  }
  return true;
}

// Another program may have loaded a new keymap (setxkbmap, a new keyboard): keys that no longer
// hold exactly what was bound lose their bindings, so the characters are bound again before use
// and the keys, spare again or real keys of the new keymap, are never written as ours.
void TX11Keymap::ForgetLostBindings(_XkbDesc* ADesc)
{
  if (FBoundKeys.empty()) return;
  for (auto it = FBoundKeys.begin(); it != FBoundKeys.end();) {
    const uint8_t kc = *it;
    const std::vector<uint32_t>& written = FWritten[kc];
    // Group count, type and number of keysyms are compared before the keysyms, so the loop below
    // stays within what the key holds.
    bool held = kc >= ADesc->min_key_code && kc <= ADesc->max_key_code && XkbKeyNumGroups(ADesc, kc) == 1 &&
                ADesc->map->key_sym_map[kc].kt_index[0] == FTypeForBinding &&
                XkbKeyNumSyms(ADesc, kc) == int(written.size());
    for (size_t i = 0; held && i < written.size(); ++i)
      held = XkbKeySymsPtr(ADesc, kc)[i] == written[i];
    if (held) {
      ++it;
      continue;
    }
    // A packed key carries up to four keysyms, and all of them go with it.
    std::erase_if(FBound, [kc](const auto& AEntry) { return AEntry.second.Keycode == kc; });
    FWritten.erase(kc);
    it = FBoundKeys.erase(it);
  }
  // With nothing left bound, the record would make KeysBoundForTyping report keys that may now be
  // real ones.
  if (FBoundKeys.empty() && FProperty) {
    TX11ErrorTrap trap(FConnection);
    XDeleteProperty(FConnection.Display(), FConnection.Root(), FProperty);
  }
}

TX11Key TX11Keymap::FindChar(char32_t AChar, int APreferredGroup) const
{
  // The Return keysym converts to a carriage return, so that is what FChars holds for the key.
  if (AChar == U'\n') AChar = U'\r';
  return Pick(FChars, AChar, APreferredGroup);
}

TX11Key TX11Keymap::FindKeysym(uint32_t AKeysym, int APreferredGroup) const
{
  return Pick(FKeysyms, AKeysym, APreferredGroup);
}

uint32_t TX11Keymap::KeysymOfChar(char32_t AChar)
{
  switch (AChar) {
  case U'\r':
  case U'\n':
    return XK_Return;
  case U'\t':
    return XK_Tab;
  case U'\b':
    return XK_BackSpace;
  case 0x1b:
    return XK_Escape;
  case 0x7f:
    return XK_Delete;
  default:
    break;
  }
  // A spare key gets the Unicode keysym: every toolkit reads those, while some ignore legacy
  // keysyms of characters their tables lack (GTK drops "permille" for U+2030). Latin-1 keysyms
  // are the code points themselves.
  if (AChar >= 0xd800 && AChar <= 0xdfff) return NoSymbol;
  // U+2030 becomes 0x01002030, while U+00E9 goes on to the call below and stays 0xe9.
  if (AChar >= 0x100 && AChar <= 0x10ffff) return 0x01000000 + uint32_t(AChar);
  return xkb_utf32_to_keysym(AChar);
}

uint8_t TX11Keymap::ModifierKey(uint8_t AMod) const
{
  auto it = FModifierKeys.find(AMod);
  return it == FModifierKeys.end() ? 0 : it->second;
}

// Ten spare keys hold 40 keysyms with a usable four-level type, 20 with only the two-level one,
// and none without either.
int TX11Keymap::Capacity() const
{
  int n = int(FSpare.size());
  if (FFourLevel.Index >= 0) return 4 * n;
  if (FTwoLevel.Index >= 0) return 2 * n;
  return 0;
}

TX11Key TX11Keymap::Bound(uint32_t AKeysym) const
{
  auto it = FBound.find(AKeysym);
  return it == FBound.end() ? TX11Key{} : it->second;
}

// The list replaces all current bindings, so keysyms to be kept must be in it again. An empty list
// changes nothing and succeeds; Unbind is the way to clear.
bool TX11Keymap::Bind(const std::vector<uint32_t>& AKeysyms)
{
  if (AKeysyms.empty()) return true;
  if (int(AKeysyms.size()) > Capacity() || FTwoLevel.Index < 0) return false;
  const int spare = int(FSpare.size()), count = int(AKeysyms.size());
  // Few characters get a key each, bound on both levels so that no Shift state can change
  // them; more are packed by level into keys of an explicit type.
  const TTypeInfo& type = count <= 2 * spare ? FTwoLevel : FFourLevel;
  // With ten spare keys, 8 keysyms take a key each, 15 go two to a key on 8 keys, and 30 go four
  // to a key, also on 8 keys.
  const int perKey = count <= spare ? 1 : type.Levels;
  std::map<uint8_t, std::vector<uint32_t>> keys;
  std::map<uint32_t, TX11Key> bound;
  for (int i = 0; i < count; ++i) {
    // At four per key, the keysym at index 9 lands on the third spare key (9 / 4 = 2), level 1 (9
    // % 4 = 1).
    uint8_t kc = FSpare[i / perKey];
    int level = i % perKey;
    auto& syms = keys[kc];
    syms.push_back(AKeysyms[i]);
    bound[AKeysyms[i]] = TX11Key{kc, -1, perKey == 1 ? uint8_t(0) : type.LevelMods[level]};
  }
  // A lone keysym is repeated on both levels. When 30 keysyms are packed by four, the eighth key
  // has only two, and its upper levels get NoSymbol.
  for (auto& [kc, syms] : keys)
    syms.resize(type.Levels, perKey == 1 ? syms.front() : NoSymbol);
  for (uint8_t kc : FBoundKeys)
    keys.try_emplace(kc); // keys no longer needed become empty
  // WriteKeys puts this type on the keys, and ForgetLostBindings later expects to find it there.
  FTypeForBinding = perKey == 1 ? FTwoLevel.Index : type.Index;
  // WriteKeys consults the old FBoundKeys to know which mapped keys it may overwrite, so the new
  // bindings are noted only after it succeeds.
  if (!WriteKeys(keys, true)) return false;
  FBound = std::move(bound);
  FBoundKeys.clear();
  FWritten.clear();
  for (auto& [kc, syms] : keys)
    if (!syms.empty()) {
      FBoundKeys.insert(kc);
      FWritten[kc] = syms;
    }
  return true;
}

bool TX11Keymap::Unbind()
{
  if (FBoundKeys.empty()) return true;
  std::map<uint8_t, std::vector<uint32_t>> keys;
  // An empty list tells WriteKeys to unmap the key.
  for (uint8_t kc : FBoundKeys)
    keys[kc];
  bool ok = WriteKeys(keys, false);
  // Forgotten even if the write failed; FDirty makes the next Refresh read what the keys really
  // hold.
  FBound.clear();
  FBoundKeys.clear();
  FWritten.clear();
  FDirty = true;
  return ok;
}

// Writes the given keys (empty: unmapped) in one request; the property on the root window names
// the bindings so that a later run can clean what a crashed one left.
bool TX11Keymap::WriteKeys(const std::map<uint8_t, std::vector<uint32_t>>& AKeys, bool ABinding)
{
  if (!FConnection.Alive() || AKeys.empty()) return false;
  Display* dpy = FConnection.Display();
  // A fresh copy, not the tables of the last Refresh: the keys are edited in it, and it shows
  // whether a key is still unmapped.
  XkbDescPtr desc = Fetch(FBindDevice);
  if (!desc) return false;
  // The window is not mapped and serves as a sign of life: the server destroys it when the
  // connection ends, and its id in the property name lets other runs check for it.
  if (!FOwnerWindow) {
    XSetWindowAttributes attrs{};
    FOwnerWindow =
        XCreateWindow(dpy, FConnection.Root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attrs);
    FProperty =
        XInternAtom(dpy, (PropertyPrefix + QString::number(FOwnerWindow, 16)).toLatin1().constData(), False);
  }
  // Pairs of keycode and first keysym. Xlib takes format 32 data as an array of long, even where
  // long has 64 bits.
  std::vector<long> record;
  int first = 255, last = 0;
  for (const auto& [kc, syms] : AKeys) {
    // Only keys that are unmapped, or still hold what this run bound, are touched.
    bool ours = FBoundKeys.count(kc) != 0;
    if (XkbKeyNumSyms(desc, kc) != 0 && !ours) continue;
    first = std::min<int>(first, kc);
    last = std::max<int>(last, kc);
    XkbSymMapPtr map = &desc->map->key_sym_map[kc];
    if (syms.empty()) {
      map->kt_index[0] = XkbOneLevelIndex;
      map->group_info = 0;
      map->width = 1;
      XkbResizeKeySyms(desc, kc, 0);
      desc->server->c_explicit[kc] = 0;
      continue;
    }
    // Resize before the new width is set: an unmapped key may share its offset with the next key.
    KeySym* out = XkbResizeKeySyms(desc, kc, int(syms.size()));
    if (!out) {
      XkbFreeKeyboard(desc, 0, True);
      return false;
    }
    map = &desc->map->key_sym_map[kc];
    map->kt_index[0] = uint8_t(FTypeForBinding);
    // A key with a single group types the same whatever group is active, hence Group -1 in Bind.
    map->group_info = XkbSetNumGroups(0, 1);
    map->width = uint8_t(syms.size());
    for (size_t i = 0; i < syms.size(); ++i)
      out[i] = syms[i];
    // Marks the type as set explicitly, so the server does not choose another from the keysyms.
    desc->server->c_explicit[kc] = XkbExplicitKeyType1Mask;
    record.push_back(kc);
    record.push_back(long(syms.front()));
  }
  // The range is still empty when no key could be touched.
  if (first > last) {
    XkbFreeKeyboard(desc, 0, True);
    return false;
  }
  TX11ErrorTrap trap(FConnection);
  // Recorded before the keys change, so a run that ends in between leaves a record and no
  // unrecorded binding. CleanLeftovers compares keysyms before it empties a key, so a record
  // without its binding does no harm.
  if (ABinding && !record.empty())
    XChangeProperty(dpy, FConnection.Root(), FProperty, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(record.data()), int(record.size()));
  XkbMapChangesRec changes{};
  // The request covers one unbroken range: for keys 93 and 97 it sends five, the three between
  // them with the values just fetched.
  changes.changed = XkbKeySymsMask | XkbExplicitComponentsMask;
  changes.first_key_sym = uint8_t(first);
  changes.num_key_syms = uint8_t(last - first + 1);
  changes.first_key_explicit = uint8_t(first);
  changes.num_key_explicit = uint8_t(last - first + 1);
  bool sent = XkbChangeMap(dpy, desc, &changes);
  if (record.empty()) XDeleteProperty(dpy, FConnection.Root(), FProperty);
  XkbFreeKeyboard(desc, 0, True);
  // XkbChangeMap tells only whether the request went out; a refusal by the server arrives as an X
  // error.
  bool ok = sent && !trap.Failed();
  // The tables and the list of spare keys date from before the write.
  FDirty = true;
  return ok;
}

namespace {

// Calls AVisit(property, owner window, keycode -> first keysym) for every record of bindings on
// the root window, this run's and other runs'.
template <class TVisit> void ForEachBindingRecord(TX11Connection& AConnection, TVisit AVisit)
{
  Display* dpy = AConnection.Display();
  int count = 0;
  Atom* props = XListProperties(dpy, AConnection.Root(), &count);
  // All names in one round trip: this runs at every keymap change.
  std::vector<char*> names(size_t(std::max(count, 0)), nullptr);
  if (count > 0) XGetAtomNames(dpy, props, count, names.data()); // a name it cannot get stays null
  const QString prefix = QString::fromLatin1(PropertyPrefix);
  for (int i = 0; i < count; ++i) {
    QString text = names[size_t(i)] ? QString::fromLatin1(names[size_t(i)]) : QString();
    if (!text.startsWith(prefix)) continue;
    bool ok = false;
    unsigned long owner = text.mid(prefix.size()).toULong(&ok, 16);
    if (!ok) continue;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::map<uint8_t, uint32_t> record;
    // The limit is in 32-bit units: 1024 values are 512 pairs, more than there are keycodes.
    if (XGetWindowProperty(dpy, AConnection.Root(), props[i], 0, 1024, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        format == 32) {
      const long* v = reinterpret_cast<const long*>(data);
      // An odd value at the end, without its partner, is ignored.
      for (unsigned long j = 0; j + 1 < n; j += 2)
        record[uint8_t(v[j])] = uint32_t(v[j + 1]);
    }
    if (data) XFree(data);
    // Called even when no pairs could be read, and after the list of properties was taken, so the
    // visitor may delete the property.
    AVisit(props[i], owner, record);
  }
  for (char* name : names)
    if (name) XFree(name);
  if (props) XFree(props);
}

} // namespace

// Needs no keymap object, since it reads the records on the root window. Records of ended runs
// count too until some run cleans them. A dead connection gives an empty set.
std::set<uint8_t> TX11Keymap::KeysBoundForTyping(TX11Connection& AConnection)
{
  std::set<uint8_t> keys;
  if (!AConnection.Alive()) return keys;
  TX11ErrorTrap trap(AConnection);
  ForEachBindingRecord(AConnection, [&](Atom, unsigned long, const std::map<uint8_t, uint32_t>& ARecord) {
    for (const auto& [kc, sym] : ARecord)
      keys.insert(kc);
  });
  return keys;
}

void TX11Keymap::CleanLeftovers()
{
  Display* dpy = FConnection.Display();
  ForEachBindingRecord(
      FConnection, [&](Atom AProperty, unsigned long AOwner, const std::map<uint8_t, uint32_t>& AExpected) {
        if (AOwner == FOwnerWindow) return;
        {
          // Asking about a window that is gone raises an X error, which is the sign that its run
          // has ended.
          TX11ErrorTrap trap(FConnection);
          XWindowAttributes attrs;
          XGetWindowAttributes(dpy, AOwner, &attrs);
          if (!trap.Failed()) return; // its run is still alive
        }
        XDeleteProperty(dpy, FConnection.Root(), AProperty);
        if (XkbDescPtr desc = Fetch(FBindDevice)) {
          int first = 255, last = 0;
          // A key is emptied only while its first keysym is the recorded one. If key 93 was
          // recorded with 0x01002030 and a new keymap has put a letter there, it is left alone.
          for (auto [kc, sym] : AExpected)
            if (kc >= desc->min_key_code && XkbKeyNumSyms(desc, kc) > 0 && XkbKeySym(desc, kc, 0) == sym) {
              XkbSymMapPtr map = &desc->map->key_sym_map[kc];
              map->kt_index[0] = XkbOneLevelIndex;
              map->group_info = 0;
              map->width = 1;
              XkbResizeKeySyms(desc, kc, 0);
              desc->server->c_explicit[kc] = 0;
              first = std::min<int>(first, kc);
              last = std::max<int>(last, kc);
            }
          if (first <= last) {
            TX11ErrorTrap trap(FConnection);
            XkbMapChangesRec changes{};
            changes.changed = XkbKeySymsMask | XkbExplicitComponentsMask;
            changes.first_key_sym = changes.first_key_explicit = uint8_t(first);
            changes.num_key_syms = changes.num_key_explicit = uint8_t(last - first + 1);
            XkbChangeMap(dpy, desc, &changes);
            if (trap.Failed()) qWarning("Could not clean the keys a previous run left bound.");
            // Makes the calling Refresh build its tables again, now with these keys as spare.
            FDirty = true;
          }
          XkbFreeKeyboard(desc, 0, True);
        }
      });
}

} // namespace Keyquill
