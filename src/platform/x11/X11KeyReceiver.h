#pragma once
// An unmapped window that takes the hook library's key reports. The library tells Keyquill's own
// typing by the client that owns this window, so it shares the injector's connection.
#include "platform/KeyReceiver.h"

#include <memory>

union _XEvent;

namespace Keyquill {

class TX11Connection;

class TX11KeyReceiver : public IKeyReceiver
{
public:
  // Without a connection: one of its own.
  TX11KeyReceiver();
  explicit TX11KeyReceiver(std::shared_ptr<TX11Connection> AConnection);
  ~TX11KeyReceiver() override;

  TWindowHandle Handle() override;
  TX11Connection& Connection() { return *FConnection; }

private:
  bool HandleEvent(::_XEvent& AEvent);

  std::shared_ptr<TX11Connection> FConnection;
  unsigned long FWindow = 0;
  unsigned long FReportAtom = 0;
  int FFilterId = 0;
};

} // namespace Keyquill
