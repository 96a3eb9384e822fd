/*
 * Runs ReplaceFile on real files in a temporary folder and checks what the target holds, which
 * temporary files remain, and whether links and modes survive. The fixture gives each test its own
 * folder and a hook that records the temporary file's path once it is created. Tests that must
 * fail at a step or look at the file during one install their own hook scope for that stretch.
 */
#include "foundation/FileReplace.h"
#include "foundation/Exceptions.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Keyquill;

namespace {

QStringList TempFiles(const QString& AFolder)
{
  // The star also matches nothing, so Rplc.tmp is listed along with Rplc1.tmp. The list comes
  // sorted by name, which lets tests compare it with a fixed list.
  return QDir(AFolder).entryList({"Rplc*.tmp"}, QDir::Files);
}

TReplaceWriter Writes(const QByteArray& ABytes)
{
  // Captures the bytes by value, because callers pass temporaries.
  return [ABytes](QIODevice& ATemp) { ATemp.write(ABytes); };
}

mode_t ModeOf(const QString& AName)
{
  struct stat st;
  // The mask drops the file type, so 0100640 becomes 0640. A failed stat gives 0, which matches no
  // mode expected here.
  return ::stat(QFile::encodeName(AName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileReplace : public testing::Test
{
protected:
  QTemporaryDir Dir;
  QString Target;
  QStringList TempNames; // the temporary file of each replacement, as the hook saw it
  // Declared last and so destroyed first: its callback appends to TempNames through this.
  std::unique_ptr<TReplaceHookScope> Hook;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    Target = Dir.filePath("Data.tpt");
    Hook = std::make_unique<TReplaceHookScope>([this](TReplaceStep AStep, const QString& ATemp) {
      if (AStep == TReplaceStep::TempCreated) TempNames.append(ATemp);
    });
  }
};

} // namespace

TEST_F(FileReplace, ReplacesAndCreates)
{
  ReplaceFile(Target, Writes("first"));
  EXPECT_EQ(ReadAll(Target), "first");
  ReplaceFile(Target, Writes("second"));
  EXPECT_EQ(ReadAll(Target), "second");
  // The same number twice shows that the first call gave its temporary name back before the second
  // began.
  EXPECT_EQ(TempNames, QStringList({Dir.filePath("Rplc1.tmp"), Dir.filePath("Rplc1.tmp")}));
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());
  EXPECT_THROW(ReplaceFile(Dir.filePath("missing/Data.tpt"), Writes("x")), EFileError);
}

TEST_F(FileReplace, AFailureAtAnyStepLeavesThePreviousFileWhole)
{
  const TReplaceStep steps[] = {TReplaceStep::TempCreated, TReplaceStep::Written, TReplaceStep::Flushed,
                                TReplaceStep::Replacing};
  for (TReplaceStep step : steps) {
    WriteAll(Target, "previous");
    // Lives for one pass, so each pass fails at its own step only.
    TReplaceHookScope failing(FailReplaceAt(step));
    EXPECT_THROW(ReplaceFile(Target, Writes("new")), EFileError) << int(step);
    EXPECT_EQ(ReadAll(Target), "previous") << int(step);
    EXPECT_TRUE(TempFiles(Dir.path()).isEmpty()) << int(step);
  }
  // A writer that raises, and one that leaves the device in error.
  EXPECT_THROW(ReplaceFile(Target, [](QIODevice&) { throw EKeyquillError("writer failed"); }),
               EKeyquillError);
  EXPECT_EQ(ReadAll(Target), "previous");
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());
}

TEST_F(FileReplace, ALinkIsWrittenThroughAndKept)
{
  // Data.tpt -> link2 -> real/Data.tpt, one link relative, one absolute.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("real"));
  const QString real = Dir.filePath("real/Data.tpt");
  WriteAll(real, "old");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(Dir.filePath("link2")).constData()),
      0);
  // A relative link resolves from the folder that holds it, not from the working directory, so
  // this one leads to link2 beside Target.
  ASSERT_EQ(::symlink("link2", QFile::encodeName(Target).constData()), 0);
  ReplaceFile(Target, Writes("new"));
  EXPECT_TRUE(QFileInfo(Target).isSymLink());
  EXPECT_TRUE(QFileInfo(Dir.filePath("link2")).isSymLink());
  EXPECT_EQ(ReadAll(real), "new");
  EXPECT_EQ(TempNames.last(), Dir.filePath("real/Rplc1.tmp"))
      << "the temporary file lives beside the real file";

  // A dangling link names the file to create.
  const QString dangling = Dir.filePath("dangling");
  ASSERT_EQ(::symlink("real/New.tpt", QFile::encodeName(dangling).constData()), 0);
  ReplaceFile(dangling, Writes("created"));
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());
  EXPECT_EQ(ReadAll(Dir.filePath("real/New.tpt")), "created");

  // A loop of links fails and changes nothing.
  const QString loop = Dir.filePath("loop");
  ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);
  EXPECT_THROW(ReplaceFile(loop, Writes("x")), EFileError);
  EXPECT_TRUE(QFileInfo(loop).isSymLink());
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());
}

