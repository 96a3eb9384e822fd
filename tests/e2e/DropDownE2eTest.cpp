// The snippet list of the real program, with the example document, in the clients a user types
// into: xterm and a GTK entry get the chosen snippet with the filter erased, Esc closes the list
// without typing, a click on an item types it, and another window coming to the front closes the
// list. The client stays the active window all the while the list is open.
#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>
#include <memory>

using namespace KqTest;

namespace {

// The example document's snippets that start with "he", in order.
const QString Hello = QStringLiteral("hello, and thank you for your message.");
const QString Help = QStringLiteral("help@example.org");

QString Capture(const QString& AProgram, const QStringList& AArgs)
{
  QProcess process;
  process.start(AProgram, AArgs);
  process.waitForFinished(10000);
  return QString::fromLatin1(process.readAllStandardOutput());
}

QStringList VisibleWindowsOf(qint64 APid)
{
  QStringList windows =
      Capture(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(APid)})
          .split(u'\n', Qt::SkipEmptyParts);
  windows.sort();
  return windows;
}

bool Keys(const QStringList& AKeys)
{
  return Run(QStringLiteral("xdotool"),
             QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + AKeys);
}

// A window's place on the screen, as xdotool tells it.
QRect GeometryOf(const QString& AWindow)
{
  const QString shell = Capture(QStringLiteral("xdotool"),
                                {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), AWindow});
  auto value = [&](const char* AName) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(AName)),
                           QRegularExpression::MultilineOption)
            .match(shell);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

class DropDownE2e : public testing::Test
{
protected:
  void SetUp() override
  {
    if (UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
    ASSERT_TRUE(SetLayout(QStringLiteral("us")));
    Copy = std::make_unique<TProgramCopy>(QStringLiteral(KQ_PROGRAM));
    ASSERT_TRUE(Copy->Copied);
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(KQ_HOOK_LIBRARY), Copy->Dir.filePath(QStringLiteral("KeyquillHook.so"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KQ_EXAMPLE), Copy->File(".tpt")));
    QFile::setPermissions(Copy->File(".tpt"), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(Copy->Start());
  }

  // Brings the client to the front and waits until it is the active window.
  void Activate(quint64 AWindow)
  {
    ASSERT_TRUE(ActivateWindow(AWindow));
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == AWindow; }, 10000));
  }

  // Presses the drop-down hotkey in the active client and waits for the list: the program's one
  // window that was not on screen before. Empty when it did not open.
  QString OpenList()
  {
    Before = VisibleWindowsOf(Copy->Process.processId());
    if (!Keys({QStringLiteral("ctrl+b")})) return {};
    QString list;
    WaitUntil(
        [&] {
          const QStringList now = VisibleWindowsOf(Copy->Process.processId());
          for (const QString& w : now)
            if (!Before.contains(w)) list = w;
          return !list.isEmpty();
        },
        10000);
    return list;
  }
  bool ListClosed()
  {
    return WaitUntil([&] { return VisibleWindowsOf(Copy->Process.processId()) == Before; }, 10000);
  }
  static QString Screenshot(const QString& AName)
  {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + AName + QStringLiteral(".png");
    KqTest::Run(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '%1'").arg(path)});
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
  }

  std::unique_ptr<TProgramCopy> Copy;
  QStringList Before;
};

// Starts the GTK twin of the recording client with a one-line entry.
std::unique_ptr<TRecorder> GtkEntry()
{
  const QByteArray plain = qgetenv("KQ_RECORDER");
  qputenv("KQ_RECORDER",
          QFileInfo(QString::fromLocal8Bit(plain)).dir().filePath("kq_gtk_recording_client").toLocal8Bit());
  auto rec = std::make_unique<TRecorder>(QStringList{QStringLiteral("--entry"), QStringLiteral("yes")});
  qputenv("KQ_RECORDER", plain);
  return rec;
}

} // namespace

TEST_F(DropDownE2e, TheGtkEntryGetsTheChosenSnippetAndKeepsTheFocus)
{
  auto entry = GtkEntry();
  ASSERT_TRUE(entry->Started());
  const quint64 window = entry->State().Window;
  Activate(window);
  ASSERT_FALSE(OpenList().isEmpty()) << "the list did not open";
  EXPECT_EQ(ActiveWindow(), window) << "the list took the focus";
  ASSERT_TRUE(Keys({QStringLiteral("h"), QStringLiteral("e")}));
  ASSERT_TRUE(entry->WaitText(QStringLiteral("he")));
  EXPECT_EQ(ActiveWindow(), window);
  ASSERT_TRUE(Keys({QStringLiteral("Down")}));
  EXPECT_EQ(ActiveWindow(), window);
  ASSERT_TRUE(Keys({QStringLiteral("Return")}));
  EXPECT_TRUE(entry->WaitText(Help)) << entry->State().Text.toStdString();
  EXPECT_TRUE(ListClosed());
  EXPECT_EQ(ActiveWindow(), window);
}

