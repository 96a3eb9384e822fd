#include "FileReplace.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Keyquill {

namespace {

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

// Makes a finished rename durable; a folder that cannot be synced is no reason to fail.
void SyncFolder(const QString& AFolder)
{
  int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

TReplaceHook SetReplaceHook(TReplaceHook AHook)
{
  TReplaceHook previous = std::move(Hook());
  Hook() = std::move(AHook);
  return previous;
}

void ReplaceFile(const QString& AFileName, const TReplaceWriter& AWrite, const QString& ATempPrefix)
{
  const QString folder = QFileInfo(AFileName).absolutePath();
  if (!QFileInfo(folder).isDir()) throw EFileError(QStringLiteral("Path not found: %1").arg(folder));
  QFile temp;
  QString tempName;
  try {
    // The first free name; a name taken meanwhile by someone else moves on to the next.
    for (int n = 1;; ++n) {
      const QString candidate = QDir(folder).filePath(QStringLiteral("%1%2.tmp").arg(ATempPrefix).arg(n));
      if (QFileInfo::exists(candidate)) continue;
      temp.setFileName(candidate);
      if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        tempName = candidate;
        break;
      }
      if (!QFileInfo::exists(candidate)) RaiseCreateError(candidate, temp.errorString());
    }
    Step(TReplaceStep::TempCreated, tempName);
    AWrite(temp);
    if (temp.error() != QFileDevice::NoError) RaiseCreateError(tempName, temp.errorString());
    Step(TReplaceStep::Written, tempName);
    if (!temp.flush()) RaiseCreateError(tempName, temp.errorString());
    if (::fsync(temp.handle()) != 0) RaiseCreateError(tempName, SystemErrorText(errno));
    Step(TReplaceStep::Flushed, tempName);
    // The new file keeps the target's permissions, but never its read-only state.
    if (QFileInfo::exists(AFileName))
      temp.setPermissions(QFile::permissions(AFileName) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    temp.close();
    Step(TReplaceStep::Replacing, tempName);
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(AFileName).constData()) != 0)
      RaiseCreateError(AFileName, SystemErrorText(errno));
    SyncFolder(folder);
  } catch (...) {
    if (temp.isOpen()) temp.close();
    if (!tempName.isEmpty() && QFileInfo::exists(tempName)) QFile::remove(tempName);
    throw;
  }
}

} // namespace Keyquill
