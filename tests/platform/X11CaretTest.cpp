// The caret of other applications on the test display, through the fixture's accessibility bus:
// GTK 3 and Qt Widgets fields report where their caret is, xterm and applications that answer
// nonsense, hang, vanish or have no bus give the empty rectangle.
#include "platform/x11/AtspiCaret.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

#include <signal.h>

using namespace Keyquill;

namespace {

QString Hex(const QString& AText)
{
  return AText.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(AText.toUtf8().toHex());
}

class X11CaretTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_FALSE(KqTest::UseFixtureSessionBus().isEmpty()) << "the fixture has no session bus";
    Platform = std::make_unique<TX11Platform>();
  }

  // Makes the client's window the foreground and waits until its caret is reported at all.
  void Activate(KqTest::TCaretClient& AClient)
  {
    ASSERT_TRUE(AClient.Started());
    KqTest::ActivateWindow(AClient.Window());
    ASSERT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == AClient.Window(); }, 10000));
  }

  // The caret Keyquill reports, once the client's accessible side has caught up with its widgets.
  QRect ReportedNear(const QRect& AOwn)
  {
    QRect r;
    WaitUntil(
        [&] {
          Platform->ForegroundCaretRect(r);
          return Near(r, AOwn);
        },
        5000);
    return r;
  }

  // One answer within its time budget, asked again while the client is too slow to give it in
  // time (a loaded machine); the event loop does not run meanwhile.
  bool AnswerNear(const QRect& AOwn, QRect& AReported, int ATimeoutMs = 5000)
  {
    QDeadlineTimer deadline(ATimeoutMs);
    do {
      if (Platform->ForegroundCaretRect(AReported) && Near(AReported, AOwn)) return true;
    } while (!deadline.hasExpired());
    return false;
  }

  // Qt's accessible line edit places its text a few pixels above where it draws it.
  static bool Near(const QRect& AReported, const QRect& AOwn)
  {
    return !AReported.isEmpty() && std::abs(AReported.x() - AOwn.x()) <= 3 &&
           std::abs(AReported.top() - AOwn.top()) <= 5 && std::abs(AReported.bottom() - AOwn.bottom()) <= 5;
  }

  std::unique_ptr<TX11Platform> Platform;
};

struct TCaretCase
{
  const char* Name;
  const char* Widget; // GTK's name; Qt's is "line" or "text"
  QString Text;
  int Caret;
  bool QtTellsNothing = false; // Qt has no character to measure and a field taller than a line
};

const QString LongLine = QStringLiteral("The quick brown fox jumps over the lazy dog, and on and on it runs");

std::vector<TCaretCase> CaretCases()
{
  return {
      {"start of a long line", "entry", LongLine, 0},
      {"middle of a long line", "entry", LongLine, 20},
      {"end of a long line", "entry", LongLine, int(LongLine.size())},
      {"empty field", "entry", QString(), 0},
      {"start of a text", "view", LongLine + "\nsecond line", 0},
      {"middle of a long line in a text", "view", LongLine + "\nsecond line", 31},
      {"end of a long line before the next", "view", LongLine + "\nsecond line", int(LongLine.size())},
      {"second line", "view", LongLine + "\nsecond line", int(LongLine.size()) + 4},
      {"end of the text", "view", LongLine + "\nsecond line", int(LongLine.size()) + 12},
      {"empty line", "view", LongLine + "\n\nthird", int(LongLine.size()) + 1},
      {"empty text", "view", QString(), 0, true},
  };
}

class X11CaretClientTest : public X11CaretTest,
                           public testing::WithParamInterface<KqTest::TCaretClient::TKind>
{
};

} // namespace

