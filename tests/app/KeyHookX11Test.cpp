// The keyboard hook library against the test display: keys pressed on the server's own keyboard
// device play the user, the recording client plays the application being typed into.
#include "app/KeyHookLibrary.h"
#include "app/SendKeys.h"
#include "platform/DesktopServices.h"
#include "platform/x11/X11KeyReceiver.h"
#include "platform/x11/X11KeyReport.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

using namespace Keyquill;
using KqTest::TKeyboard;

namespace {

struct TReports
{
  QStringList Names;
  void Key(const QString& AName) { Names << AName; }
};

// Whether another client can take the key with an XInput2 passive grab on every master keyboard,
// as the hook takes its keys (a core grab never conflicts with those).
bool CanGrabXI(unsigned AKeycode, unsigned AModifiers)
{
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int major = 2, minor = 2;
  bool ok = XIQueryVersion(d, &major, &minor) == Success;
  if (ok) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask = {XIAllMasterDevices, int(sizeof bits), bits};
    XIGrabModifiers mods = {int(AModifiers), 0};
    ok = XIGrabKeycode(d, XIAllMasterDevices, int(AKeycode), DefaultRootWindow(d), XIGrabModeAsync,
                       XIGrabModeAsync, False, &mask, 1, &mods) == 0;
    XIUngrabKeycode(d, XIAllMasterDevices, int(AKeycode), DefaultRootWindow(d), 1, &mods);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

// Keyquill's own connection as the hook sees it: the receiver window belongs to the client that
// types through XTest.
class TOwnClient
{
public:
  TOwnClient()
  {
    if (!D) return;
    W = XCreateWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
                      nullptr);
    ReportAtom = XInternAtom(D, KeyReportAtomName, False);
    XSync(D, False);
  }
  ~TOwnClient()
  {
    if (D) XCloseDisplay(D);
  }
  quint64 Window() const { return W; }
  bool Tap(const char* AKeysym)
  {
    const unsigned keycode = KqTest::KeycodeOf(AKeysym);
    if (!D || !keycode) return false;
    XTestFakeKeyEvent(D, keycode, True, 0);
    XTestFakeKeyEvent(D, keycode, False, 0);
    XSync(D, False);
    return true;
  }
  void Pump(QStringList& ANames)
  {
    while (D && XPending(D)) {
      XEvent e;
      XNextEvent(D, &e);
      if (e.type == ClientMessage && e.xclient.message_type == ReportAtom && e.xclient.format == 8)
        ANames << QString::fromUtf8(e.xclient.data.b + 1, qMin<int>(uchar(e.xclient.data.b[0]), 19));
    }
  }

private:
  Display* D = XOpenDisplay(nullptr);
  ::Window W = 0;
  Atom ReportAtom = 0;
};

class KeyHookX11Test : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    Receiver = std::make_unique<TX11KeyReceiver>();
    ASSERT_NE(Receiver->Handle(), 0u);
    Receiver->OnKey = TMethod<void(const QString&)>::Of<&TReports::Key>(&Reports);
    ASSERT_TRUE(Library.Load());
  }
  void TearDown() override
  {
    Library.UnhookKeys();
    KqTest::SetLockedModifiers(0xff, 0);
  }
  bool WaitReports(const QStringList& ANames, TOwnClient* AOwn = nullptr)
  {
    return WaitUntil([&] {
             if (AOwn) AOwn->Pump(Reports.Names);
             return Reports.Names.size() >= ANames.size();
           }) &&
           Reports.Names == ANames;
  }

  TKeyHookLibrary Library{QStringLiteral(KQ_HOOK_LIBRARY)};
  std::unique_ptr<TX11KeyReceiver> Receiver;
  TReports Reports;
};

} // namespace

