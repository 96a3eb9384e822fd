#pragma once
// Tells when another window comes to the foreground, so the drop-down list can close.
#include "foundation/Method.h"
#include "foundation/Object.h"
#include "platform/ForegroundWatch.h"

#include <functional>
#include <memory>

namespace Keyquill {

class TFocusedWindowNotifier : public TObject
{
  KQ_OBJECT(TFocusedWindowNotifier, TObject)
public:
  using TWatchFactory = std::function<std::unique_ptr<IForegroundWatch>()>;

  // The desktop's foreground watch, made on the first Start.
  TFocusedWindowNotifier();
  explicit TFocusedWindowNotifier(TWatchFactory AFactory);
  ~TFocusedWindowNotifier() override;

  // From now on every foreground change calls OnForegroundChanged, on the UI thread.
  void Start();
  // No notification after this, also none already on its way.
  void Stop();
  bool Started() const { return FStarted; }

  TMethod<void()> OnForegroundChanged;

private:
  void ForegroundChanged(TWindowHandle AWindow);

  TWatchFactory FFactory;
  std::unique_ptr<IForegroundWatch> FWatch;
  bool FStarted = false;
};

} // namespace Keyquill
