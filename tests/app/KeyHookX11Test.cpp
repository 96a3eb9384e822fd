// The keyboard hook library against the test display: keys pressed on the server's own keyboard
// device play the user, the recording client plays the application being typed into.
#include "app/KeyHookLibrary.h"
#include "platform/x11/X11KeyReceiver.h"
#include "platform/x11/X11KeyReport.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <X11/X.h>

using namespace Keyquill;
using KqTest::TKeyboard;

namespace {

struct TReports
{
  QStringList Names;
  void Key(const QString& AName) { Names << AName; }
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
  bool WaitReports(const QStringList& ANames)
  {
    return WaitUntil([&] { return Reports.Names.size() >= ANames.size(); }) && Reports.Names == ANames;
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
  TKeyboard user(TKeyboard::ksUser), xtest(TKeyboard::ksXTest);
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

  // What goes through the XTest device is the program's own typing: never reported.
  Reports.Names.clear();
  ASSERT_TRUE(xtest.Tap("k"));
  ASSERT_TRUE(user.Tap("m"));
  EXPECT_TRUE(WaitReports({"m"})) << Reports.Names.join('|').toStdString();
  EXPECT_TRUE(recorder.WaitText("aB4$ Q8km"));

  // Unhooked, every key reaches the application and nothing is reported.
  Library.UnhookKeys();
  Reports.Names.clear();
  for (const char* key : {"Left", "BackSpace", "Home", "Return", "n"})
    ASSERT_TRUE(user.Tap(key)) << key;
  EXPECT_TRUE(recorder.WaitText("\nnaB4$ Q8m")) << recorder.State().Text.toStdString();
  EXPECT_TRUE(Reports.Names.isEmpty()) << Reports.Names.join('|').toStdString();
  for (const char* key : {"Return", "Escape", "Up", "Prior", "BackSpace", "KP_Enter"})
    EXPECT_TRUE(KqTest::CanGrab(KqTest::KeycodeOf(key), 0)) << key;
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