TEST_F(KeyHookX11Test, CommandKeysReachKeyquillCharactersReachBothAndUnhookingGivesAllBack)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard user(TKeyboard::ksUser);
  ASSERT_TRUE(user.Valid());
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), recorder.State().Window));
  Library.SetAllowBackspace(false);

  // Characters: reported one by one and typed into the application as well.
  for (const char* key : {"a", "B", "4", "dollar", "space"})
    ASSERT_TRUE(user.Tap(key)) << key;
  EXPECT_TRUE(WaitReports({"a", "B", "4", "$", " "})) << Reports.Names.join('|').toStdString();
  EXPECT_TRUE(recorder.WaitText("aB4$ "));

  // Every command key, from the main block and from the keypad (Num Lock off), and Backspace
  // while it is not allowed: reported, and the application sees none of them.
  Reports.Names.clear();
  const char* commands[] = {"Return", "Escape", "Up",   "Down",      "Home",     "End",   "Left",
                            "Right",  "Prior",  "Next", "BackSpace", "KP_Enter", "KP_Up", "KP_Home"};
  for (const char* key : commands)
    ASSERT_TRUE(user.Tap(key)) << key;
  ASSERT_TRUE(user.Tap("z"));
  const QStringList expected{"[ENTER]",     "[ESC]",   "[UP]",    "[DOWN]", "[HOME]",
                             "[END]",       "[LEFT]",  "[RIGHT]", "[PGUP]", "[PGDN]",
                             "[BACKSPACE]", "[ENTER]", "[UP]",    "[HOME]", "z"};
  EXPECT_TRUE(WaitReports(expected)) << Reports.Names.join('|').toStdString();
  // Had any reached it, the caret would have moved, a line been added or a character erased.
  EXPECT_TRUE(recorder.WaitText("aB4$ z")) << recorder.State().Text.toStdString();

  // Backspace allowed: reported and erasing in the application too.
  Reports.Names.clear();
  Library.SetAllowBackspace(true);
  ASSERT_TRUE(user.Tap("BackSpace"));
  EXPECT_TRUE(WaitReports({"[BACKSPACE]"}));
  EXPECT_TRUE(recorder.WaitText("aB4$ "));
  Library.SetAllowBackspace(false);

  // Caps Lock and Num Lock change the characters as they do for the application.
  Reports.Names.clear();
  ASSERT_TRUE(KqTest::SetLockedModifiers(LockMask | KqTest::NumLockMask(), LockMask | KqTest::NumLockMask()));
  ASSERT_TRUE(user.Tap("q"));
  ASSERT_TRUE(user.TapKeycode(KqTest::KeycodeOf("KP_8")));
  EXPECT_TRUE(WaitReports({"Q", "8"})) << Reports.Names.join('|').toStdString();
  EXPECT_TRUE(recorder.WaitText("aB4$ Q8"));
  ASSERT_TRUE(KqTest::SetLockedModifiers(LockMask | KqTest::NumLockMask(), 0));

  // While hooked, nobody else can take the command keys.
  for (const char* key : {"Return", "Escape", "BackSpace", "KP_Enter"})
    EXPECT_FALSE(CanGrabXI(KqTest::KeycodeOf(key), 0)) << key;

  // Unhooked, every key reaches the application and nothing is reported.
  Library.UnhookKeys();
  Reports.Names.clear();
  for (const char* key : {"Left", "BackSpace", "Home", "Return", "n"})
    ASSERT_TRUE(user.Tap(key)) << key;
  EXPECT_TRUE(recorder.WaitText("\nnaB4$ 8")) << recorder.State().Text.toStdString();
  EXPECT_TRUE(Reports.Names.isEmpty()) << Reports.Names.join('|').toStdString();
  for (const char* key : {"Return", "Escape", "Up", "Prior", "BackSpace", "KP_Enter"})
    for (const unsigned mods : {0u, unsigned(ShiftMask), unsigned(LockMask)})
      EXPECT_TRUE(CanGrabXI(KqTest::KeycodeOf(key), mods)) << key << " " << mods;
}