TEST_P(X11CaretClientTest, ReportsTheClientsOwnCaret)
{
  KqTest::TCaretClient client(GetParam());
  Activate(client);
  for (const TCaretCase& c : CaretCases()) {
    SCOPED_TRACE(c.Name);
    QString widget = c.Widget;
    if (GetParam() == KqTest::TCaretClient::ckQt) widget = widget == "entry" ? "line" : "text";
    const QRect own = client.Command(QString("%1 %2 %3").arg(widget).arg(c.Caret).arg(Hex(c.Text)));
    ASSERT_FALSE(own.isEmpty());
    if (c.QtTellsNothing && GetParam() == KqTest::TCaretClient::ckQt) {
      QRect reported;
      EXPECT_FALSE(Platform->ForegroundCaretRect(reported));
      EXPECT_TRUE(reported.isEmpty());
      continue;
    }
    const QRect reported = ReportedNear(own);
    EXPECT_TRUE(Near(reported, own)) << "own " << own.x() << "," << own.y() << " " << own.width() << "x"
                                     << own.height() << "; reported " << reported.x() << "," << reported.y()
                                     << " " << reported.width() << "x" << reported.height();
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, X11CaretClientTest,
                         testing::Values(KqTest::TCaretClient::ckGtk, KqTest::TCaretClient::ckQt),
                         [](const testing::TestParamInfo<KqTest::TCaretClient::TKind>& AInfo) {
                           return AInfo.param == KqTest::TCaretClient::ckGtk ? "Gtk" : "Qt";
                         });

TEST_F(X11CaretTest, XtermOffersNoCaret)
{
  KqTest::TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  KqTest::ActivateWindow(xterm.Window());
  ASSERT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == xterm.Window(); }, 10000));
  QRect r(1, 2, 3, 4);
  EXPECT_FALSE(Platform->ForegroundCaretRect(r));
  EXPECT_TRUE(r.isEmpty());
  QRect window;
  EXPECT_TRUE(Platform->ForegroundWindowRect(window));
  EXPECT_FALSE(window.isEmpty());
}

