#pragma once
// Foreground changes from the window manager's _NET_ACTIVE_WINDOW property on the root window.
#include "platform/ForegroundWatch.h"

#include <memory>

class QTimer;

union _XEvent;

namespace Keyquill {

class TX11Connection;

class TX11ForegroundWatch : public IForegroundWatch
{
public:
  // Without a connection: one of its own.
  TX11ForegroundWatch();
  explicit TX11ForegroundWatch(std::shared_ptr<TX11Connection> AConnection);
  ~TX11ForegroundWatch() override;

  bool Start() override;
  void Stop() override;

private:
  TWindowHandle ActiveWindow();
  bool HandleEvent(::_XEvent& AEvent);
  void Changed(TWindowHandle AWindow);

  std::shared_ptr<TX11Connection> FConnection;
  unsigned long FActiveAtom = 0;
  int FFilterId = 0;
  bool FStarted = false;
  TWindowHandle FLast = 0;
  // Window managers pass through "no window" between two windows; only a lasting one counts.
  std::unique_ptr<QTimer> FNoWindowTimer;
};

} // namespace Keyquill
