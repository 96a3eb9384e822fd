// The program from start to end: first start, a damaged data file, the autosave, Ctrl+S, the
// backup, a second start, two copies side by side and SIGTERM. Each test copies the built program
// into a folder of its own and runs it on the fixture's display.
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>
#include <utime.h>

using namespace Keyquill;

namespace {

// The copy of these tests: the program alone in its folder, which the tests name by file.
class TCopy : public KqTest::TProgramCopy
{
public:
  TCopy() : TProgramCopy(QStringLiteral(KQ_PROGRAM)) { EXPECT_TRUE(Copied); }
  QString Data() const { return File(".tpt"); }
  QString Backup() const { return File("Backup.tpt"); }
};

void SetModified(const QString& AName, const QDateTime& ATime)
{
  const struct utimbuf times = {ATime.toSecsSinceEpoch(), ATime.toSecsSinceEpoch()};
  ASSERT_EQ(::utime(QFile::encodeName(AName).constData(), &times), 0);
}

class StartupE2e : public testing::Test
{
protected:
  void SetUp() override
  {
    if (KqTest::UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
    Localization().StartUp();
  }
};

TEST_F(StartupE2e, FirstStartWritesTheSettingsWithTheSystemLanguage)
{
  TCopy copy;
  QProcessEnvironment env = copy.Environment(0);
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
  ASSERT_FALSE(QFileInfo::exists(copy.File(".settings")));
  ASSERT_TRUE(copy.Start(0, &env));
  const QByteArray settings = ReadAll(copy.File(".settings"));
  const QString expected =
      Localization().UserLanguageCode(sid::ProgramName, QLocale(QStringLiteral("de_DE")));
  EXPECT_TRUE(settings.contains("<Language Value=" + expected.toUtf8() + "/>")) << settings.toStdString();
  // Nothing was changed: the data file is not written, the session is.
  copy.Process.terminate();
  int code = -1;
  ASSERT_TRUE(copy.WaitEnd(&code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(QFileInfo::exists(copy.Data()));
  EXPECT_TRUE(QFileInfo::exists(copy.File(".session")));
}

// A data file cut short opens with what could be read and its problems in the log; the first save
// keeps the damaged file beside itself instead of replacing it with less.
TEST_F(StartupE2e, DamagedDataFileIsReportedAndKept)
{
  TCopy copy;
  ASSERT_TRUE(copy.Start());
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(copy.Ask(QStringLiteral("append snippet number %1").arg(i)), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
  copy.Process.terminate();
  ASSERT_TRUE(copy.WaitEnd());
  const QByteArray whole = ReadAll(copy.Data());
  ASSERT_TRUE(whole.contains("snippet number 19"));
  const QByteArray cut = whole.left(whole.size() * 2 / 3);
  WriteAll(copy.Data(), cut);

  ASSERT_TRUE(copy.Start());
  const QString log = copy.Ask(QStringLiteral("log"));
  EXPECT_TRUE(log.contains(LoadStr(sid::DataCorrupt))) << log.toStdString();
  EXPECT_EQ(ReadAll(copy.Data()), cut);
  ASSERT_EQ(copy.Ask(QStringLiteral("append after the damage")), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
  const QStringList kept =
      QDir(copy.Dir.path()).entryList({QStringLiteral("keyquill.unreadable-*.tpt")}, QDir::Files);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(ReadAll(copy.Dir.filePath(kept[0])), cut);
  EXPECT_TRUE(copy.Ask(QStringLiteral("log")).contains(kept[0]));
  EXPECT_TRUE(ReadAll(copy.Data()).contains("after the damage"));
}

// What reading the data file found are the lines of the log, one a problem; the next edit starts
// the log again with what it reported (nothing here).
TEST_F(StartupE2e, DataFileProblemsAreLinesOfTheLog)
{
  TCopy copy;
  WriteAll(copy.Data(),
           "\xEF\xBB\xBF<Keyquill FormatVersion=\"9.0\"><Chars Value=\"kept text\" Colour=\"red\"/>"
           "<Chars Value=\" and more\" Shade=\"dark\"/></Keyquill>");
  ASSERT_TRUE(copy.Start());
  const QStringList lines = copy.Ask(QStringLiteral("log")).split(QStringLiteral(" | "));
  ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
  // The answer is trimmed; the later lines show the space after their sign.
  EXPECT_EQ(lines[0], LoadStr(sid::DataNewerFormat));
  EXPECT_TRUE(lines[1].startsWith(u' ') && lines[2].startsWith(u' '));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("Colour"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("Shade"))) << lines[2].toStdString();
  ASSERT_EQ(copy.Ask(QStringLiteral("append an edit")), QStringLiteral("ok"));
  EXPECT_EQ(copy.Ask(QStringLiteral("log")), QString());
}

// The write comes one interval after the last edit, never earlier, and a later edit postpones it.
TEST_F(StartupE2e, AutosaveWritesOneIntervalAfterTheLastEdit)
{
  constexpr int Interval = 1500;
  TCopy copy;
  ASSERT_TRUE(copy.Start(Interval));
  QElapsedTimer sinceEdit;
  sinceEdit.start();
  ASSERT_EQ(copy.Ask(QStringLiteral("append first")), QStringLiteral("ok"));
  EXPECT_EQ(copy.Ask(QStringLiteral("state")), QStringLiteral("modified=1 pending=1"));
  EXPECT_FALSE(QFileInfo::exists(copy.Data()));
  // Postponed: a second edit restarts the wait.
  ASSERT_TRUE(WaitUntil([&] { return sinceEdit.elapsed() >= Interval / 2; }));
  EXPECT_FALSE(QFileInfo::exists(copy.Data()));
  sinceEdit.restart();
  ASSERT_EQ(copy.Ask(QStringLiteral("append second")), QStringLiteral("ok"));
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(copy.Data()).contains("second"); }, 15000));
  EXPECT_GE(sinceEdit.elapsed(), Interval);
  EXPECT_TRUE(ReadAll(copy.Data()).contains("first"));
  EXPECT_EQ(copy.Ask(QStringLiteral("state")), QStringLiteral("modified=0 pending=0"));
}

// Ctrl+S in the window writes at once; the product's interval of ten seconds is not shortened.
TEST_F(StartupE2e, CtrlSSavesAtOnce)
{
  TCopy copy;
  ASSERT_TRUE(copy.Start());
  ASSERT_EQ(copy.Ask(QStringLiteral("append saved by the key")), QStringLiteral("ok"));
  EXPECT_EQ(copy.Ask(QStringLiteral("state")), QStringLiteral("modified=1 pending=1"));
  const QString pid = QString::number(copy.Process.processId());
  ASSERT_TRUE(KqTest::Run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                           QStringLiteral("--name"), QStringLiteral("."), QStringLiteral("windowactivate"),
                           QStringLiteral("--sync"), QStringLiteral("key"), QStringLiteral("ctrl+s")}));
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(copy.Data()).contains("saved by the key"); }, 5000));
  EXPECT_TRUE(copy.Ask(QStringLiteral("state")).startsWith(QStringLiteral("modified=0")));
}

