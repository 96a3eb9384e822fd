// Foreground tracking against the test display's window manager and two real windows.
#include "app/FocusedWindowNotifier.h"
#include "platform/x11/X11ForegroundWatch.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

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

// Brings the window to the front and waits until the window manager says so.
bool Activate(quint64 AWindow)
{
  return KqTest::ActivateWindow(AWindow) && WaitUntil([&] { return KqTest::ActiveWindow() == AWindow; });
}

// Nothing more arrives: a bounded look, since what is tested is that nothing comes.
bool NoMore(const TListener& AListener, int ACount)
{
  return !WaitUntil([&] { return AListener.Count != ACount; }, 400);
}

} // namespace

TEST(FocusedWindowNotifierX11, NotifiesOncePerActivationAndNothingAfterStop)
{
  ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
  KqTest::TRecorder first;
  ASSERT_TRUE(first.Started());
  KqTest::TRecorder second;
  ASSERT_TRUE(second.Started());
  const quint64 a = first.State().Window, b = second.State().Window;
  ASSERT_TRUE(Activate(b));

  TX11ForegroundWatch watch;
  TFocusedWindowNotifier notifier(watch);
  TListener listener{&notifier};
  notifier.OnForegroundChanged = TMethod<void()>::Of<&TListener::Changed>(&listener);
  notifier.Start();
  ASSERT_TRUE(notifier.Started());
  int expected = 0;
  for (quint64 window : {a, b, a, b}) {
    ASSERT_TRUE(Activate(window));
    ++expected;
    EXPECT_TRUE(WaitUntil([&] { return listener.Count >= expected; }));
    EXPECT_TRUE(NoMore(listener, expected)) << listener.Count << " for " << expected;
  }
  // Activating the window that is in front already is no change.
  ASSERT_TRUE(KqTest::ActivateWindow(b));
  EXPECT_TRUE(NoMore(listener, expected));

  notifier.Stop();
  ASSERT_TRUE(Activate(a));
  EXPECT_TRUE(NoMore(listener, expected));

  // Started again, and stopped by its own handler as the drop-down window does when it closes.
  notifier.Start();
  listener.StopOnChange = true;
  ASSERT_TRUE(Activate(b));
  EXPECT_TRUE(WaitUntil([&] { return listener.Count == expected + 1; }));
  ASSERT_TRUE(Activate(a));
  EXPECT_TRUE(NoMore(listener, expected + 1));
  EXPECT_FALSE(notifier.Started());
}

TEST(FocusedWindowNotifierX11, ADisplayThatGoesAwayIsNoCrash)
{
  KqTest::TPrivateDisplay display;
  ASSERT_TRUE(display.Started());
  KqTest::TDisplayScope scope(display.Name());
  TX11ForegroundWatch watch;
  TFocusedWindowNotifier notifier(watch);
  notifier.Start();
  EXPECT_TRUE(notifier.Started());
  display.Kill();
  WaitUntil([] { return false; }, 300); // lets the event loop meet the closed connection
  notifier.Stop();
  notifier.Start();
  EXPECT_FALSE(notifier.Started());
  TX11ForegroundWatch fresh;
  EXPECT_FALSE(fresh.Start());
}
