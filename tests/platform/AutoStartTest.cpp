/*
 * Checks the desktop entry that starts a program at login: where it is put, what it contains, when
 * creating it fails and how the program path is quoted. The entry goes under XDG_CONFIG_HOME or
 * into a folder passed to the constructor, so the tests work in temporary directories. The last
 * test hands an entry to gio and lets the started script report how it was called.
 */
#include "platform/xdg/XdgAutoStart.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

// A file that cannot be opened reads as an empty string, so a caller can poll for one that does
// not exist yet.
QString ReadAll(const QString& APath)
{
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(AutoStart, CreatesFindsAndDeletesTheEntryNamedAfterTheExecutable)
{
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TXdgAutoStart autoStart(QStringLiteral("/opt/tools/keyquill"));
  EXPECT_EQ(autoStart.EntryPath(), config.path() + QStringLiteral("/autostart/keyquill.desktop"));
  EXPECT_FALSE(autoStart.Exists());
  EXPECT_TRUE(autoStart.Delete()); // nothing to delete is no failure

  ASSERT_TRUE(autoStart.Create()); // the autostart folder is made on the way
  EXPECT_TRUE(autoStart.Exists());
  const QString text = ReadAll(autoStart.EntryPath());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nName=keyquill\n")) ||
              text.contains(QStringLiteral("\nName=Keyquill\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/tools/keyquill\"\n"))) << qPrintable(text);

  // A read-only entry is still removed.
  QFile::setPermissions(autoStart.EntryPath(), QFileDevice::ReadOwner);
  EXPECT_TRUE(autoStart.Delete());
  EXPECT_FALSE(autoStart.Exists());
  EXPECT_FALSE(QFile::exists(autoStart.EntryPath()));
  // The variable belongs to the whole process, so it must not outlive the temporary directory it
  // names.
  qunsetenv("XDG_CONFIG_HOME");
}

TEST(AutoStart, FailsWhenTheFolderCannotBeWritten)
{
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("autostart")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
  blocker.close();
  TXdgAutoStart autoStart(QStringLiteral("/opt/keyquill"), blocker.fileName());
  EXPECT_FALSE(autoStart.Create());
  EXPECT_FALSE(autoStart.Exists());

  // A path no launcher reads back the same way gets no entry rather than a wrong one.
  TXdgAutoStart percent(QStringLiteral("/opt/100%u/keyquill"), dir.filePath(QStringLiteral("entries")));
  // The entries folder itself could be created here, so the refusal comes from the percent sign in
  // the path.
  EXPECT_FALSE(percent.Create());
  EXPECT_FALSE(percent.Exists());
}

TEST(AutoStart, ExecValueQuotesEveryArgument)
{
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/a b/c")}), QStringLiteral("\"/a b/c\""));
  // Two levels of escaping add up: the Exec rules put one backslash before a dollar sign,
  // backquote or double quote, and the string rules double it, so $HOME is stored with two
  // backslashes before it.
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/x/$HOME`id`\"q\"")}),
            QStringLiteral("\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\"\""));
  // Exec-level backslash escape, then the string-level one doubles both backslashes.
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/x\\y")}), QStringLiteral("\"/x\\\\\\\\y\""));
  // A percent sign, newline or tab anywhere in an argument gives an empty result instead of a
  // quoted one.
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/x/100%f")}), QString());
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/x/a\nb")}), QString());
  EXPECT_EQ(DesktopExecValue({QStringLiteral("/x/a\tb")}), QString());
}

// A real launcher reads the entry: the program at a hostile path runs as itself, with no argument.
TEST(AutoStart, LauncherRunsExactlyTheExecutableWhateverItsPath)
{
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed";
  QTemporaryDir dir;
  const QString folder =
      dir.filePath(QStringLiteral("it's a \"dir\" with $HOME `touch pwned` ; & | * ? ~ # <x> (y)"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The name holds a space and a literal backslash followed by n, not a line break.
  const QString program = folder + QStringLiteral("/key quill\\n.sh");
  const QString marker = dir.filePath(QStringLiteral("marker"));
  {
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes the path the script was started by and its argument count, one per line, to the file
    // named in KQ_MARKER. Passing that name through the environment keeps the argument list empty.
    script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$#\" > \"$KQ_MARKER\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  }
  TXdgAutoStart autoStart(program, dir.filePath(QStringLiteral("autostart")));
  ASSERT_TRUE(autoStart.Create());

  QProcess launcher;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KQ_MARKER"), marker);
  launcher.setProcessEnvironment(env);
  // If a shell ran the backquoted part of the folder name, pwned would appear in this directory,
  // where the last check looks.
  launcher.setWorkingDirectory(dir.path());
  launcher.start(gio, {QStringLiteral("launch"), autoStart.EntryPath()});
  ASSERT_TRUE(launcher.waitForFinished(20000));
  EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().constData();
  // The launcher may return before the program has run.
  WaitUntil([&] { return ReadAll(marker).count(u'\n') == 2; }, 10000);
  // The first line must be the unchanged program path and the second 0, meaning no argument was
  // passed.
  EXPECT_EQ(ReadAll(marker), program + QStringLiteral("\n0\n"));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}
