// A desktop of two screens side by side: without a caret the list opens at the bottom centre of
// the screen that holds the foreground window. The X server is one wide screen; Qt sees it as two
// of 1280 x 1024 through the offscreen platform's screen list (Qt's xcb plugin took neither
// Xinerama's screens nor RandR monitors of Xvfb as screens of their own).
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// An xterm placed at AGeometry, its window id read from its own shell.
class TPlacedXterm
{
public:
  explicit TPlacedXterm(const QString& AGeometry)
  {
    const QString id = FDir.filePath("window");
    FProcess.start("xterm", {"-geometry", AGeometry, "-e", "sh", "-c",
                             QString("echo $WINDOWID > '%1.tmp'; mv '%1.tmp' '%1'; exec sleep 600").arg(id)});
    FProcess.waitForStarted(10000);
    WaitUntil([&] { return QFile::exists(id); }, 20000);
    QFile f(id);
    if (f.open(QIODevice::ReadOnly)) Window = f.readAll().trimmed().toULong();
  }
  ~TPlacedXterm()
  {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  unsigned long Window = 0;

private:
  QTemporaryDir FDir;
  QProcess FProcess;
};

QList<int> Probe(const QString& AScreens)
{
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + AScreens);
  p.setProcessEnvironment(env);
  p.start(qEnvironmentVariable("KQ_PLACEMENT_PROBE"), {});
  if (!p.waitForFinished(20000)) return {};
  QList<int> values;
  for (const QByteArray& v : p.readAllStandardOutput().trimmed().split(' '))
    values.append(v.toInt());
  return values;
}

} // namespace

TEST(PlacementX11Test, ListOpensOnTheScreenOfTheForegroundWindow)
{
  KqTest::TPrivateDisplay display({"-screen 0 2560x1024x24"});
  ASSERT_TRUE(display.Started());
  QTemporaryDir dir;
  const QString screens = dir.filePath("screens.json");
  {
    QFile f(screens);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
      {"name": "right", "x": 1280, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  KqTest::TDisplayScope scope(display.Name());
  TPlacedXterm leftTerm("80x24+100+100"), rightTerm("80x24+1500+200");
  ASSERT_NE(leftTerm.Window, 0u);
  ASSERT_NE(rightTerm.Window, 0u);
  // A list of 200 x 100 at the bottom centre of a 1280 x 1024 screen.
  const struct
  {
    const char* Name;
    unsigned long Window;
    int X;
  } cases[] = {{"on the right screen", rightTerm.Window, 1280 + 540},
               {"on the left screen", leftTerm.Window, 540},
               {"no foreground window: the primary screen", 0, 540}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(KqTest::SetRootWindowProperty("_NET_ACTIVE_WINDOW", c.Window));
    EXPECT_EQ(Probe(screens), (QList<int>{2, c.X, 924}));
  }
}