// A backup last written five days before today at 15:00 stays; one written six days before is
// replaced with the data file as it was before the save.
TEST_F(StartupE2e, BackupIsRefreshedOnlyAfterFiveDays)
{
  const QDate today = QDate::currentDate();
  for (const int days : {5, 6}) {
    SCOPED_TRACE(days);
    TCopy copy;
    ASSERT_TRUE(copy.Start());
    ASSERT_EQ(copy.Ask(QStringLiteral("append before")), QStringLiteral("ok"));
    ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
    const QByteArray before = ReadAll(copy.Data());
    WriteAll(copy.Backup(), "old backup");
    SetModified(copy.Backup(), QDateTime(today.addDays(-days), QTime(15, 0)));
    ASSERT_EQ(copy.Ask(QStringLiteral("append after")), QStringLiteral("ok"));
    ASSERT_EQ(copy.Ask(QStringLiteral("save")), QStringLiteral("ok"));
    EXPECT_EQ(ReadAll(copy.Backup()), days == 6 ? before : QByteArray("old backup"));
    EXPECT_TRUE(ReadAll(copy.Data()).contains("after"));
  }
}

TEST_F(StartupE2e, SecondStartShowsTheFirstAndEnds)
{
  TCopy copy;
  ASSERT_TRUE(copy.Start());
  ASSERT_EQ(copy.Ask(QStringLiteral("hide")), QStringLiteral("ok"));
  ASSERT_EQ(copy.Ask(QStringLiteral("visible")), QStringLiteral("0"));
  QProcess second;
  QProcessEnvironment env = copy.Environment(0);
  env.insert(QStringLiteral("KEYQUILL_TEST_CONTROL"), copy.Control + QStringLiteral("-second"));
  second.setProcessEnvironment(env);
  second.start(copy.Program(), {});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(second.readAllStandardOutput().contains("ready"));
  EXPECT_TRUE(WaitUntil([&] { return copy.Ask(QStringLiteral("visible")) == QStringLiteral("1"); }));
  EXPECT_EQ(copy.Process.state(), QProcess::Running);
}

TEST_F(StartupE2e, CopyInAnotherFolderRunsBeside)
{
  TCopy first, second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(first.Process.state(), QProcess::Running);
  EXPECT_EQ(second.Ask(QStringLiteral("visible")), QStringLiteral("1"));
  EXPECT_EQ(first.Ask(QStringLiteral("visible")), QStringLiteral("1"));
}

// SIGTERM ends the program like a close: the modified document and the session are written.
TEST_F(StartupE2e, TermSignalSavesLikeAClose)
{
  TCopy copy;
  ASSERT_TRUE(copy.Start());
  ASSERT_EQ(copy.Ask(QStringLiteral("append written at the signal")), QStringLiteral("ok"));
  EXPECT_FALSE(QFileInfo::exists(copy.Data()));
  ASSERT_TRUE(KqTest::Run(QStringLiteral("kill"),
                          {QStringLiteral("-TERM"), QString::number(copy.Process.processId())}));
  int code = -1;
  ASSERT_TRUE(copy.WaitEnd(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadAll(copy.Data()).contains("written at the signal"));
  // The save kept the document sheet's focus state under the main window's knot of the session.
  const QByteArray session = ReadAll(copy.File(".session"));
  const qsizetype mainForm = session.indexOf("<MainForm"), sheetData = session.indexOf("<SheetData");
  EXPECT_TRUE(mainForm >= 0 && sheetData > mainForm) << session.toStdString();
  EXPECT_TRUE(session.contains("FocusedElementType=")) << session.toStdString();
}

// A start loads only what the document and the window need: the image plugins, Qt Multimedia with
// the sound server's libraries and AT-SPI are loaded on their first use, each costing every start
// its loading time otherwise.
TEST_F(StartupE2e, AStartLoadsNoImagePluginSoundOutputOrAccessibilityLibrary)
{
  TCopy copy;
  ASSERT_TRUE(copy.Start());
  QFile maps(QStringLiteral("/proc/%1/maps").arg(copy.Process.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray loaded = maps.readAll();
  EXPECT_TRUE(loaded.contains("libQt6Widgets")) << "the process's libraries are not listed";
  for (const char* library : {"/imageformats/", "libQt6Multimedia", "libpulse", "libatspi"})
    EXPECT_FALSE(loaded.contains(library)) << library;
}

} // namespace
