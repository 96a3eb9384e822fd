// The program's tray icon in a real tray host: embedded, its menu opened by a right click whose
// Exit ends the program with the document saved, and the close button hiding the window, which a
// click on the icon brings back and a second click hides again.
#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace KqTest;

namespace {

class TrayE2e : public testing::Test
{
protected:
  void SetUp() override
  {
    if (UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  }

  // Where the tray icon is on the screen, once the tray host has embedded it.
  static bool IconCentre(TProgramCopy& ACopy, QPoint& ACentre, QString& AAnswer)
  {
    const QRegularExpression form(
        QStringLiteral("available=1 shown=1 x=(-?\\d+) y=(-?\\d+) w=(\\d+) h=(\\d+)"));
    return WaitUntil(
        [&] {
          AAnswer = ACopy.Ask(QStringLiteral("tray"));
          const QRegularExpressionMatch m = form.match(AAnswer);
          if (!m.hasMatch() || m.captured(3).toInt() <= 0) return false;
          ACentre = QPoint(m.captured(1).toInt() + m.captured(3).toInt() / 2,
                           m.captured(2).toInt() + m.captured(4).toInt() / 2);
          return true;
        },
        10000);
  }
  static QString Capture(const QString& ACommand)
  {
    QProcess process;
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), ACommand});
    process.waitForFinished(20000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
  }
  static bool Click(const QPoint& AAt, int AButton)
  {
    return KqTest::Run(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QString::number(AAt.x()), QString::number(AAt.y()),
                        QStringLiteral("click"), QString::number(AButton)});
  }
  static QString Screenshot(const QString& AName)
  {
    const QString path = QDir::temp().filePath(AName);
    Capture(QStringLiteral("xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '%1'").arg(path));
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
  }
};

TEST_F(TrayE2e, TheIconIsEmbeddedItsMenuOpensAndExitEndsWithTheDocumentSaved)
{
  TProgramCopy copy{QStringLiteral(KQ_PROGRAM)};
  ASSERT_TRUE(copy.Copied);
  ASSERT_TRUE(copy.Start());
  QPoint icon;
  QString answer;
  ASSERT_TRUE(IconCentre(copy, icon, answer)) << answer.toStdString();
  // The tray host's panel holds the icon's window.
  EXPECT_TRUE(Capture(QStringLiteral("xwininfo -name panel -tree"))
                  .contains(QStringLiteral("(\"keyquill\" \"keyquill\")")));

  ASSERT_EQ(copy.Ask(QStringLiteral("append written at the exit")), QStringLiteral("ok"));
  ASSERT_TRUE(Click(icon, 3));
  const QRegularExpression open(QStringLiteral("^1 (\\d+) (\\d+)$"));
  QRegularExpressionMatch menu;
  ASSERT_TRUE(
      WaitUntil([&] { return (menu = open.match(copy.Ask(QStringLiteral("traymenu")))).hasMatch(); }));
  Screenshot(QStringLiteral("keyquill-e2e-tray-menu.png"));
  EXPECT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("1"))
      << "the menu leaves the window as it was";

  ASSERT_TRUE(Click(QPoint(menu.captured(1).toInt(), menu.captured(2).toInt()), 1));
  int code = -1;
  ASSERT_TRUE(copy.WaitEnd(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadAll(copy.File(".tpt")).contains("written at the exit"));
  EXPECT_TRUE(ReadAll(copy.File(".session")).contains("<MainForm"));
}

TEST_F(TrayE2e, CloseHidesTheWindowAndTheIconShowsAndHidesIt)
{
  TProgramCopy copy{QStringLiteral(KQ_PROGRAM)};
  ASSERT_TRUE(copy.Start());
  QPoint icon;
  QString answer;
  ASSERT_TRUE(IconCentre(copy, icon, answer)) << answer.toStdString();
  ASSERT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("1"));
  // The user closes the window once it is in front.
  ASSERT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("active")) == QStringLiteral("1"); }));
  ASSERT_EQ(copy.Ask(QStringLiteral("close")), QStringLiteral("ok"));
  EXPECT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("0"));
  EXPECT_EQ(copy.Process.state(), QProcess::Running);
  EXPECT_FALSE(QFileInfo::exists(copy.File(".session"))) << "hidden, not ended";

  ASSERT_TRUE(Click(icon, 1));
  QElapsedTimer sinceClick;
  sinceClick.start();
  ASSERT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("visible")) == QStringLiteral("1"); }));
  // In front: the next click hides it.
  ASSERT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("active")) == QStringLiteral("1"); }));
  Screenshot(QStringLiteral("keyquill-e2e-main-window.png"));
  // A second press within the double-click time is a double click, which the icon leaves alone.
  // (Qt's default on X11; the fixture runs no settings daemon that could change it.)
  constexpr int doubleClick = 400;
  ASSERT_TRUE(WaitUntil([&] { return sinceClick.elapsed() > 2 * doubleClick; }, 10000));
  ASSERT_TRUE(Click(icon, 1));
  EXPECT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("visible")) == QStringLiteral("0"); }));
  EXPECT_EQ(copy.Process.state(), QProcess::Running);
}

} // namespace
