#pragma once
// The single instance and the detection marks on a POSIX desktop: a lock and a local socket in
// the user's private runtime folder, and file locks others can look at.
#include "platform/SingleInstance.h"

#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Keyquill {

// The user's private folder for the program's sockets and locks ($XDG_RUNTIME_DIR/keyquill, or
// /tmp/keyquill-<uid> without a runtime folder), made when missing. Empty when it cannot be made
// or is not private: a folder that another user can enter or that someone else owns.
QString PrivateRuntimeFolder();

class TXdgSingleInstance : public ISingleInstance
{
public:
  // AFolder empty: PrivateRuntimeFolder().
  explicit TXdgSingleInstance(const QString& AExecutable, const QString& AFolder = QString());
  ~TXdgSingleInstance() override;
  TXdgSingleInstance(const TXdgSingleInstance&) = delete;
  TXdgSingleInstance& operator=(const TXdgSingleInstance&) = delete;

  // icUnavailable: no private folder or no socket.
  TClaim Claim() override;

  // The socket path: the folder and a hash of the executable's full path.
  QString ServerPath() const { return FServerPath; }

private:
  void AcceptConnections();
  void ReadRequest(QLocalSocket* ASocket);
  bool AskRunningInstance();

  QString FFolder;
  QString FServerPath;
  QString FLockPath;
  int FLockFd = -1;
  std::unique_ptr<QLocalServer> FServer;
};

// The two marks: N + "Mutex" in the user's private runtime folder (seen by the user's programs)
// and in /tmp (seen by every user). Each is a file the process holds a shared lock on while it
// runs; several instances hold it together, and it is released when the last one ends, however
// it ends.
class TXdgDetectionMutexes : public IDetectionMutexes
{
public:
  // AName is the executable's name without extension; empty folders take the defaults.
  explicit TXdgDetectionMutexes(const QString& AName, const QString& ASessionFolder = QString(),
                                const QString& AGlobalFolder = QString());
  ~TXdgDetectionMutexes() override;
  TXdgDetectionMutexes(const TXdgDetectionMutexes&) = delete;
  TXdgDetectionMutexes& operator=(const TXdgDetectionMutexes&) = delete;

  void Hold() override;

  QString SessionPath() const { return FSessionPath; }
  QString GlobalPath() const { return FGlobalPath; }
  bool SessionHeld() const { return FSessionFd >= 0; }
  bool GlobalHeld() const { return FGlobalFd >= 0; }

  // What another program does to see whether a mark is held; it neither takes nor changes it.
  static bool IsHeld(const QString& APath);

private:
  QString FSessionPath;
  QString FGlobalPath;
  int FSessionFd = -1;
  int FGlobalFd = -1;
};

} // namespace Keyquill