TEST_F(KeyHookX11Test, OnlyTheReceiversOwnConnectionTypesAsKeyquillOtherXTestClientsAreKeys)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TOwnClient own;
  ASSERT_NE(own.Window(), 0u);
  TKeyboard user(TKeyboard::ksUser), other(TKeyboard::ksXTest);
  ASSERT_TRUE(Library.HookKeys(own.Window(), recorder.State().Window));
  Library.SetAllowBackspace(false);

  // Keyquill's typing reaches the application unreported.
  ASSERT_TRUE(own.Tap("k"));
  ASSERT_TRUE(recorder.WaitText("k"));
  // Another program's XTest keys, from a connection of its own and from xdotool, are keys like the
  // user's: characters reported and delivered, command keys reported and kept away.
  ASSERT_TRUE(other.Tap("m"));
  ASSERT_TRUE(other.Tap("Return"));
  ASSERT_TRUE(KqTest::Run("xdotool", {"key", "n", "Escape", "BackSpace"}));
  ASSERT_TRUE(own.Tap("j"));
  ASSERT_TRUE(user.Tap("z"));
  EXPECT_TRUE(WaitReports({"m", "[ENTER]", "n", "[ESC]", "[BACKSPACE]", "z"}, &own))
      << Reports.Names.join('|').toStdString();
  EXPECT_TRUE(recorder.WaitText("kmnjz")) << recorder.State().Text.toStdString();
}

// The program types through the bundle of its backend; the hook tells that typing apart because
// the bundle's receiver window and its injector are one X client.
TEST_F(KeyHookX11Test, TheProgramsOwnTypingThroughItsServicesIsNotReported)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TDesktopServices services = CreateDesktopServices(QCoreApplication::applicationFilePath());
  TReports own;
  services.KeyReceiver->OnKey = TMethod<void(const QString&)>::Of<&TReports::Key>(&own);
  ASSERT_TRUE(Library.HookKeys(services.KeyReceiver->Handle(), recorder.State().Window));
  Library.SetAllowBackspace(false);
  TSendKeys keys(*services.Platform);
  keys.TypeChars(QStringLiteral("snip\u00e9"));
  ASSERT_TRUE(recorder.WaitText(QStringLiteral("snip\u00e9")));
  TKeyboard user(TKeyboard::ksUser);
  ASSERT_TRUE(user.Tap("z"));
  EXPECT_TRUE(WaitUntil([&] { return !own.Names.isEmpty(); }));
  EXPECT_EQ(own.Names, QStringList{QStringLiteral("z")});
}

TEST_F(KeyHookX11Test, CommandKeysStayAwayWhileTheKeyboardDeviceOrKeymapIsReplaced)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard user(TKeyboard::ksUser), other(TKeyboard::ksXTest);
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), recorder.State().Window));
  Library.SetAllowBackspace(false);
  const char* commands[] = {"Return", "Escape", "Up",    "Down",  "Home",
                            "End",    "Left",   "Right", "Prior", "Next"};
  const QStringList names{"[ENTER]", "[ESC]",  "[UP]",    "[DOWN]", "[HOME]",
                          "[END]",   "[LEFT]", "[RIGHT]", "[PGUP]", "[PGDN]"};
  QStringList expected;
  // Had a command key reached the application, it would show as a line break or a moved caret
  // before the fence's letter.
  auto fence = [&](const char* ALetter, const QString& AText) {
    EXPECT_TRUE(user.Tap(ALetter));
    expected << ALetter;
    EXPECT_TRUE(WaitReports(expected)) << Reports.Names.join('|').toStdString();
    EXPECT_TRUE(recorder.WaitText(AText)) << recorder.State().Text.toUtf8().toPercentEncoding().toStdString();
  };
  // Each key of another device makes the server switch the core keyboard's source; the user's
  // next key switches it back.
  for (int round = 0; round < 20; ++round)
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(other.Tap("Shift_L"));
      ASSERT_TRUE(user.Tap(commands[i]));
      expected << names[i];
    }
  fence("y", "y");
  // The same layout loaded again, while the user goes on pressing command keys.
  for (int round = 0; round < 10; ++round) {
    QProcess setLayout;
    setLayout.start(QStringLiteral("setxkbmap"), {"-layout", "us", "-option", ""});
    ASSERT_TRUE(setLayout.waitForStarted());
    for (int i = 0; setLayout.state() != QProcess::NotRunning || i < 10; ++i) {
      ASSERT_TRUE(user.Tap(commands[i % 10]));
      expected << names[i % 10];
      QCoreApplication::processEvents();
    }
    if (setLayout.state() != QProcess::NotRunning) setLayout.waitForFinished();
    ASSERT_EQ(setLayout.exitCode(), 0);
  }
  fence("z", "yz");
}

