#pragma once
// The XKB keymap of the XTest keyboard: which key, level and group type a character, and the
// spare (unmapped) keys that are bound for a while to characters the layout lacks.
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

struct _XkbDesc;
union _XEvent;

namespace Keyquill {

class TX11Connection;

struct TX11Key
{
  uint8_t Keycode = 0;
  int8_t Group = -1; // -1: the key types the same in every group
  uint8_t Mods = 0;  // real modifiers that select the level (Shift and the third-level modifier)
  bool Valid() const { return Keycode != 0; }
};

class TX11Keymap
{
public:
  static constexpr uint8_t ModShift = 1, ModLock = 2, ModControl = 4, ModAlt = 8;

  explicit TX11Keymap(TX11Connection& AConnection);
  ~TX11Keymap();
  TX11Keymap(const TX11Keymap&) = delete;
  TX11Keymap& operator=(const TX11Keymap&) = delete;

  void Invalidate() { FDirty = true; }
  // Fetches the keymap again when it changed; false when there is none.
  bool Refresh();

  // The layout's key for a character or keysym, preferring the given group.
  TX11Key FindChar(char32_t AChar, int APreferredGroup) const;
  TX11Key FindKeysym(uint32_t AKeysym, int APreferredGroup) const;
  // The keysym a spare key is bound to for the character.
  static uint32_t KeysymOfChar(char32_t AChar);

  // The key that sets a real modifier (Shift, Control, Mod1 or the third-level one); 0 if none.
  uint8_t ModifierKey(uint8_t AMod) const;
  uint8_t Level3Mask() const { return FLevel3Mask; }
  // The effective group as of the last events handled.
  int Group() const { return FGroup; }
  uint8_t NumLockMask() const { return FNumLockMask; }

  // Spare keys. Bind replaces the current bindings with the keysyms given, in one request;
  // Capacity says how many distinct keysyms fit.
  int Capacity() const;
  int SpareKeyCount() const { return int(FSpare.size()); }
  TX11Key Bound(uint32_t AKeysym) const;
  bool IsBound(uint32_t AKeysym) const { return FBound.count(AKeysym) != 0; }
  bool HasBindings() const { return !FBound.empty(); }
  const std::map<uint32_t, TX11Key>& Bindings() const { return FBound; }
  bool Bind(const std::vector<uint32_t>& AKeysyms);
  bool Unbind();

  // The keys that this or another run has bound for typing just now: they are no keys of the
  // keyboard, so hotkeys never go to them.
  static std::set<uint8_t> KeysBoundForTyping(TX11Connection& AConnection);

private:
  struct TTypeInfo
  {
    int Index = -1;
    int Levels = 0;
    uint8_t LevelMods[4] = {};
  };

  void Observe(const _XEvent& AEvent);
  void ForgetLostBindings(_XkbDesc* ADesc);
  _XkbDesc* Fetch(int ADevice) const;
  bool WriteKeys(const std::map<uint8_t, std::vector<uint32_t>>& AKeys, bool ABinding);
  void CleanLeftovers();
  void FindXTestDevice();
  bool LevelMods(_XkbDesc* ADesc, int AKeycode, int AGroup, int ALevel, uint8_t& AMods) const;
  TTypeInfo TypeInfo(_XkbDesc* ADesc, const char* AName, int AFallbackIndex) const;

  TX11Connection& FConnection;
  bool FDirty = true;
  bool FHaveXkb = false;
  bool FCleaned = false;
  int FXTestDevice = -1; // the XTest keyboard's device id, or the core keyboard
  int FBindDevice = -1;  // where bindings go: the core keyboard when the maps agree
  std::unordered_map<char32_t, std::vector<TX11Key>> FChars;
  std::unordered_map<uint32_t, std::vector<TX11Key>> FKeysyms;
  std::map<uint8_t, uint8_t> FModifierKeys; // real modifier -> key
  uint8_t FLevel3Mask = 0;
  uint8_t FNumLockMask = 0;
  std::vector<uint8_t> FSpare; // unmapped keys, and the keys bound by us
  TTypeInfo FTwoLevel, FFourLevel;
  int FTypeForBinding = 1;
  std::map<uint32_t, TX11Key> FBound; // keysym -> spare key and level
  std::set<uint8_t> FBoundKeys;
  std::map<uint8_t, std::vector<uint32_t>> FWritten; // what each bound key was given
  unsigned long FOwnerWindow = 0;                    // names the bindings; dies with the connection
  unsigned long FProperty = 0;
  int FFilterId = 0;
  int FXkbEventBase = 0;
  int FGroup = 0;
};

} // namespace Keyquill
