#include "platform/xdg/XdgSingleInstance.h"

#include "foundation/Guard.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Keyquill;

namespace {

// A copy of the probe program in its own folder, started with a private runtime folder.
class TProbeCopy
{
public:
  TProbeCopy(const QString& AFolder, const QString& ARuntime)
  {
    QDir().mkpath(AFolder);
    FPath = AFolder + QStringLiteral("/keyquill");
    QFile::copy(QStringLiteral(KQ_INSTANCE_PROBE), FPath);
    FRuntime = ARuntime;
  }
  // Starts one run; its first line says how the claim went.
  std::unique_ptr<QProcess> Start() const
  {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime);
    process->setProcessEnvironment(env);
    process->start(FPath, {});
    return process;
  }
  static QByteArray WaitLine(QProcess& AProcess)
  {
    WaitUntil([&] { return AProcess.canReadLine() || AProcess.state() == QProcess::NotRunning; }, 10000);
    return AProcess.readLine().trimmed();
  }
  // True when the run ended by itself with exit code 0.
  static bool Ended(QProcess& AProcess)
  {
    if (AProcess.state() != QProcess::NotRunning) AProcess.waitForFinished(10000);
    return AProcess.state() == QProcess::NotRunning && AProcess.exitStatus() == QProcess::NormalExit &&
           AProcess.exitCode() == 0;
  }

private:
  QString FPath;
  QString FRuntime;
};

struct TShowCounter
{
  int Count = 0;
  void Show() { ++Count; }
};

// What another user's program gets from the socket: -1 when it cannot connect, otherwise the
// bytes it reads back after asking to be shown.
int ConnectAs(uid_t AUid, const QString& APath)
{
  const QByteArray path = QFile::encodeName(APath);
  const pid_t child = fork();
  if (child == 0) {
    if (AUid != geteuid() && (setgid(AUid) != 0 || setuid(AUid) != 0)) _exit(90);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(100);
    if (write(fd, "show\n", 5) != 5) _exit(101);
    char buffer[8];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    _exit(got > 0 ? int(got) : 0);
  }
  int status = 0;
  // The server answers from the event loop, so it runs while the child waits.
  WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

uid_t NobodyUid()
{
  const passwd* entry = getpwnam("nobody");
  return entry ? entry->pw_uid : uid_t(65534);
}

} // namespace

TEST(SingleInstance, SecondStartShowsTheFirstAndEndsACopyElsewhereRunsBeside)
{
  QTemporaryDir dir;
  const QString runtime = dir.filePath(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  TProbeCopy copyA(dir.filePath(QStringLiteral("a")), runtime);
  TProbeCopy copyB(dir.filePath(QStringLiteral("b b")), runtime);

  auto first = copyA.Start();
  ASSERT_EQ(TProbeCopy::WaitLine(*first), "first");

  for (int round = 1; round <= 2; ++round) {
    auto second = copyA.Start();
    EXPECT_EQ(TProbeCopy::WaitLine(*second), "other");
    EXPECT_TRUE(TProbeCopy::Ended(*second));
    EXPECT_EQ(TProbeCopy::WaitLine(*first), "shown") << "round " << round;
  }

  auto beside = copyB.Start();
  EXPECT_EQ(TProbeCopy::WaitLine(*beside), "first");
  EXPECT_EQ(beside->state(), QProcess::Running);

  // When the first one is killed its lock goes with it; the next start is first again.
  first->kill();
  first->waitForFinished(10000);
  auto next = copyA.Start();
  EXPECT_EQ(TProbeCopy::WaitLine(*next), "first");
  next->closeWriteChannel();
  beside->closeWriteChannel();
  EXPECT_TRUE(TProbeCopy::Ended(*next));
  EXPECT_TRUE(TProbeCopy::Ended(*beside));
}

TEST(SingleInstance, AnotherUserCannotReachTheChannel)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("private"));
  ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0700), 0);
  TXdgSingleInstance instance(QStringLiteral("/opt/keyquill/keyquill"), folder);
  TShowCounter counter;
  instance.OnShowRequest = TMethod<void()>::Of<&TShowCounter::Show>(&counter);
  ASSERT_EQ(instance.Claim(), ISingleInstance::icFirst);
  // The folder's mode keeps other users away.
  chmod(QFile::encodeName(dir.path()).constData(), 0755);
  EXPECT_EQ(ConnectAs(NobodyUid(), instance.ServerPath()), -1);

  // Even with the folder and the socket opened up, the server checks who is calling.
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(instance.ServerPath()).constData(), 0777), 0);
  EXPECT_EQ(ConnectAs(NobodyUid(), instance.ServerPath()), 0);
  EXPECT_EQ(counter.Count, 0);

  // The same user is answered and the handler runs.
  EXPECT_EQ(ConnectAs(geteuid(), instance.ServerPath()), 3);
  EXPECT_TRUE(WaitUntil([&] { return counter.Count == 1; }));
}

