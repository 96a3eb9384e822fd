#pragma once
// Tells when another window comes to the foreground, so the drop-down list can close.
#include "foundation/Method.h"
#include "foundation/Object.h"
#include "platform/ForegroundWatch.h"

namespace Keyquill {

class TFocusedWindowNotifier : public TObject
{
  KQ_OBJECT(TFocusedWindowNotifier, TObject)
public:
  // AWatch is the desktop bundle's foreground watch; it must outlive the notifier, which takes
  // its OnChanged.
  explicit TFocusedWindowNotifier(IForegroundWatch& AWatch);
  ~TFocusedWindowNotifier() override;

  // From now on every foreground change calls OnForegroundChanged, on the UI thread.
  void Start();
  // No notification after this, also none already on its way.
  void Stop();
  bool Started() const { return FStarted; }

  TMethod<void()> OnForegroundChanged;

private:
  void ForegroundChanged(TWindowHandle AWindow);

  IForegroundWatch& FWatch;
  bool FStarted = false;
};

} // namespace Keyquill
