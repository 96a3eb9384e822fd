// The X11 bundle: its services are one X client, and a handler that raises inside any of their
// entry points reaches the error sink while the next event is still served.
#include "foundation/Guard.h"
#include "platform/DesktopServices.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <stdexcept>
// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>

using namespace Keyquill;

namespace {

const QString Executable = QStringLiteral("/opt/keyquill/keyquill");

// Runs the event loop itself (so it blocks between events, as the program's does) until APred
// holds or the time is up.
template <class TPred> bool RunLoopUntil(TPred APred, int ATimeoutMs = 5000)
{
  QEventLoop loop;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (APred()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(ATimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return APred();
}

// Each handler raises the first time it is called and counts every call.
struct TRaisingHandlers
{
  int HotKeys = 0, Foreground = 0;
  QStringList Keys;
  void HotKey(int)
  {
    if (++HotKeys == 1) throw std::runtime_error("hotkey handler");
  }
  void Changed(TWindowHandle)
  {
    if (++Foreground == 1) throw std::runtime_error("foreground handler");
  }
  void Key(const QString& AName)
  {
    Keys << AName;
    if (Keys.size() == 1) throw std::runtime_error("key handler");
  }
};

class X11ServicesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Display.Started());
    Scope = std::make_unique<KqTest::TDisplayScope>(Display.Name());
    SavedSink = SetErrorSink([this](const std::exception& AError) { Reported << AError.what(); });
  }
  void TearDown() override { SetErrorSink(SavedSink); }

  // A display of the test's own: no window manager rewrites the active window behind its back.
  KqTest::TPrivateDisplay Display;
  std::unique_ptr<KqTest::TDisplayScope> Scope;
  TErrorSink SavedSink;
  QStringList Reported;
};

} // namespace

TEST_F(X11ServicesTest, TheServicesOfABundleAreOneClientAndAServiceMadeAloneIsAnother)
{
  TDesktopServices services = CreateDesktopServices(Executable);
  EXPECT_EQ(services.Backend, QStringLiteral("x11"));
  TX11Platform alone;
  ASSERT_TRUE(services.Platform->Available());
  ASSERT_TRUE(alone.Available());
  const TWindowHandle receiver = services.KeyReceiver->Handle();
  ASSERT_NE(receiver, 0u);
  ASSERT_TRUE(services.HotKeys->RegisterHotKey(1, THotKey{Qt::Key_B, THotKey::MOD_CONTROL}));

  // Killing the client that owns the receiver window ends the injector and the hotkeys with it:
  // the hook library can tell the injector's typing by the receiver's client.
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XKillClient(other, receiver);
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_TRUE(WaitUntil([&] { return !services.Platform->Available(); }));
  EXPECT_FALSE(services.HotKeys->RegisterHotKey(2, THotKey{Qt::Key_C, THotKey::MOD_CONTROL}));
  EXPECT_FALSE(services.ForegroundWatch->Start());
  EXPECT_TRUE(alone.Available());
  EXPECT_TRUE(Reported.isEmpty());
}

TEST_F(X11ServicesTest, RaisingHotKeyAndKeyReceiverHandlersAreReportedAndTheNextEventServed)
{
  TDesktopServices services = CreateDesktopServices(Executable);
  TRaisingHandlers handlers;
  services.HotKeys->OnHotKey = TMethod<void(int)>::Of<&TRaisingHandlers::HotKey>(&handlers);
  services.KeyReceiver->OnKey = TMethod<void(const QString&)>::Of<&TRaisingHandlers::Key>(&handlers);
  ASSERT_TRUE(services.HotKeys->RegisterHotKey(1, THotKey{Qt::Key_B, THotKey::MOD_CONTROL}));

  KqTest::TKeyboard keyboard(KqTest::TKeyboard::ksXTest);
  ASSERT_TRUE(keyboard.TapWith({"Control_L"}, "b"));
  ASSERT_TRUE(keyboard.TapWith({"Control_L"}, "b"));
  EXPECT_TRUE(WaitUntil([&] { return handlers.HotKeys == 2; })) << handlers.HotKeys;

  const TWindowHandle receiver = services.KeyReceiver->Handle();
  ASSERT_TRUE(KqTest::SendClientMessage(receiver, "_KEYQUILL_KEY_REPORT",
                                        QByteArray("\x01"
                                                   "a")));
  ASSERT_TRUE(KqTest::SendClientMessage(receiver, "_KEYQUILL_KEY_REPORT",
                                        QByteArray("\x01"
                                                   "b")));
  EXPECT_TRUE(WaitUntil([&] { return handlers.Keys.size() == 2; })) << handlers.Keys.size();
  EXPECT_EQ(handlers.Keys, (QStringList{"a", "b"}));
  EXPECT_EQ(Reported, (QStringList{"hotkey handler", "key handler"}));
}

