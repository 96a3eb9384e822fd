#include "FileReplace.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Keyquill {

namespace {

// Links followed before giving up, as the kernel does.
constexpr int MaxLinks = 40;

TReplaceHook& Hook()
{
  static TReplaceHook hook;
  return hook;
}

void Step(TReplaceStep AStep, const QString& ATempName)
{
  if (Hook()) Hook()(AStep, ATempName);
}

QString SystemErrorText(int AError)
{
  return QString::fromLocal8Bit(std::strerror(AError));
}

[[noreturn]] void RaiseCreateError(const QString& AFileName, const QString& AReason)
{
  throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, AReason));
}

QByteArray Native(const QString& AName)
{
  return QFile::encodeName(AName);
}

// The file a name finally stands for: symbolic links are followed (a dangling one names the file
// to create), so the link itself is kept and its target replaced.
QString ResolveLinks(const QString& AFileName)
{
  QString name = QFileInfo(AFileName).absoluteFilePath();
  for (int i = 0; i < MaxLinks; ++i) {
    struct stat st;
    if (::lstat(Native(name).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
    const ssize_t n = ::readlink(Native(name).constData(), target.data(), target.size());
    if (n < 0 || n >= target.size())
      RaiseCreateError(AFileName, SystemErrorText(n < 0 ? errno : ENAMETOOLONG));
    target.truncate(n);
    const QString next = QFile::decodeName(target);
    name = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(name).absolutePath() + u'/' + next);
  }
  RaiseCreateError(AFileName, SystemErrorText(ELOOP));
}

bool SameFile(int AFd, const QString& AName)
{
  struct stat byFd, byName;
  return ::fstat(AFd, &byFd) == 0 && ::lstat(Native(AName).constData(), &byName) == 0 &&
         byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

// A temporary file is locked (flock) for as long as its replacement runs, so one that nobody holds
// locked was left by a replacement that died. Those are removed before the next replacement in
// their folder; a file taken over by someone else meanwhile is left alone.
void SweepStaleTemporaries(const QString& AFolder, const QString& APrefix)
{
  const QRegularExpression pattern(
      QStringLiteral("^%1[0-9]+\\.tmp$").arg(QRegularExpression::escape(APrefix)));
  const QDir folder(AFolder);
  for (const QString& entry :
       folder.entryList({APrefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
    if (!pattern.match(entry).hasMatch()) continue;
    const QString name = folder.filePath(entry);
    const int fd = ::open(Native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        SameFile(fd, name))
      ::unlink(Native(name).constData());
    ::close(fd);
  }
}

// Makes a finished rename durable; a folder that cannot be synced is no reason to fail.
void SyncFolder(const QString& AFolder)
{
  int fd = ::open(Native(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The temporary file: created exclusively under the first free name and locked; removed again
// (while still locked) unless it was renamed over the target.
class TTemporary
{
public:
  TTemporary(const QString& AFolder, const QString& APrefix, bool APrivate)
  {
    // Content of an existing target is written where only the owner can read it, until the new
    // file has the target's permissions; a new file gets the usual ones.
    const mode_t mode = APrivate ? 0600 : 0666;
    const QDir folder(AFolder);
    for (int n = 1;; ++n) {
      const QString candidate = folder.filePath(QStringLiteral("%1%2.tmp").arg(APrefix).arg(n));
      const int fd = ::open(Native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        RaiseCreateError(candidate, SystemErrorText(errno));
      }
      // A sweep in another process may have taken the new file for a stale one: then it is gone
      // or going, and the next name is tried.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, candidate)) {
        FFd = fd;
        Name = candidate;
        return;
      }
      ::close(fd);
    }
  }
  ~TTemporary()
  {
    if (FFd < 0) return;
    if (!FRenamed) ::unlink(Native(Name).constData());
    ::close(FFd);
  }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  int Handle() const { return FFd; }
  void Renamed() { FRenamed = true; }

  QString Name;

private:
  int FFd = -1;
  bool FRenamed = false;
};

} // namespace

TReplaceHook SetReplaceHook(TReplaceHook AHook)
{
  TReplaceHook previous = std::move(Hook());
  Hook() = std::move(AHook);
  return previous;
}

TReplaceHook FailReplaceAt(TReplaceStep AStep)
{
  return [AStep](TReplaceStep AAt, const QString&) {
    if (AAt == AStep) throw EFileError(QStringLiteral("Simulated failure"));
  };
}

void ReplaceFile(const QString& AFileName, const TReplaceWriter& AWrite, const QString& ATempPrefix)
{
  const QString target = ResolveLinks(AFileName);
  const QString folder = QFileInfo(target).absolutePath();
  if (!QFileInfo(folder).isDir()) throw EFileError(QStringLiteral("Path not found: %1").arg(folder));
  struct stat targetStat;
  const bool targetExists = ::stat(Native(target).constData(), &targetStat) == 0;

  SweepStaleTemporaries(folder, ATempPrefix);
  TTemporary temp(folder, ATempPrefix, targetExists);
  Step(TReplaceStep::TempCreated, temp.Name);
  {
    QFile file;
    if (!file.open(temp.Handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
      RaiseCreateError(temp.Name, file.errorString());
    AWrite(file);
    if (file.error() != QFileDevice::NoError) RaiseCreateError(temp.Name, file.errorString());
    Step(TReplaceStep::Written, temp.Name);
    if (!file.flush()) RaiseCreateError(temp.Name, file.errorString());
  }
  // The new file keeps the target's permissions, but never its read-only state.
  if (targetExists && ::fchmod(temp.Handle(), (targetStat.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
    RaiseCreateError(temp.Name, SystemErrorText(errno));
  if (::fsync(temp.Handle()) != 0) RaiseCreateError(temp.Name, SystemErrorText(errno));
  Step(TReplaceStep::Flushed, temp.Name);
  Step(TReplaceStep::Replacing, temp.Name);
  if (std::rename(Native(temp.Name).constData(), Native(target).constData()) != 0)
    RaiseCreateError(AFileName, SystemErrorText(errno));
  temp.Renamed();
  SyncFolder(folder);
}

void RemoveStaleTemporaries(const QString& AFolder, const QString& APrefix)
{
  SweepStaleTemporaries(AFolder, APrefix);
}

} // namespace Keyquill