TEST_F(X11CaretTest, NonsenseExtentsGiveNoCaret)
{
  KqTest::TCaretClient client(KqTest::TCaretClient::ckQt);
  Activate(client);
  // A sound answer first, so that the bogus ones below are refused for what they say.
  const QRect own = client.Command("line 2 " + Hex("sound"));
  EXPECT_TRUE(Near(ReportedNear(own), own));
  QRect window;
  ASSERT_TRUE(Platform->ForegroundWindowRect(window));
  const struct
  {
    const char* Name;
    QRect Rect;
  } cases[] = {
      {"negative", QRect(-5000, -4000, 8, 16)},
      {"huge", QRect(window.x() + 10, window.y() + 10, 100000, 100000)},
      {"off every screen", QRect(40000, 30000, 8, 16)},
      {"outside the window", QRect(window.right() + 20, window.y() + 20, 8, 16)},
      {"no height", QRect(window.x() + 20, window.y() + 20, 8, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    client.Command(QString("bogus %1 %2 %3 %4")
                       .arg(c.Rect.x())
                       .arg(c.Rect.y())
                       .arg(c.Rect.width())
                       .arg(c.Rect.height()));
    QRect r(1, 2, 3, 4);
    EXPECT_FALSE(Platform->ForegroundCaretRect(r))
        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_TRUE(r.isEmpty());
  }
  // A rectangle inside the window is believed, so the cases above were refused for their values.
  const QRect inside(window.x() + 30, window.y() + 40, 7, 15);
  client.Command(QString("bogus %1 %2 7 15").arg(inside.x()).arg(inside.y()));
  QRect r;
  EXPECT_TRUE(Platform->ForegroundCaretRect(r));
  // The caret stands after the field's last character.
  EXPECT_EQ(r.topLeft(), QPoint(inside.x() + inside.width(), inside.y()));
}

TEST_F(X11CaretTest, HangingClientGivesNoCaretAndIsAskedAgainOnceItAnswers)
{
  for (auto kind : {KqTest::TCaretClient::ckGtk, KqTest::TCaretClient::ckQt}) {
    SCOPED_TRACE(kind == KqTest::TCaretClient::ckGtk ? "GTK" : "Qt");
    KqTest::TCaretClient client(kind);
    Activate(client);
    const QRect own = client.Command(QString(kind == KqTest::TCaretClient::ckGtk ? "entry" : "line") + " 3 " +
                                     Hex("hanging"));
    ASSERT_TRUE(Near(ReportedNear(own), own));
    ASSERT_EQ(::kill(pid_t(client.Pid()), SIGSTOP), 0);
    QRect r(1, 2, 3, 4);
    EXPECT_FALSE(Platform->ForegroundCaretRect(r));
    EXPECT_TRUE(r.isEmpty());
    // Twice: a client that hangs is not waited for again and again beyond the budget either.
    EXPECT_FALSE(Platform->ForegroundCaretRect(r));
    ::kill(pid_t(client.Pid()), SIGCONT);
    EXPECT_TRUE(Near(ReportedNear(own), own));
  }
}

TEST_F(X11CaretTest, ClientThatVanishesDuringTheQueryGivesNoCaret)
{
  KqTest::TCaretClient client(KqTest::TCaretClient::ckGtk);
  Activate(client);
  const QRect own = client.Command("entry 1 " + Hex("vanishing"));
  ASSERT_TRUE(Near(ReportedNear(own), own));
  // Stopped, it cannot answer; killed while Keyquill waits for it, its connections close.
  ASSERT_EQ(::kill(pid_t(client.Pid()), SIGSTOP), 0);
  std::atomic<bool> asking{false};
  std::thread killer([&] {
    while (!asking)
      std::this_thread::yield();
    ::kill(pid_t(client.Pid()), SIGKILL);
  });
  QRect r(1, 2, 3, 4);
  asking = true;
  const bool found = Platform->ForegroundCaretRect(r);
  killer.join();
  EXPECT_FALSE(found);
  EXPECT_TRUE(r.isEmpty());
  // And the next query, with the window gone, neither.
  EXPECT_FALSE(Platform->ForegroundCaretRect(r));
}

TEST_F(X11CaretTest, NoSessionBusGivesNoCaret)
{
  KqTest::TCaretClient client(KqTest::TCaretClient::ckGtk);
  Activate(client);
  const QRect own = client.Command("entry 1 " + Hex("no bus"));
  // A process that never had a bus (AT-SPI is one per process): a child started afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QTemporaryDir runtime;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        TX11Platform platform;
        QRect r(1, 2, 3, 4);
        const bool noCaret = !platform.ForegroundCaretRect(r) && r.isEmpty();
        const bool noSwitch = !platform.SetAccessibilityEnabled(true);
        // Once the bus is there, the same process finds the caret.
        KqTest::UseFixtureSessionBus();
        const bool later = WaitUntil([&] { return platform.ForegroundCaretRect(r) && Near(r, own); });
        std::_Exit(noCaret && noSwitch && later ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(X11CaretTest, AccessibilitySwitchIsTurnedOnOnlyWhenAskedAndBackOnlyIfOurs)
{
  auto set = [](bool AOn) {
    return KqTest::Run("dbus-send",
                       {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        QString("variant:boolean:") + (AOn ? "true" : "false")});
  };
  ASSERT_TRUE(set(false));
  // Asking for the caret does not touch the switch.
  QRect r;
  Platform->ForegroundCaretRect(r);
  EXPECT_FALSE(TAtspiCaret::AccessibilityEnabled());
  EXPECT_TRUE(Platform->SetAccessibilityEnabled(true));
  EXPECT_TRUE(TAtspiCaret::AccessibilityEnabled());
  EXPECT_TRUE(Platform->SetAccessibilityEnabled(false));
  EXPECT_FALSE(TAtspiCaret::AccessibilityEnabled());
  // A switch someone else turned on stays on.
  ASSERT_TRUE(set(true));
  EXPECT_TRUE(Platform->SetAccessibilityEnabled(true));
  EXPECT_TRUE(Platform->SetAccessibilityEnabled(false));
  EXPECT_TRUE(TAtspiCaret::AccessibilityEnabled());
  ASSERT_TRUE(set(false));
}

TEST_F(X11CaretTest, ApplicationsStartedAfterTheFirstQueryAreFound)
{
  for (auto kind : {KqTest::TCaretClient::ckQt, KqTest::TCaretClient::ckGtk, KqTest::TCaretClient::ckQt}) {
    SCOPED_TRACE(kind == KqTest::TCaretClient::ckGtk ? "GTK" : "Qt");
    KqTest::TCaretClient client(kind);
    Activate(client);
    const QRect own = client.Command(QString(kind == KqTest::TCaretClient::ckGtk ? "entry" : "line") + " 2 " +
                                     Hex("later"));
    EXPECT_TRUE(Near(ReportedNear(own), own));
    // Each one ends hanging, as if it had hung when the user closed it.
    ::kill(pid_t(client.Pid()), SIGSTOP);
    QRect r;
    EXPECT_FALSE(Platform->ForegroundCaretRect(r));
  }
}

TEST_F(X11CaretTest, QueriesNeitherRunTheEventLoopNorDependOnWhereTheyAreCalled)
{
  KqTest::TCaretClient client(KqTest::TCaretClient::ckGtk);
  Activate(client);
  const QRect own = client.Command("view 5 " + Hex("inside\nthe loop"));
  ASSERT_TRUE(Near(ReportedNear(own), own));
  // Called from the program's code: nothing queued for the event loop runs meanwhile.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  QRect r;
  EXPECT_TRUE(AnswerNear(own, r));
  EXPECT_FALSE(ran);
  // Called from a handler the event loop (GLib's, where Qt uses it) dispatches.
  int found = 0, asked = 0;
  for (int i = 0; i < 20; ++i)
    QTimer::singleShot(0, [&] {
      QRect inLoop;
      found += AnswerNear(own, inLoop);
      ++asked;
    });
  EXPECT_TRUE(WaitUntil([&] { return asked == 20; }));
  EXPECT_EQ(found, 20);
}
