#pragma once
// The built program copied into a folder of its own, started on the fixture's display and asked
// things through the test build's control socket.
#include "WaitUntil.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

namespace KqTest {

// One command to a running test build through its control socket; its one-line answer.
inline QString AskProgram(const QString& AControl, const QString& ACommand)
{
  QLocalSocket socket;
  socket.connectToServer(AControl);
  if (!socket.waitForConnected(5000)) return QStringLiteral("<no connection>");
  socket.write(ACommand.toUtf8() + '\n');
  socket.flush();
  if (!WaitUntil([&] { return socket.canReadLine(); }, 10000)) return QStringLiteral("<no answer>");
  return QString::fromUtf8(socket.readLine()).trimmed();
}

class TProgramCopy
{
public:
  QTemporaryDir Dir;
  QProcess Process;
  QString Control = QStringLiteral("kq-e2e-") + QUuid::createUuid().toString(QUuid::Id128);
  QByteArray Output;

  explicit TProgramCopy(const QString& AProgram) { Copied = QFile::copy(AProgram, Program()); }
  ~TProgramCopy()
  {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
  bool Copied = false;
  QString Program() const { return Dir.filePath(QStringLiteral("keyquill")); }
  QString File(const char* ASuffix) const { return Dir.filePath(QStringLiteral("keyquill") + ASuffix); }

  // The environment a start gets: the display as a user's, the control socket, the ready mark
  // and, when AInterval is positive, a shorter autosave.
  QProcessEnvironment Environment(int AInterval = 0) const
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test runs offscreen; the program runs on the display, as a user starts it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KEYQUILL_TEST_CONTROL"), Control);
    env.insert(QStringLiteral("KEYQUILL_REPORT_READY"), QStringLiteral("1"));
    if (AInterval > 0) env.insert(QStringLiteral("KEYQUILL_AUTOSAVE_INTERVAL"), QString::number(AInterval));
    return env;
  }

  // Starts the copy and waits until it has loaded its document and gone idle.
  bool Start(int AInterval = 0, const QProcessEnvironment* AEnv = nullptr)
  {
    Output.clear();
    Process.setProcessEnvironment(AEnv ? *AEnv : Environment(AInterval));
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    Process.start(Program(), {});
    if (!Process.waitForStarted(10000)) return false;
    return WaitUntil(
               [&] {
                 Output += Process.readAllStandardOutput();
                 return Output.contains("ready\n") || Process.state() == QProcess::NotRunning;
               },
               20000) &&
           Output.contains("ready\n");
  }

  QString Ask(const QString& ACommand) { return AskProgram(Control, ACommand); }

  bool WaitEnd(int* AExitCode = nullptr)
  {
    const bool ended = WaitUntil([&] { return Process.state() == QProcess::NotRunning; }, 20000);
    if (AExitCode) *AExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    return ended;
  }
};

} // namespace KqTest