TEST_F(KeyHookX11Test, AKeymapThatMovesACommandKeyMovesItsGrab)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard user(TKeyboard::ksUser);
  const unsigned caps = KqTest::KeycodeOf("Caps_Lock");
  ASSERT_NE(caps, 0u);
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), recorder.State().Window));
  EXPECT_TRUE(CanGrabXI(caps, 0));
  // Caps Lock becomes a second Escape: taken as well, the other command keys kept.
  ASSERT_TRUE(KqTest::SetLayout("us", "caps:escape"));
  EXPECT_TRUE(WaitUntil([&] { return !CanGrabXI(caps, 0); }));
  ASSERT_TRUE(user.TapKeycode(caps));
  ASSERT_TRUE(user.Tap("Return"));
  ASSERT_TRUE(user.Tap("z"));
  EXPECT_TRUE(WaitReports({"[ESC]", "[ENTER]", "z"})) << Reports.Names.join('|').toStdString();
  EXPECT_TRUE(recorder.WaitText("z")) << recorder.State().Text.toStdString();
  // Back to a plain Caps Lock: given back.
  ASSERT_TRUE(KqTest::SetLayout("us"));
  EXPECT_TRUE(WaitUntil([&] { return CanGrabXI(caps, 0); }));
  EXPECT_FALSE(CanGrabXI(KqTest::KeycodeOf("Escape"), 0));
}

TEST_F(KeyHookX11Test, KeysWithCtrlAltOrSuperAreNoTextAndDeadKeysReportWhatTheyCompose)
{
  ASSERT_TRUE(KqTest::SetLayout("de"));
  KqTest::TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  ASSERT_TRUE(WaitUntil([&] { return KqTest::ActiveWindow() == xterm.Window(); }, 10000));
  TKeyboard user(TKeyboard::ksUser);
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), xterm.Window()));
  Library.SetAllowBackspace(false);

  ASSERT_TRUE(user.TapWith({"Control_L"}, "e"));
  ASSERT_TRUE(user.TapWith({"Alt_L"}, "e"));
  ASSERT_TRUE(user.TapWith({"Super_L"}, "e"));
  ASSERT_TRUE(user.TapWith({"Control_L", "Shift_L"}, "e"));
  // AltGr is a level of the layout, not a command modifier: it types.
  ASSERT_TRUE(user.TapWith({"ISO_Level3_Shift"}, "q"));
  ASSERT_TRUE(user.Tap("dead_circumflex"));
  ASSERT_TRUE(user.Tap("e"));
  ASSERT_TRUE(user.Tap("dead_acute"));
  ASSERT_TRUE(user.Tap("a"));
  // A letter that ends no sequence of the dead key.
  ASSERT_TRUE(user.Tap("dead_circumflex"));
  ASSERT_TRUE(user.Tap("q"));
  ASSERT_TRUE(user.Tap("z"));
  EXPECT_TRUE(WaitReports({"@", "\u00ea", "\u00e1", "z"})) << Reports.Names.join('|').toStdString();
  // What the application made of the same keys.
  EXPECT_TRUE(WaitUntil([&] { return xterm.Received().endsWith("@\xc3\xaa\xc3\xa1z"); }))
      << xterm.Received().toPercentEncoding().toStdString();
}

TEST_F(KeyHookX11Test, HookingAgainReplacesTheFirstAndEndingWhileHookedLeavesNoGrab)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard user(TKeyboard::ksUser);
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), 0));
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), 0));
  // One report each: the first hook is gone, not running beside the second.
  ASSERT_TRUE(user.Tap("Escape"));
  ASSERT_TRUE(user.Tap("Down"));
  EXPECT_TRUE(WaitReports({"[ESC]", "[DOWN]"})) << Reports.Names.join('|').toStdString();
  Library.UnhookKeys();

  // A process that ends while hooked, by returning from main or by being killed.
  for (const bool kill : {false, true}) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KQ_HOOK_PROBE), {QStringLiteral(KQ_HOOK_LIBRARY)});
    ASSERT_TRUE(
        WaitUntil([&] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(probe.readLine().trimmed(), "hooked");
    if (kill) {
      probe.kill();
    } else {
      probe.closeWriteChannel();
    }
    if (probe.state() != QProcess::NotRunning) {
      ASSERT_TRUE(probe.waitForFinished(20000));
    }
    if (!kill) {
      EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(probe.exitCode(), 0);
    }
  }
  for (const char* key : {"Return", "Escape", "BackSpace"})
    EXPECT_TRUE(CanGrabXI(KqTest::KeycodeOf(key), 0)) << key;
  const QString before = recorder.State().Text;
  ASSERT_TRUE(user.Tap("Return"));
  ASSERT_TRUE(user.Tap("Escape"));
  ASSERT_TRUE(user.Tap("x"));
  EXPECT_TRUE(recorder.WaitText(before + QStringLiteral("\nx"))) << recorder.State().Text.toStdString();
}

