#pragma once
// One running instance per executable path, and the marks that let other programs see that the
// program runs.
#include "foundation/Method.h"

#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Keyquill {

// The user's private folder for the program's sockets and locks ($XDG_RUNTIME_DIR/keyquill, or
// /tmp/keyquill-<uid> without a runtime folder), made when missing. Empty when it cannot be made
// or is not private: a folder that another user can enter or that someone else owns.
QString PrivateRuntimeFolder();

class TSingleInstance
{
public:
  enum TClaim {
    // This process is the first instance; it listens for the requests of later starts.
    icFirst,
    // Another instance of the same executable runs; it was asked to show itself.
    icOther,
    // No private folder or no socket: the program runs without the check.
    icUnavailable,
  };

  // AFolder empty: PrivateRuntimeFolder().
  explicit TSingleInstance(const QString& AExecutable, const QString& AFolder = QString());
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  TClaim Claim();
  // Called on the UI thread when a later start of the same executable asks this one to show itself.
  TMethod<void()> OnShowRequest;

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

// The two detection marks: N + "Mutex" in the user's private runtime folder (seen by the user's
// programs) and in /tmp (seen by every user). Each is a file the process holds a shared lock on
// while it runs; several instances hold it together, and it is released when the last one ends,
// however it ends. Failures are ignored: the marks are only a courtesy to other programs.
class TDetectionMutexes
{
public:
  // AName is the executable's name without extension; empty folders take the defaults.
  explicit TDetectionMutexes(const QString& AName, const QString& ASessionFolder = QString(),
                             const QString& AGlobalFolder = QString());
  ~TDetectionMutexes();
  TDetectionMutexes(const TDetectionMutexes&) = delete;
  TDetectionMutexes& operator=(const TDetectionMutexes&) = delete;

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
