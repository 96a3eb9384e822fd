// The caret of other applications on the test display, through the fixture's accessibility bus:
// GTK 3 and Qt Widgets fields report where their caret is, xterm and applications that answer
// nonsense, hang, vanish or have no bus give the empty rectangle.
#include "platform/x11/AtspiCaret.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>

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

class X11CaretClientTest : public X11CaretTest, public testing::WithParamInterface<KqTest::TCaretClient::TKind>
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
