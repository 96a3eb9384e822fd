#pragma once
// An unmapped window of its own connection that takes the hook library's key reports.
#include "platform/KeyReceiver.h"

#include <memory>

union _XEvent;

namespace Keyquill {

class TX11Connection;

class TX11KeyReceiver : public IKeyReceiver
{
public:
  TX11KeyReceiver();
  ~TX11KeyReceiver() override;

  TWindowHandle Handle() override;

private:
  bool HandleEvent(::_XEvent& AEvent);

  std::unique_ptr<TX11Connection> FConnection;
  unsigned long FWindow = 0;
  unsigned long FReportAtom = 0;
  int FFilterId = 0;
};

} // namespace Keyquill
