#pragma once
// Hotkeys, the foreground watch and the key receiver for unit tests: they record what they are
// asked and let the test play the desktop's side.
#include "platform/ForegroundWatch.h"
#include "platform/HotKeys.h"
#include "platform/KeyReceiver.h"

#include <map>
#include <set>

namespace Keyquill {

class TFakeHotKeys : public IGlobalHotKeys
{
public:
  std::map<int, THotKey> Registered;
  // Keys that "another application" holds.
  std::set<std::pair<int, uint32_t>> Taken;

  bool RegisterHotKey(int AId, const THotKey& AHotKey) override;
  bool UnregisterHotKey(int AId) override;
  // The user presses a key; true when a registered hotkey took it.
  bool Press(const THotKey& AHotKey);
};

class TFakeForegroundWatch : public IForegroundWatch
{
public:
  bool Started = false;
  bool StartResult = true;
  TWindowHandle Foreground = 0;

  bool Start() override;
  void Stop() override { Started = false; }
  // Another window comes to the front; reported only while started and when it changed.
  void Activate(TWindowHandle AWindow);
};

class TFakeKeyReceiver : public IKeyReceiver
{
public:
  TWindowHandle Window = 0x200;
  TWindowHandle Handle() override { return Window; }
  void Report(const QString& AName)
  {
    if (OnKey) OnKey(AName);
  }
};

} // namespace Keyquill
