#include "app/FocusedWindowNotifier.h"
#include "platform/fake/FakeDesktop.h"

#include <gtest/gtest.h>

using namespace Keyquill;

namespace {

struct TListener
{
  TFocusedWindowNotifier* Notifier = nullptr;
  int Count = 0;
  bool StopOnChange = false;
  void Changed()
  {
    ++Count;
    if (StopOnChange) Notifier->Stop();
  }
};

} // namespace

TEST(FocusedWindowNotifier, NotifiesOncePerChangeWhileStartedAndMayBeStoppedFromItsHandler)
{
  TFakeDesktop desktop;
  TFakeForegroundWatch* watch = &desktop.ForegroundWatch;
  auto notifier = std::make_unique<TFocusedWindowNotifier>(*desktop.Services.ForegroundWatch);
  TListener listener{notifier.get()};
  notifier->OnForegroundChanged = TMethod<void()>::Of<&TListener::Changed>(&listener);
  EXPECT_FALSE(watch->Started);

  notifier->Start();
  ASSERT_TRUE(notifier->Started());
  watch->Activate(0x10);
  watch->Activate(0x10);
  watch->Activate(0x20);
  EXPECT_EQ(listener.Count, 2);

  notifier->Stop();
  EXPECT_FALSE(watch->Started);
  watch->Activate(0x30);
  EXPECT_EQ(listener.Count, 2);

  // The drop-down window closes, and so stops the notifier, from inside the notification.
  notifier->Start();
  listener.StopOnChange = true;
  watch->Activate(0x40);
  watch->Activate(0x50);
  EXPECT_EQ(listener.Count, 3);
  EXPECT_FALSE(notifier->Started());

  // A desktop that cannot tell leaves the notifier stopped.
  watch->StartResult = false;
  notifier->Start();
  EXPECT_FALSE(notifier->Started());

  // The watch belongs to the bundle and outlives the notifier, which lets go of it.
  watch->StartResult = true;
  notifier->Start();
  notifier.reset();
  EXPECT_FALSE(watch->Started);
  EXPECT_FALSE(bool(watch->OnChanged));
}
