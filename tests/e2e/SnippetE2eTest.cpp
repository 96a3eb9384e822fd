// The program as the user meets it: the drop-down hotkey pressed through XTest in the recording
// client opens the snippet list without taking the focus, typed letters filter it, and Enter types
// the chosen snippet into the client with the filter erased and the caret at the caret mark.
#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace KqTest;

namespace {

const char* const Snippets = "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">"
                             "<Chars Value=\"hello there\"/><Br/>"
                             "<Chars Value=\"help \"/><Caret/><Chars Value=\"me\"/><Br/>"
                             "<Chars Value=\"world\"/>"
                             "</Keyquill>";

QStringList VisibleWindowsOf(qint64 APid)
{
  QProcess search;
  search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(APid)});
  search.waitForFinished(10000);
  QStringList windows = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  windows.sort();
  return windows;
}

bool Keys(const QStringList& AKeys)
{
  return Run(QStringLiteral("xdotool"),
             QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + AKeys);
}

TEST(SnippetE2e, TheHotKeyOpensTheListInTheClientAndEnterTypesTheChosenSnippet)
{
  if (UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  TProgramCopy copy{QStringLiteral(KQ_PROGRAM)};
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(KQ_HOOK_LIBRARY), copy.Dir.filePath(QStringLiteral("KeyquillHook.so"))));
  WriteAll(copy.File(".tpt"), Snippets);
  TRecorder client;
  ASSERT_TRUE(client.Started());
  ASSERT_TRUE(copy.Start());
  // The first start shows the main window; the user goes back to the client.
  ASSERT_TRUE(ActivateWindow(client.State().Window));
  ASSERT_TRUE(WaitUntil([&] { return client.State().Focus; }, 10000));
  const QStringList before = VisibleWindowsOf(copy.Process.processId());

  ASSERT_TRUE(Keys({QStringLiteral("ctrl+b")}));
  ASSERT_TRUE(
      WaitUntil([&] { return VisibleWindowsOf(copy.Process.processId()).size() > before.size(); }, 10000))
      << "the list did not open";
  EXPECT_EQ(ActiveWindow(), client.State().Window) << "the list took the focus";
  ASSERT_TRUE(
      Keys({QStringLiteral("h"), QStringLiteral("e"), QStringLiteral("Down"), QStringLiteral("Return")}));
  ASSERT_TRUE(client.WaitText(QStringLiteral("help me"), 10000)) << client.State().Text.toStdString();
  EXPECT_EQ(client.State().Caret, 5) << "the caret stands at the caret mark";
  EXPECT_EQ(ActiveWindow(), client.State().Window);
  EXPECT_TRUE(WaitUntil([&] { return VisibleWindowsOf(copy.Process.processId()) == before; }));
}

} // namespace
