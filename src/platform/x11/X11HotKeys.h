#pragma once
// Hotkeys as passive grabs on the root window, once for each combination of the lock modifiers
// the keymap has (Caps Lock, Num Lock, Scroll Lock ...), grabbed again with the new keys when the
// keymap or the layout group changes.
#include "platform/HotKeys.h"

#include <map>
#include <memory>

union _XEvent;

namespace Keyquill {

class TX11Connection;

class TX11HotKeys : public IGlobalHotKeys
{
public:
  // Without a connection: one of its own.
  TX11HotKeys();
  explicit TX11HotKeys(std::shared_ptr<TX11Connection> AConnection);
  ~TX11HotKeys() override;

  bool RegisterHotKey(int AId, const THotKey& AHotKey) override;
  bool UnregisterHotKey(int AId) override;

  TX11Connection& Connection() { return *FConnection; }

private:
  struct TGrab
  {
    THotKey HotKey;
    unsigned Keycode = 0;   // 0 while the current keymap lacks the key
    unsigned Modifiers = 0; // X modifier mask
    unsigned Locks = 0;     // lock modifiers grabbed in every combination with Modifiers
  };
  struct TKeymap;

  bool Grab(TGrab& AGrab);
  void Ungrab(const TGrab& AGrab);
  bool Resolve(const THotKey& AHotKey, const TKeymap& AKeymap, TGrab& AGrab);
  void KeymapChanged();
  bool HandleEvent(::_XEvent& AEvent);

  std::shared_ptr<TX11Connection> FConnection;
  std::map<int, TGrab> FGrabs;
  int FFilterId = 0;
  int FXkbEventBase = -1;
  int FGroup = 0; // the layout group the grabs were resolved for
};

} // namespace Keyquill