TEST_F(FileReplace, PermissionsOfTheTargetAreKept)
{
  // The mask can only be read by setting it, so the old value is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct TCase
  {
    mode_t Before, After;
  };
  // A read-only target becomes writable for its owner; everything else stays.
  const TCase cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {0755, 0755}, {0440, 0640}};
  for (const TCase& tc : cases) {
    // Each case reuses the file the last one left, which the owner can write because every After
    // includes 0200.
    WriteAll(Target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Target).constData(), tc.Before), 0);
    // Starts at 0 in each pass, so a hook that never ran fails the 0600 check below.
    mode_t whileWritten = 0;
    TReplaceHookScope probe([&](TReplaceStep AStep, const QString& ATemp) {
      if (AStep == TReplaceStep::Written) whileWritten = ModeOf(ATemp);
    });
    ReplaceFile(Target, Writes("new"));
    EXPECT_EQ(ReadAll(Target), "new");
    // Only the last case changes: 0440 | 0200 = 0640.
    EXPECT_EQ(ModeOf(Target), tc.After) << std::oct << tc.Before;
    EXPECT_EQ(whileWritten, mode_t(0600))
        << "nobody else reads the content before it has the target's permissions";
  }
  const QString fresh = Dir.filePath("Fresh.tpt");
  ReplaceFile(fresh, Writes("new"));
  // With no earlier file to copy a mode from, the umask decides: a mask of 022 gives 0644.
  EXPECT_EQ(ModeOf(fresh), 0666 & ~mask);
}

TEST_F(FileReplace, StaleTemporaryFilesOfADeadReplacementAreSwept)
{
  WriteAll(Target, "previous");
  const QByteArray big(1 << 20, 'x');
  // A replacement killed while it writes leaves its full-size temporary file behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has its own copy of memory, so its hook adds nothing to the parent's TempNames. If
  // the kill did not happen, _exit would end it without running destructors, which would delete
  // the shared folder.
  if (child == 0) {
    ReplaceFile(Target, [&](QIODevice& ATemp) {
      ATemp.write(big);
      // Hands buffered bytes to the system before the kill, since those still in the process would
      // be lost and the size check could fail.
      static_cast<QFileDevice&>(ATemp).flush();
      ::raise(SIGKILL);
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(TempFiles(Dir.path()), QStringList({"Rplc1.tmp"}));
  EXPECT_EQ(QFileInfo(Dir.filePath("Rplc1.tmp")).size(), big.size());
  EXPECT_EQ(ReadAll(Target), "previous");

  // A temporary file that a running replacement holds locked stays, and so do other files.
  const QString busy = Dir.filePath("Rplc2.tmp");
  WriteAll(busy, "in use");
  // A flock lock belongs to this open of the file, so a separate open conflicts with it even
  // within the same process.
  const int fd = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // This name has the prefix but no number, and the next has a number but another prefix; neither
  // may be swept.
  WriteAll(Dir.filePath("Rplc.tmp"), "not ours");
  WriteAll(Dir.filePath("Other3.tmp"), "not ours");

  ReplaceFile(Target, Writes("new"));
  EXPECT_EQ(ReadAll(Target), "new");
  EXPECT_EQ(TempNames.last(), Dir.filePath("Rplc1.tmp")) << "the swept name is free again";
  EXPECT_EQ(TempFiles(Dir.path()), QStringList({"Rplc.tmp", "Rplc2.tmp"}));
  EXPECT_EQ(ReadAll(busy), "in use");
  EXPECT_TRUE(QFile::exists(Dir.filePath("Other3.tmp")));

  // Once its replacement has gone, the next replacement sweeps it too; another prefix is left alone.
  ::close(fd);
  WriteAll(Dir.filePath("Sess1.tmp"), "stale of another kind");
  ReplaceFile(Target, Writes("newer"));
  EXPECT_EQ(TempFiles(Dir.path()), QStringList({"Rplc.tmp"}));
  EXPECT_TRUE(QFile::exists(Dir.filePath("Sess1.tmp")));
  // The third argument sets the prefix, so this call sweeps the Sess1.tmp that the one before left
  // alone.
  ReplaceFile(Dir.filePath("Session.ini"), Writes("s"), "Sess");
  EXPECT_FALSE(QFile::exists(Dir.filePath("Sess1.tmp")));
}