TEST_F(KeyHookX11Test, HeldKeysRepeatInTheReportsAsInTheApplication)
{
  KqTest::TRecorder recorder;
  ASSERT_TRUE(recorder.Started());
  TKeyboard user(TKeyboard::ksUser);
  ASSERT_TRUE(Library.HookKeys(Receiver->Handle(), 0));
  // Held until the server has repeated it a few times, as a user leaning on a key.
  ASSERT_TRUE(user.Press("r"));
  EXPECT_TRUE(WaitUntil([&] { return recorder.State().Text.size() >= 4; }));
  ASSERT_TRUE(user.Release("r"));
  ASSERT_TRUE(user.Press("Down"));
  EXPECT_TRUE(WaitUntil([&] { return Reports.Names.count(QStringLiteral("[DOWN]")) >= 3; }));
  ASSERT_TRUE(user.Release("Down"));
  ASSERT_TRUE(user.Tap("z"));
  ASSERT_TRUE(WaitUntil([&] {
    return !Reports.Names.isEmpty() && Reports.Names.last() == QStringLiteral("z") &&
           recorder.State().Text.endsWith(u'z');
  }));
  const QString text = recorder.State().Text;
  // Every character the application got was reported, and nothing more.
  EXPECT_EQ(Reports.Names.count(QStringLiteral("r")), text.count(u'r'))
      << Reports.Names.join('|').toStdString();
  EXPECT_EQ(Reports.Names.size(), text.size() + Reports.Names.count(QStringLiteral("[DOWN]")));
}

TEST_F(KeyHookX11Test, TheReceiverTakesOnlyWellFormedReports)
{
  const quint64 window = Receiver->Handle();
  const char* type = KeyReportAtomName;
  // Too long, empty, not UTF-8, the wrong format, the wrong type; then a good one as the fence.
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x14") + QByteArray(19, 'a')));
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x00", 1)));
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x02\xc3\x28")));
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x01x"), 32));
  ASSERT_TRUE(KqTest::SendClientMessage(window, "SOMETHING_ELSE", QByteArray("\x01x")));
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x03\xe2\x82\xac")));
  ASSERT_TRUE(KqTest::SendClientMessage(window, type, QByteArray("\x07[ENTER]")));
  EXPECT_TRUE(WaitReports({QString::fromUtf8("\u20ac"), "[ENTER]"})) << Reports.Names.join('|').toStdString();
}

TEST(KeyHookX11Gone, ADisplayThatGoesAwayWhileHookedIsNoCrash)
{
  KqTest::TPrivateDisplay display;
  ASSERT_TRUE(display.Started());
  KqTest::TDisplayScope scope(display.Name());
  TKeyHookLibrary library(QStringLiteral(KQ_HOOK_LIBRARY));
  ASSERT_TRUE(library.Load());
  auto receiver = std::make_unique<TX11KeyReceiver>();
  ASSERT_NE(receiver->Handle(), 0u);
  ASSERT_TRUE(library.HookKeys(receiver->Handle(), 0));
  display.Kill();
  WaitUntil([&] { return receiver->Handle() == 0; }, 3000);
  EXPECT_EQ(receiver->Handle(), 0u);
  library.SetAllowBackspace(true);
  library.UnhookKeys();
  EXPECT_FALSE(library.HookKeys(0, 0));
  receiver.reset();
}
