#include "XdgSingleInstance.h"

#include "foundation/Guard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Keyquill {

namespace {

const QByteArray ShowRequest = "show\n";
const QByteArray ShowAnswer = "ok\n";
constexpr int RequestTimeoutMs = 3000;

bool IsPrivateFolder(const QByteArray& APath)
{
  struct stat st;
  return lstat(APath.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// The uid of the process at the other end of a local socket; -1 when it cannot be told.
long PeerUid(qintptr ADescriptor)
{
  struct ucred cred;
  socklen_t size = sizeof(cred);
  if (ADescriptor < 0 || getsockopt(int(ADescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return -1;
  return long(cred.uid);
}

int OpenRegularFile(const QString& APath, int AFlags, mode_t AMode)
{
  // Never through a link, never blocking on a pipe someone put there.
  const int fd =
      open(QFile::encodeName(APath).constData(), AFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, AMode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

QString PrivateRuntimeFolder()
{
  QString folder;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/') && IsPrivateFolder(runtime))
    folder = QFile::decodeName(runtime) + QStringLiteral("/keyquill");
  else
    folder = QStringLiteral("/tmp/keyquill-%1").arg(geteuid());
  const QByteArray path = QFile::encodeName(folder);
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(path) ? folder : QString();
}

TXdgSingleInstance::TXdgSingleInstance(const QString& AExecutable, const QString& AFolder)
    : FFolder(AFolder.isEmpty() ? PrivateRuntimeFolder() : AFolder)
{
  const QString path = QFileInfo(AExecutable).absoluteFilePath();
  const QByteArray hash =
      QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  if (!FFolder.isEmpty()) {
    FServerPath = FFolder + QStringLiteral("/instance-") + QString::fromLatin1(hash);
    FLockPath = FServerPath + QStringLiteral(".lock");
  }
}

TXdgSingleInstance::~TXdgSingleInstance()
{
  if (FServer) FServer->close();
  FServer.reset();
  if (FLockFd >= 0) close(FLockFd);
}

ISingleInstance::TClaim TXdgSingleInstance::Claim()
{
  if (FServerPath.isEmpty() || !IsPrivateFolder(QFile::encodeName(FFolder)) ||
      QFile::encodeName(FServerPath).size() >= int(sizeof(sockaddr_un::sun_path)))
    return icUnavailable;
  // The lock decides who is first; the kernel drops it when its process ends, however it ends.
  FLockFd = OpenRegularFile(FLockPath, O_RDWR | O_CREAT, 0600);
  if (FLockFd < 0) return icUnavailable;
  if (flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(FLockFd);
    FLockFd = -1;
    if (!busy) return icUnavailable;
    AskRunningInstance();
    return icOther;
  }
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by an instance that crashed; the lock says none runs now.
  QLocalServer::removeServer(FServerPath);
  if (!FServer->listen(FServerPath)) {
    FServer.reset();
    return icUnavailable;
  }
  QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(),
                   [this] { Guarded([this] { AcceptConnections(); }); });
  return icFirst;
}

void TXdgSingleInstance::AcceptConnections()
{
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (PeerUid(socket->socketDescriptor()) != long(geteuid())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [this, socket] { Guarded([&] { ReadRequest(socket); }); });
    // A client that connects and says nothing is dropped.
    QPointer<QLocalSocket> guard(socket);
    QTimer::singleShot(RequestTimeoutMs, socket, [guard] {
      Guarded([&] {
        if (guard) guard->abort();
      });
    });
    // A handler that raises for one request leaves the others served.
    if (socket->bytesAvailable() > 0) Guarded([&] { ReadRequest(socket); });
  }
}

void TXdgSingleInstance::ReadRequest(QLocalSocket* ASocket)
{
  if (ASocket->bytesAvailable() < ShowRequest.size()) return;
  const QByteArray request = ASocket->read(ShowRequest.size());
  if (request != ShowRequest) {
    ASocket->abort();
    return;
  }
  ASocket->write(ShowAnswer);
  ASocket->flush();
  ASocket->disconnectFromServer();
  if (OnShowRequest) OnShowRequest();
}

bool TXdgSingleInstance::AskRunningInstance()
{
  // The first instance may hold the lock but not listen yet; it gets a moment.
  QDeadlineTimer deadline(RequestTimeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(FServerPath);
    if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
      if (PeerUid(socket.socketDescriptor()) != long(geteuid())) return false;
      socket.write(ShowRequest);
      if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
      while (socket.bytesAvailable() < ShowAnswer.size() &&
             socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
        ;
      return socket.read(ShowAnswer.size()) == ShowAnswer;
    }
    QThread::msleep(20);
  }
  return false;
}

TXdgDetectionMutexes::TXdgDetectionMutexes(const QString& AName, const QString& ASessionFolder,
                                           const QString& AGlobalFolder)
{
  const QString file = AName + QStringLiteral("Mutex");
  const QString session = ASessionFolder.isEmpty() ? PrivateRuntimeFolder() : ASessionFolder;
  const QString global = AGlobalFolder.isEmpty() ? QStringLiteral("/tmp") : AGlobalFolder;
  if (!session.isEmpty()) FSessionPath = session + u'/' + file;
  FGlobalPath = global + u'/' + file;
}

void TXdgDetectionMutexes::Hold()
{
  if (SessionHeld() || GlobalHeld()) return;
  // Readable by everyone who may look: the session mark by the user, the global one by all.
  auto hold = [](const QString& APath, mode_t AMode) {
    if (APath.isEmpty()) return -1;
    // A new mark gets its mode whatever the umask; an existing one is only read.
    int fd = OpenRegularFile(APath, O_RDONLY | O_CREAT | O_EXCL, AMode);
    if (fd >= 0)
      fchmod(fd, AMode);
    else if (errno == EEXIST)
      fd = OpenRegularFile(APath, O_RDONLY, 0);
    if (fd < 0) return -1;
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  FSessionFd = hold(FSessionPath, 0600);
  FGlobalFd = hold(FGlobalPath, 0644);
}

TXdgDetectionMutexes::~TXdgDetectionMutexes()
{
  if (FSessionFd >= 0) close(FSessionFd);
  if (FGlobalFd >= 0) close(FGlobalFd);
}

bool TXdgDetectionMutexes::IsHeld(const QString& APath)
{
  const int fd = OpenRegularFile(APath, O_RDONLY, 0);
  if (fd < 0) return false;
  // Asks whether a write lock could be placed, without placing one.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

} // namespace Keyquill