TEST(SingleInstance, AShowHandlerThatRaisesIsReportedAndTheNextRequestIsServed)
{
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("private"));
  ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0700), 0);
  TXdgSingleInstance instance(QStringLiteral("/opt/keyquill/keyquill"), folder);
  QStringList reported;
  const TErrorSink saved = SetErrorSink([&](const std::exception& AError) { reported << AError.what(); });
  struct TRaisingOnce
  {
    int Count = 0;
    void Show()
    {
      if (++Count == 1) throw std::runtime_error("show failed");
    }
  } handler;
  instance.OnShowRequest = TMethod<void()>::Of<&TRaisingOnce::Show>(&handler);
  ASSERT_EQ(instance.Claim(), ISingleInstance::icFirst);
  // The answer goes out before the handler runs; the error reaches the sink, not the event loop.
  EXPECT_EQ(ConnectAs(geteuid(), instance.ServerPath()), 3);
  EXPECT_TRUE(WaitUntil([&] { return reported.size() == 1; }));
  EXPECT_EQ(ConnectAs(geteuid(), instance.ServerPath()), 3);
  EXPECT_TRUE(WaitUntil([&] { return handler.Count == 2; }));
  EXPECT_EQ(reported, QStringList{QStringLiteral("show failed")});
  SetErrorSink(saved);
}

TEST(SingleInstance, RefusesAFolderOthersCanEnter)
{
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("open"));
  ASSERT_EQ(mkdir(QFile::encodeName(folder).constData(), 0700), 0);
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
  TXdgSingleInstance instance(QStringLiteral("/opt/keyquill/keyquill"), folder);
  EXPECT_EQ(instance.Claim(), ISingleInstance::icUnavailable);

  // The runtime folder falls back to /tmp when $XDG_RUNTIME_DIR is not private.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
  EXPECT_EQ(PrivateRuntimeFolder(), QStringLiteral("/tmp/keyquill-%1").arg(geteuid()));
  const QString runtime = dir.filePath(QStringLiteral("runtime"));
  ASSERT_EQ(mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  EXPECT_EQ(PrivateRuntimeFolder(), runtime + QStringLiteral("/keyquill"));
  if (saved.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(DetectionMutexes, HeldWhileAnyInstanceLivesAndSeenWithoutTakingThem)
{
  QTemporaryDir session, global;
  chmod(QFile::encodeName(global.path()).constData(), 01777);
  const QString sessionPath = session.filePath(QStringLiteral("KeyquillMutex"));
  const QString globalPath = global.filePath(QStringLiteral("KeyquillMutex"));
  EXPECT_FALSE(TXdgDetectionMutexes::IsHeld(sessionPath));
  {
    auto one =
        std::make_unique<TXdgDetectionMutexes>(QStringLiteral("Keyquill"), session.path(), global.path());
    // Made, not yet held: the program takes them when its main window comes up.
    EXPECT_FALSE(one->SessionHeld());
    EXPECT_FALSE(TXdgDetectionMutexes::IsHeld(sessionPath));
    one->Hold();
    EXPECT_EQ(one->SessionPath(), sessionPath);
    EXPECT_EQ(one->GlobalPath(), globalPath);
    ASSERT_TRUE(one->SessionHeld());
    ASSERT_TRUE(one->GlobalHeld());
    EXPECT_TRUE(TXdgDetectionMutexes::IsHeld(sessionPath));
    EXPECT_TRUE(TXdgDetectionMutexes::IsHeld(globalPath));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(globalPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(QFile::encodeName(sessionPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second instance holds them too; they stay held until the last one ends.
    TXdgDetectionMutexes two(QStringLiteral("Keyquill"), session.path(), global.path());
    two.Hold();
    EXPECT_TRUE(two.SessionHeld());
    EXPECT_TRUE(two.GlobalHeld());
    one.reset();
    EXPECT_TRUE(TXdgDetectionMutexes::IsHeld(sessionPath));
    EXPECT_TRUE(TXdgDetectionMutexes::IsHeld(globalPath));

    if (geteuid() == 0) {
      // Another user sees the global mark but not the session one.
      const pid_t child = fork();
      if (child == 0) {
        if (setuid(NobodyUid()) != 0) _exit(90);
        _exit((TXdgDetectionMutexes::IsHeld(globalPath) ? 1 : 0) |
              (TXdgDetectionMutexes::IsHeld(sessionPath) ? 2 : 0));
      }
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_EQ(WEXITSTATUS(status), 1);
    }
  }
  EXPECT_FALSE(TXdgDetectionMutexes::IsHeld(sessionPath));
  EXPECT_FALSE(TXdgDetectionMutexes::IsHeld(globalPath));
}

TEST(DetectionMutexes, DoesNotFollowALinkPutInItsPlace)
{
  QTemporaryDir global;
  const QString target = global.filePath(QStringLiteral("victim"));
  QFile victim(target);
  ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
  victim.close();
  ASSERT_TRUE(QFile::link(target, global.filePath(QStringLiteral("KeyquillMutex"))));
  TXdgDetectionMutexes marks(QStringLiteral("Keyquill"), global.path(), global.path());
  marks.Hold();
  EXPECT_FALSE(marks.GlobalHeld());
  EXPECT_FALSE(TXdgDetectionMutexes::IsHeld(target));
}
