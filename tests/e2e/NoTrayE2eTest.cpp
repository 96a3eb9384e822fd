// The program on a desktop without a tray host: it runs, a second start brings its hidden window
// back, and a later start shows the window instead of hiding it where nobody can reach it.
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>

using namespace KqTest;

TEST(NoTrayE2e, WithoutATrayHostTheWindowStaysReachable)
{
  if (UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  // A display of its own: no window manager, no tray host.
  TPrivateDisplay display;
  ASSERT_TRUE(display.Started());
  TProgramCopy copy{QStringLiteral(KQ_PROGRAM)};
  ASSERT_TRUE(copy.Copied);
  QProcessEnvironment env = copy.Environment();
  env.insert(QStringLiteral("DISPLAY"), display.Name());
  ASSERT_TRUE(copy.Start(0, &env));
  EXPECT_TRUE(copy.Ask(QStringLiteral("tray")).startsWith(QStringLiteral("available=0")));
  ASSERT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("1"));

  // Closed, it hides (the tray icon is on in the settings) and goes on running.
  ASSERT_EQ(copy.Ask(QStringLiteral("close")), QStringLiteral("ok"));
  EXPECT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("0"));
  EXPECT_EQ(copy.Process.state(), QProcess::Running);
  // A second start shows it and ends.
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(copy.Program(), {});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("visible")) == QStringLiteral("1"); }));

  // A later start (the session file exists now) shows the window, as there is no icon to click.
  ::kill(pid_t(copy.Process.processId()), SIGTERM);
  int code = -1;
  ASSERT_TRUE(copy.WaitEnd(&code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(copy.Start(0, &env));
  EXPECT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("visible")) == QStringLiteral("1"); }))
      << "started hidden without a tray";
}
