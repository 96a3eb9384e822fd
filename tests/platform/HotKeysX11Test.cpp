// Global hotkeys against the test display: pressed through XTest, with the lock keys on, taken by
// another client, after a layout change, and on a display that goes away.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeys.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace Keyquill;
using KqTest::TKeyboard;

namespace {

struct TPresses
{
  std::vector<int> Ids;
  void HotKey(int AId) { Ids.push_back(AId); }
};

THotKey HotKeyOf(const char* AText)
{
  THotKey hotKey;
  EXPECT_TRUE(TextToHotKey(QString::fromLatin1(AText), hotKey)) << AText;
  return hotKey;
}

class HotKeysX11Test : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    HotKeys = std::make_unique<TX11HotKeys>();
    ASSERT_TRUE(HotKeys->Connection().Alive());
    HotKeys->OnHotKey = TMethod<void(int)>::Of<&TPresses::HotKey>(&Presses);
  }
  void TearDown() override
  {
    HotKeys.reset();
    KqTest::SetLockedModifiers(0xff, 0);
    KqTest::SetLayout("us");
  }
  // Every variant of the key is free again for other clients.
  static bool Free(const char* AKeysym, unsigned AModifiers)
  {
    const unsigned kc = KqTest::KeycodeOf(AKeysym), num = KqTest::NumLockMask();
    return KqTest::CanGrab(kc, AModifiers) && KqTest::CanGrab(kc, AModifiers | LockMask) &&
           KqTest::CanGrab(kc, AModifiers | num) && KqTest::CanGrab(kc, AModifiers | num | LockMask);
  }

  TPresses Presses;
  std::unique_ptr<TX11HotKeys> HotKeys;
};

} // namespace

// The key presses the recording client got for what ATap does. The client writes its state when
// its text changes, so a character typed afterwards closes the count.
template <class TTap> long ClientPresses(const KqTest::TRecorder& ARecorder, TKeyboard& AKeyboard, TTap ATap)
{
  const KqTest::TRecorderState before = ARecorder.State();
  if (!ATap() || !AKeyboard.Tap("x")) return -1;
  if (!WaitUntil([&] { return ARecorder.State().Text.size() == before.Text.size() + 1; })) return -1;
  return ARecorder.State().Presses - before.Presses - 1;
}

TEST_F(HotKeysX11Test, PressReachesTheHandlerWithAnyLockAndTheClientOnceUnregistered)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard xtest(TKeyboard::ksXTest);
  ASSERT_TRUE(HotKeys->RegisterHotKey(7, HotKeyOf("Ctrl+B")));
  ASSERT_TRUE(HotKeys->RegisterHotKey(8, HotKeyOf("Ctrl+Alt+T")));
  EXPECT_FALSE(KqTest::CanGrab(KqTest::KeycodeOf("b"), ControlMask));

  struct TLocks
  {
    const char* Name;
    unsigned Mask;
  };
  const unsigned num = KqTest::NumLockMask();
  ASSERT_NE(num, 0u);
  const TLocks locks[] = {{"none", 0}, {"Caps Lock", LockMask}, {"Num Lock", num}, {"both", LockMask | num}};
  for (const TLocks& lock : locks) {
    ASSERT_TRUE(KqTest::SetLockedModifiers(LockMask | num, lock.Mask));
    Presses.Ids.clear();
    // The client sees only the modifiers.
    EXPECT_EQ(ClientPresses(
                  recorder, xtest,
                  [&] {
                    return xtest.TapWith({"Control_L"}, "b") && xtest.TapWith({"Control_L", "Alt_L"}, "t");
                  }),
              3)
        << lock.Name;
    ASSERT_TRUE(WaitUntil([&] { return Presses.Ids.size() == 2; })) << lock.Name;
    EXPECT_EQ(Presses.Ids, (std::vector<int>{7, 8})) << lock.Name;
  }
  ASSERT_TRUE(KqTest::SetLockedModifiers(LockMask | num, 0));
  Presses.Ids.clear();
  // Other modifiers make another key: Ctrl+Shift+B is not Ctrl+B.
  EXPECT_EQ(ClientPresses(recorder, xtest, [&] { return xtest.TapWith({"Control_L", "Shift_L"}, "b"); }), 3);

  EXPECT_TRUE(HotKeys->UnregisterHotKey(7));
  EXPECT_FALSE(HotKeys->UnregisterHotKey(7));
  EXPECT_TRUE(Free("b", ControlMask));
  EXPECT_EQ(ClientPresses(recorder, xtest, [&] { return xtest.TapWith({"Control_L"}, "b"); }), 2);
  // The other one still works, and nothing came for the unregistered one meanwhile.
  ASSERT_TRUE(xtest.TapWith({"Control_L", "Alt_L"}, "t"));
  ASSERT_TRUE(WaitUntil([&] { return !Presses.Ids.empty(); }));
  EXPECT_EQ(Presses.Ids, std::vector<int>{8});
}

