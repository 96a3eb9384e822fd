// Global hotkeys against the test display: pressed through XTest, with the lock keys on, taken by
// another client, after a layout change, and on a display that goes away.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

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

// Straight to the server, from a connection of the test's own.
struct TOwnDisplay
{
  Display* D = XOpenDisplay(nullptr);
  ~TOwnDisplay()
  {
    if (D) XCloseDisplay(D);
  }
};

// Adds the Scroll Lock key to a modifier, as `xmodmap -e "add mod3 = Scroll_Lock"` does.
bool MapScrollLockTo(int AModifierIndex)
{
  TOwnDisplay d;
  if (!d.D) return false;
  const KeyCode scroll = XKeysymToKeycode(d.D, XK_Scroll_Lock);
  if (!scroll) return false;
  XModifierKeymap* map = XGetModifierMapping(d.D);
  map = XInsertModifiermapEntry(map, scroll, AModifierIndex);
  const bool ok = XSetModifierMapping(d.D, map) == MappingSuccess;
  XFreeModifiermap(map);
  XSync(d.D, False);
  return ok;
}

bool LockGroup(unsigned AGroup)
{
  TOwnDisplay d;
  if (!d.D || !XkbLockGroup(d.D, XkbUseCoreKbd, AGroup)) return false;
  XSync(d.D, False);
  return true;
}

// Holds Ctrl around a press of the key, whatever the layout calls it.
bool TapWithControl(TKeyboard& AKeyboard, unsigned AKeycode)
{
  bool ok = AKeyboard.Press("Control_L");
  ok = AKeyboard.TapKeycode(AKeycode) && ok;
  return AKeyboard.Release("Control_L") && ok;
}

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

TEST_F(HotKeysX11Test, EveryCombinationOfTheLockModifiersTheKeymapHasIsGrabbed)
{
  TKeyboard xtest(TKeyboard::ksXTest);
  ASSERT_TRUE(HotKeys->RegisterHotKey(3, HotKeyOf("Ctrl+B")));
  const unsigned b = KqTest::KeycodeOf("b"), num = KqTest::NumLockMask();
  ASSERT_NE(num, 0u);
  // Scroll Lock becomes a modifier after the hotkey was registered.
  ASSERT_TRUE(MapScrollLockTo(Mod3MapIndex));
  ASSERT_TRUE(WaitUntil([&] { return !KqTest::CanGrab(b, ControlMask | Mod3Mask); }));
  const unsigned locks = LockMask | num | Mod3Mask;
  int pressed = 0;
  for (unsigned mask = 0; mask <= locks; ++mask) {
    if (mask & ~locks) continue;
    SCOPED_TRACE(mask);
    EXPECT_FALSE(KqTest::CanGrab(b, ControlMask | mask));
    ASSERT_TRUE(KqTest::SetLockedModifiers(locks, mask));
    ASSERT_TRUE(xtest.TapWith({"Control_L"}, "b"));
    EXPECT_TRUE(WaitUntil([&] { return int(Presses.Ids.size()) == pressed + 1; }));
    pressed = int(Presses.Ids.size());
  }
  ASSERT_TRUE(KqTest::SetLockedModifiers(locks, 0));
  // Unregistered, every variant is free again.
  EXPECT_TRUE(HotKeys->UnregisterHotKey(3));
  for (unsigned mask = 0; mask <= locks; ++mask) {
    if (!(mask & ~locks)) {
      EXPECT_TRUE(KqTest::CanGrab(b, ControlMask | mask)) << mask;
    }
  }
}

TEST_F(HotKeysX11Test, ALayoutWithoutTheLetterTakesTheKeyOfTheFirstGroupWithItOrOfTheUsLayout)
{
  TKeyboard xtest(TKeyboard::ksXTest);
  // The keys by their place on the US layout.
  const unsigned usB = KqTest::KeycodeOf("b"), usY = KqTest::KeycodeOf("y"), usZ = KqTest::KeycodeOf("z");
  struct TCase
  {
    const char* Layout;
    unsigned Group; // locked while the hotkey is registered
    const char* HotKey;
    unsigned Key;
  };
  const TCase cases[] = {
      {"ru", 0, "Ctrl+B", usB},    // no Latin letters at all: the US place
      {"ru,us", 0, "Ctrl+B", usB}, // the other group's key
      {"us,de", 1, "Ctrl+Y", usZ}, // the current group's key, though the first has another
      {"ru,de", 0, "Ctrl+Y", usZ}, // the first group that has the letter
      {"de,ru", 1, "Ctrl+Z", usY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + c.HotKey);
    ASSERT_TRUE(KqTest::SetLayout(c.Layout));
    ASSERT_TRUE(LockGroup(c.Group));
    Presses.Ids.clear();
    ASSERT_TRUE(HotKeys->RegisterHotKey(9, HotKeyOf(c.HotKey)));
    EXPECT_FALSE(KqTest::CanGrab(c.Key, ControlMask));
    ASSERT_TRUE(TapWithControl(xtest, c.Key));
    EXPECT_TRUE(WaitUntil([&] { return Presses.Ids == std::vector<int>{9}; }));
    EXPECT_TRUE(HotKeys->UnregisterHotKey(9));
    ASSERT_TRUE(LockGroup(0));
  }
}

TEST_F(HotKeysX11Test, FollowsTheCurrentGroup)
{
  ASSERT_TRUE(KqTest::SetLayout("us,de"));
  const unsigned usY = KqTest::KeycodeOf("y"), usZ = KqTest::KeycodeOf("z");
  ASSERT_TRUE(HotKeys->RegisterHotKey(4, HotKeyOf("Ctrl+Y")));
  EXPECT_FALSE(KqTest::CanGrab(usY, ControlMask));
  ASSERT_TRUE(LockGroup(1));
  EXPECT_TRUE(
      WaitUntil([&] { return KqTest::CanGrab(usY, ControlMask) && !KqTest::CanGrab(usZ, ControlMask); }));
  ASSERT_TRUE(LockGroup(0));
  EXPECT_TRUE(
      WaitUntil([&] { return KqTest::CanGrab(usZ, ControlMask) && !KqTest::CanGrab(usY, ControlMask); }));
}

TEST_F(HotKeysX11Test, KeysBoundForTypingNeverTakeTheHotKey)
{
  const unsigned usB = KqTest::KeycodeOf("b");
  ASSERT_TRUE(KqTest::SetLayout("ru"));
  ASSERT_TRUE(HotKeys->RegisterHotKey(6, HotKeyOf("Ctrl+B")));
  ASSERT_FALSE(KqTest::CanGrab(usB, ControlMask));
  // Typing "b" under a layout without it binds a spare key to it for a while.
  TX11Platform platform;
  ASSERT_TRUE(platform.Available());
  platform.UnbindDelayMs = 60000;
  TInputRecord down;
  down.IsText = true;
  down.Scan = U'b';
  TInputRecord up = down;
  up.Flags = TInputRecord::KEYEVENTF_KEYUP;
  ASSERT_TRUE(platform.SendInput({down, up}));
  const std::set<uint8_t> spare = TX11Keymap::KeysBoundForTyping(HotKeys->Connection());
  ASSERT_EQ(spare.size(), 1u);
  // Everything the binding made the server send has reached the hotkeys.
  XSync(HotKeys->Connection().Display(), False);
  HotKeys->Connection().DispatchPending();
  EXPECT_FALSE(KqTest::CanGrab(usB, ControlMask));
  EXPECT_TRUE(KqTest::CanGrab(*spare.begin(), ControlMask));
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
