// The data file changed by another program while Keyquill runs: the next save keeps that version
// beside the file instead of silently writing over it.
#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace KqTest;

TEST(DataFileE2e, ASaveOverAFileAnotherProgramChangedKeepsThatVersion)
{
  if (UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  TProgramCopy copy{QStringLiteral(KQ_PROGRAM)};
  ASSERT_TRUE(copy.Copied);
  WriteAll(copy.File(".tpt"),
           "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"first\"/></Keyquill>");
  ASSERT_TRUE(copy.Start());
  auto kept = [&] {
    return QDir(copy.Dir.path())
        .entryList({QStringLiteral("keyquill.changed-*.tpt")}, QDir::Files, QDir::Name);
  };
  // Our own saves are not another program's.
  ASSERT_EQ(copy.Ask(QStringLiteral("append ours")), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
  ASSERT_TRUE(ReadAll(copy.File(".tpt")).contains("ours"));
  EXPECT_TRUE(kept().isEmpty());

  const QByteArray theirs =
      "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"written by another program\"/></Keyquill>";
  WriteAll(copy.File(".tpt"), theirs);
  ASSERT_EQ(copy.Ask(QStringLiteral("append more of ours")), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
  EXPECT_TRUE(ReadAll(copy.File(".tpt")).contains("more of ours"));
  ASSERT_EQ(kept().size(), 1);
  EXPECT_EQ(ReadAll(copy.Dir.filePath(kept().front())), theirs);

  // Once kept, the next save writes as usual.
  ASSERT_EQ(copy.Ask(QStringLiteral("append still ours")), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
  EXPECT_TRUE(ReadAll(copy.File(".tpt")).contains("still ours"));
  EXPECT_EQ(kept().size(), 1);
}