TEST_F(HotKeysX11Test, AKeyAnotherClientHoldsFailsAndLeavesNoGrab)
{
  // Another client holds only the Caps Lock variant of Ctrl+Alt+K.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const unsigned k = KqTest::KeycodeOf("k");
  const unsigned alt = Mod1Mask;
  XGrabKey(other, int(k), ControlMask | alt | LockMask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  EXPECT_FALSE(HotKeys->RegisterHotKey(1, HotKeyOf("Ctrl+Alt+K")));
  // What the failed attempt had grabbed before it met the held variant is given back.
  EXPECT_TRUE(KqTest::CanGrab(k, ControlMask | alt));
  EXPECT_TRUE(KqTest::CanGrab(k, ControlMask | alt | KqTest::NumLockMask()));
  EXPECT_FALSE(HotKeys->UnregisterHotKey(1));

  XCloseDisplay(other);
  EXPECT_TRUE(HotKeys->RegisterHotKey(1, HotKeyOf("Ctrl+Alt+K")));
  // One key under two ids is refused, as the system does; an empty key is no hotkey.
  EXPECT_FALSE(HotKeys->RegisterHotKey(2, HotKeyOf("Ctrl+Alt+K")));
  EXPECT_FALSE(HotKeys->RegisterHotKey(3, THotKey{}));
  THotKey unknown{Qt::Key_LaunchMail, THotKey::MOD_CONTROL};
  EXPECT_FALSE(HotKeys->RegisterHotKey(4, unknown));
  HotKeys.reset();
  EXPECT_TRUE(Free("k", ControlMask | alt));
}

TEST_F(HotKeysX11Test, FollowsTheKeyWhenTheLayoutChanges)
{
  TKeyboard xtest(TKeyboard::ksXTest);
  ASSERT_TRUE(HotKeys->RegisterHotKey(5, HotKeyOf("Ctrl+Y")));
  const unsigned usY = KqTest::KeycodeOf("y");
  // On a German keyboard Y and Z trade places.
  ASSERT_TRUE(KqTest::SetLayout("de"));
  const unsigned deY = KqTest::KeycodeOf("y");
  ASSERT_NE(usY, deY);
  ASSERT_TRUE(
      WaitUntil([&] { return KqTest::CanGrab(usY, ControlMask) && !KqTest::CanGrab(deY, ControlMask); }));
  ASSERT_TRUE(xtest.TapWith({"Control_L"}, "y"));
  ASSERT_TRUE(WaitUntil([&] { return Presses.Ids.size() == 1; }));
  EXPECT_EQ(Presses.Ids[0], 5);

  ASSERT_TRUE(KqTest::SetLayout("us"));
  ASSERT_TRUE(
      WaitUntil([&] { return KqTest::CanGrab(deY, ControlMask) && !KqTest::CanGrab(usY, ControlMask); }));
  ASSERT_TRUE(xtest.TapWith({"Control_L"}, "y"));
  ASSERT_TRUE(WaitUntil([&] { return Presses.Ids.size() == 2; }));
}

TEST(HotKeysX11Gone, ADisplayThatGoesAwayGivesFalseNotACrash)
{
  KqTest::TPrivateDisplay display;
  ASSERT_TRUE(display.Started());
  KqTest::TDisplayScope scope(display.Name());
  TX11HotKeys hotKeys;
  THotKey hotKey;
  ASSERT_TRUE(TextToHotKey("Ctrl+B", hotKey));
  ASSERT_TRUE(hotKeys.RegisterHotKey(1, hotKey));
  display.Kill();
  // The event loop notices the closed connection.
  WaitUntil([&] { return !hotKeys.Connection().Alive(); }, 2000);
  hotKeys.Connection().DispatchPending();
  EXPECT_FALSE(hotKeys.RegisterHotKey(2, THotKey{Qt::Key_C, THotKey::MOD_CONTROL}));
  EXPECT_TRUE(hotKeys.UnregisterHotKey(1));
  EXPECT_FALSE(hotKeys.Connection().Alive());
}
