#include "FocusedWindowNotifier.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TFocusedWindowNotifier, TObject)

TFocusedWindowNotifier::TFocusedWindowNotifier() : TFocusedWindowNotifier(&CreateDesktopForegroundWatch) {}

TFocusedWindowNotifier::TFocusedWindowNotifier(TWatchFactory AFactory) : FFactory(std::move(AFactory)) {}

TFocusedWindowNotifier::~TFocusedWindowNotifier()
{
  Stop();
}

void TFocusedWindowNotifier::Start()
{
  if (FStarted) return;
  // The watch is kept between runs: a handler that stops the notifier runs inside its callback.
  if (!FWatch && FFactory) {
    FWatch = FFactory();
    if (FWatch)
      FWatch->OnChanged = TMethod<void(TWindowHandle)>::Of<&TFocusedWindowNotifier::ForegroundChanged>(this);
  }
  FStarted = FWatch && FWatch->Start();
}

void TFocusedWindowNotifier::Stop()
{
  if (!FStarted) return;
  FStarted = false;
  FWatch->Stop();
}

void TFocusedWindowNotifier::ForegroundChanged(TWindowHandle)
{
  if (FStarted && OnForegroundChanged) OnForegroundChanged();
}

} // namespace Keyquill
