#include "app/FocusedWindowNotifier.h"
#include "platform/fake/FakeHotKeys.h"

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
  TFakeForegroundWatch* watch = nullptr;
  int made = 0;
  TFocusedWindowNotifier notifier([&] {
    ++made;
    auto w = std::make_unique<TFakeForegroundWatch>();
    watch = w.get();
    return w;
  });
  TListener listener{&notifier};
  notifier.OnForegroundChanged = TMethod<void()>::Of<&TListener::Changed>(&listener);
  EXPECT_EQ(made, 0);

  notifier.Start();
  ASSERT_TRUE(notifier.Started());
  watch->Activate(0x10);
  watch->Activate(0x10);
  watch->Activate(0x20);
  EXPECT_EQ(listener.Count, 2);

  notifier.Stop();
  watch->Activate(0x30);
  EXPECT_EQ(listener.Count, 2);

  // The drop-down window closes, and so stops the notifier, from inside the notification.
  notifier.Start();
  listener.StopOnChange = true;
  watch->Activate(0x40);
  watch->Activate(0x50);
  EXPECT_EQ(listener.Count, 3);
  EXPECT_FALSE(notifier.Started());
  EXPECT_EQ(made, 1);

  // A desktop that cannot tell leaves the notifier stopped.
  watch->StartResult = false;
  notifier.Start();
  EXPECT_FALSE(notifier.Started());
}
