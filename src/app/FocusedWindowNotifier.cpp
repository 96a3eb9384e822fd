/*
 * Passes a foreground watch's changes on only between Start and Stop, though it holds the watch's
 * callback for its whole life.
 */
#include "FocusedWindowNotifier.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TFocusedWindowNotifier, TObject)

TFocusedWindowNotifier::TFocusedWindowNotifier(IForegroundWatch& AWatch) : FWatch(AWatch)
{
  FWatch.OnChanged = TMethod<void(TWindowHandle)>::Of<&TFocusedWindowNotifier::ForegroundChanged>(this);
}

TFocusedWindowNotifier::~TFocusedWindowNotifier()
{
  Stop();
  FWatch.OnChanged = {};
}

void TFocusedWindowNotifier::Start()
{
  if (FStarted) return;
  FStarted = FWatch.Start();
}

void TFocusedWindowNotifier::Stop()
{
  if (!FStarted) return;
  // Cleared before the watch stops, so ForegroundChanged drops a change that arrives meanwhile.
  FStarted = false;
  FWatch.Stop();
}

void TFocusedWindowNotifier::ForegroundChanged(TWindowHandle)
{
  if (FStarted && OnForegroundChanged) OnForegroundChanged();
}

} // namespace Keyquill