TEST_F(DropDownE2e, XtermGetsTheFilterErasedAndTheChosenSnippet)
{
  TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  Activate(xterm.Window());
  // The window manager names xterm active a moment before it has the keyboard: a probe each time
  // another letter, until xterm shows the newest.
  const QByteArray probes = "0123456789";
  bool ready = false;
  for (int i = 0; i < probes.size() && !ready; ++i) {
    Keys({QString(QChar(probes[i]))});
    ready = WaitUntil([&] { return xterm.Received().endsWith(probes[i]); }, 1000);
  }
  ASSERT_TRUE(ready) << "xterm never took the keyboard";
  QByteArray expected = xterm.Received();
  ASSERT_FALSE(OpenList().isEmpty()) << "the list did not open";
  EXPECT_EQ(ActiveWindow(), xterm.Window()) << "the list took the focus";
  ASSERT_TRUE(Keys({QStringLiteral("h"), QStringLiteral("e"), QStringLiteral("Down")}));
  EXPECT_EQ(ActiveWindow(), xterm.Window());
  ASSERT_TRUE(Keys({QStringLiteral("Return")}));
  // What the tty got: the filter, the two characters erased, the snippet; Down and Enter stayed
  // with the list.
  expected += "he\x7f\x7f" + Help.toUtf8();
  EXPECT_TRUE(xterm.WaitReceived(expected, 10000)) << xterm.Received().toStdString();
  EXPECT_TRUE(ListClosed());
}

TEST_F(DropDownE2e, EscapeClosesWithoutTypingAndAClickOnAnItemTypesIt)
{
  TRecorder client;
  ASSERT_TRUE(client.Started());
  const quint64 window = client.State().Window;
  Activate(window);
  QString list = OpenList();
  ASSERT_FALSE(list.isEmpty()) << "the list did not open";
  EXPECT_EQ(ActiveWindow(), window) << "the list took the focus";
  Screenshot(QStringLiteral("dropdown"));
  ASSERT_TRUE(Keys({QStringLiteral("Down"), QStringLiteral("Escape")}));
  ASSERT_TRUE(ListClosed());
  Screenshot(QStringLiteral("main-window"));
  // Nothing was typed, and the keys reach the client again.
  ASSERT_TRUE(Keys({QStringLiteral("x")}));
  ASSERT_TRUE(client.WaitText(QStringLiteral("x")));
  EXPECT_EQ(client.State().Text, QStringLiteral("x"));

  list = OpenList();
  ASSERT_FALSE(list.isEmpty()) << "the list did not open again";
  const QRect place = GeometryOf(list);
  ASSERT_FALSE(place.isEmpty());
  // The first item, whatever the font: every item is at least 15 pixels high.
  ASSERT_TRUE(KqTest::Run(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(place.x() + 30),
                           QString::number(place.y() + 8), QStringLiteral("click"), QStringLiteral("1")}));
  EXPECT_TRUE(client.WaitText(QStringLiteral("x") + Hello)) << client.State().Text.toStdString();
  EXPECT_TRUE(ListClosed());
  EXPECT_EQ(client.State().Clicks, 0) << "the click reached the client";
  EXPECT_EQ(ActiveWindow(), window);
}

TEST_F(DropDownE2e, AnotherWindowComingToTheFrontClosesTheListWithoutTyping)
{
  TRecorder first;
  ASSERT_TRUE(first.Started());
  TRecorder second;
  ASSERT_TRUE(second.Started());
  Activate(first.State().Window);
  ASSERT_FALSE(OpenList().isEmpty()) << "the list did not open";
  EXPECT_EQ(ActiveWindow(), first.State().Window);
  Activate(second.State().Window);
  ASSERT_TRUE(ListClosed());
  // Enter is no longer the list's: the client in front gets it.
  ASSERT_TRUE(Keys({QStringLiteral("Return")}));
  EXPECT_TRUE(second.WaitText(QStringLiteral("\n")));
  EXPECT_EQ(first.State().Text, QString());
}