TEST_F(X11ServicesTest, ARaisingForegroundHandlerIsReportedFromTheNoWindowTimerAndTheWatchGoesOn)
{
  TDesktopServices services = CreateDesktopServices(Executable);
  TRaisingHandlers handlers;
  services.ForegroundWatch->OnChanged =
      TMethod<void(TWindowHandle)>::Of<&TRaisingHandlers::Changed>(&handlers);
  ASSERT_TRUE(KqTest::SetRootWindowProperty("_NET_ACTIVE_WINDOW", 0x123));
  ASSERT_TRUE(services.ForegroundWatch->Start());
  // "No window" is reported by the timer once it lasted; its handler raises there.
  ASSERT_TRUE(KqTest::SetRootWindowProperty("_NET_ACTIVE_WINDOW", 0));
  EXPECT_TRUE(WaitUntil([&] { return handlers.Foreground == 1; }));
  EXPECT_EQ(Reported, QStringList{"foreground handler"});
  ASSERT_TRUE(KqTest::SetRootWindowProperty("_NET_ACTIVE_WINDOW", 0x456));
  EXPECT_TRUE(WaitUntil([&] { return handlers.Foreground == 2; }));
  EXPECT_EQ(Reported.size(), 1);
}

TEST_F(X11ServicesTest, ARaisingEventFilterIsReportedOnTheNotifierAndTheAboutToBlockPaths)
{
  TDesktopServices services = CreateDesktopServices(Executable);
  TX11Connection& connection = *dynamic_cast<TX11Platform&>(*services.Platform).Connection();
  // The watch taking back the root events it asked for leaves those the injector needs.
  ASSERT_TRUE(services.ForegroundWatch->Start());
  services.ForegroundWatch->Stop();
  const unsigned long atom = connection.Atom("KQ_TEST_PROPERTY");
  int seen = 0;
  const int id = connection.AddEventFilter([&](_XEvent& AEvent) {
    if (AEvent.type != PropertyNotify || AEvent.xproperty.atom != atom) return false;
    ++seen;
    if (seen == 1 || seen == 3) throw std::runtime_error("filter " + std::to_string(seen));
    return false;
  });

  // Read by the socket notifier.
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 1));
  EXPECT_TRUE(WaitUntil([&] { return seen == 1; }));
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 2));
  EXPECT_TRUE(WaitUntil([&] { return seen == 2; }));

  // Read into Xlib's queue by a round trip: only the hook before the loop sleeps hands it out.
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 3));
  XSync(connection.Display(), False);
  EXPECT_TRUE(RunLoopUntil([&] { return seen == 3; }));
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 4));
  XSync(connection.Display(), False);
  EXPECT_TRUE(RunLoopUntil([&] { return seen == 4; }));
  EXPECT_EQ(Reported, (QStringList{"filter 1", "filter 3"}));
  connection.RemoveEventFilter(id);
}

TEST_F(X11ServicesTest, ALookupOfTheInjectorRunsNoOtherServicesHandlerInsideIt)
{
  TDesktopServices services = CreateDesktopServices(Executable);
  TX11Connection& connection = *dynamic_cast<TX11Platform&>(*services.Platform).Connection();
  TRaisingHandlers handlers;
  handlers.HotKeys = 1; // counts only
  services.HotKeys->OnHotKey = TMethod<void(int)>::Of<&TRaisingHandlers::HotKey>(&handlers);
  ASSERT_TRUE(services.HotKeys->RegisterHotKey(1, THotKey{Qt::Key_B, THotKey::MOD_CONTROL}));
  KqTest::TKeyboard keyboard(KqTest::TKeyboard::ksXTest);
  ASSERT_TRUE(keyboard.TapWith({"Control_L"}, "b"));
  // The press is in the shared connection's queue now; the typing engine's lookups must not
  // call the hotkey handler in the middle of typing.
  XSync(connection.Display(), False);
  EXPECT_TRUE(services.Platform->KeyScan(U'a').Found);
  EXPECT_TRUE(services.Platform->Available());
  EXPECT_EQ(handlers.HotKeys, 1);
  EXPECT_TRUE(WaitUntil([&] { return handlers.HotKeys == 2; }));
  EXPECT_TRUE(Reported.isEmpty());
}
