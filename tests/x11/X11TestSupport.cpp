/*
 * Starts the programs the X11 tests work against, steers them and reads back what they received.
 * TRecorder, TXterm, TCaretClient and TPrivateDisplay wait in their constructors for a file or an
 * output line that shows the program is ready. Results are then polled: WaitUntil checks a file or
 * a pipe again until the condition holds or the time is up. Child programs inherit this process's
 * environment, so UseFixtureDisplay or a TDisplayScope has to come before the object that should
 * use that display. TPointer starts nothing and talks to the X server itself.
 */
#include "X11TestSupport.h"

#include "WaitUntil.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace KqTest {

// Returns an empty string and leaves DISPLAY alone when the fixture's file cannot be read.
QString UseFixtureDisplay()
{
  QFile f(qEnvironmentVariable("KQ_X11_FIXTURE") + "/display");
  if (!f.open(QIODevice::ReadOnly)) return QString();
  QString display = QString::fromLatin1(f.readAll()).trimmed();
  qputenv("DISPLAY", display.toLatin1());
  return display;
}

QString UseFixtureSessionBus()
{
  QFile f(qEnvironmentVariable("KQ_X11_FIXTURE") + "/dbus.address");
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QByteArray address = f.readAll().trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  // An inherited accessibility bus address would take precedence over the one found through the
  // new session bus, and clients would end up on the wrong bus.
  qunsetenv("AT_SPI_BUS_ADDRESS");
  return QString::fromLatin1(address);
}

// False covers a program that does not start, times out, crashes or exits with a code other than
// 0. After the kill, the second wait collects the process before p is destroyed.
bool Run(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(AProgram, AArgs);
  if (!p.waitForFinished(ATimeoutMs)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool SetLayout(const QString& ALayout, const QString& AOptions)
{
  // setxkbmap adds options to those already set. The empty -option clears them first, so that one
  // test's options do not leak into the next.
  QStringList args{"-layout", ALayout, "-option", ""};
  if (!AOptions.isEmpty()) args << "-option" << AOptions;
  return Run("setxkbmap", args);
}

TRecorder::TRecorder(const QStringList& AExtraArgs)
{
  FStatePath = FDir.filePath("state");
  FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  FProcess.start(qEnvironmentVariable("KQ_RECORDER"), QStringList{"--state", FStatePath} + AExtraArgs);
  // A running process is not enough: keys typed before the window has focus would go elsewhere.
  // The recorder reports focus in its state file, so that is what is awaited.
  FStarted = FProcess.waitForStarted(10000) && WaitUntil([this] { return State().Focus; }, 20000);
}

TRecorder::~TRecorder()
{
  FProcess.kill();
  FProcess.waitForFinished(10000);
}

// Reads the file anew on each call. A missing file gives a default state, and Valid is set only by
// the text line, which the recorder writes last.
TRecorderState TRecorder::State() const
{
  TRecorderState s;
  QFile f(FStatePath);
  if (!f.open(QIODevice::ReadOnly)) return s;
  for (const QByteArray& line : f.readAll().split('\n')) {
    int eq = line.indexOf('=');
    if (eq < 0) continue;
    QByteArray key = line.left(eq), value = line.mid(eq + 1);
    if (key == "window")
      s.Window = value.toULongLong();
    else if (key == "focus")
      s.Focus = value == "1";
    else if (key == "presses")
      s.Presses = value.toLong();
    else if (key == "synthetic")
      s.Synthetic = value.toLong();
    else if (key == "repeats")
      s.Repeats = value.toLong();
    else if (key == "held")
      s.Held = value.toInt();
    else if (key == "clicks")
      s.Clicks = value.toLong();
    else if (key == "caret")
      s.Caret = value.toInt();
    else if (key == "caretrect") {
      QList<QByteArray> v = value.split(' ');
      if (v.size() == 4) s.CaretRect = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    } else if (key == "text") {
      s.Text = QString::fromUtf8(QByteArray::fromHex(value));
      s.Valid = true;
    }
  }
  return s;
}

// One moment of equality is enough, so characters that arrive after the match go unnoticed here.
bool TRecorder::WaitText(const QString& AText, int ATimeoutMs) const
{
  return WaitUntil([&] { return State().Text == AText; }, ATimeoutMs);
}

// Runs a shell inside xterm that stores the window id, creates the ready file and then becomes
// cat, which copies the terminal's input to a file. In raw mode the bytes arrive as xterm sends
// them, so Return shows up as \r and not as \n.
TXterm::TXterm()
{
  QString out = FDir.filePath("received"), ready = FDir.filePath("ready"), win = FDir.filePath("window");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  FProcess.setProcessEnvironment(env);
  FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  // The reader says it is ready only once the tty is raw, so no early key is cooked.
  FProcess.start(
      "xterm",
      {"-u8", "-class", "KqXterm", "-geometry", "80x24+50+50", "-e", "sh", "-c",
       QString("stty raw -echo; echo $WINDOWID > '%1'; : > '%2'; exec cat > '%3'").arg(win, ready, out)});
  FStarted = FProcess.waitForStarted(10000) && WaitUntil([&] { return QFile::exists(ready); }, 20000);
  if (FStarted) {
    // The shell writes the window id before it creates the ready file, so the id is complete by
    // now.
    QFile f(win);
    FStarted = f.open(QIODevice::ReadOnly);
    FWindow = f.readAll().trimmed().toULongLong();
  }
}

TXterm::~TXterm()
{
  FProcess.kill();
  FProcess.waitForFinished(10000);
}

// Gives the input since the start, not just what is new. An unreadable file and no input both give
// an empty array.
QByteArray TXterm::Received() const
{
  QFile f(FDir.filePath("received"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TXterm::WaitReceived(const QByteArray& ABytes, int ATimeoutMs) const
{
  return WaitUntil([&] { return Received() == ABytes; }, ATimeoutMs);
}

// The client's stdout carries the protocol, so only its stderr is passed on. Its first line has to
// be "ready", the window id and the process id, separated by spaces.
TCaretClient::TCaretClient(TKind AKind)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  env.insert("QT_QPA_PLATFORM", "xcb");
  FProcess.setProcessEnvironment(env);
  FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess.start(qEnvironmentVariable(AKind == ckGtk ? "KQ_GTK_CARET_CLIENT" : "KQ_QT_CARET_CLIENT"), {});
  FStarted = FProcess.waitForStarted(10000) && WaitUntil(
                                                   [this] {
                                                     FOutput += FProcess.readAllStandardOutput();
                                                     return FOutput.contains('\n');
                                                   },
                                                   20000);
  const QList<QByteArray> f = FOutput.left(FOutput.indexOf('\n')).split(' ');
  // Keeps whatever followed the first line for Command. After a timeout indexOf gives -1, so
  // nothing is removed, and FStarted is already false.
  FOutput.remove(0, FOutput.indexOf('\n') + 1);
  FStarted = FStarted && f.size() == 3 && f[0] == "ready";
  if (FStarted) {
    FWindow = f[1].toULongLong();
    FPid = f[2].toLongLong();
  }
}

TCaretClient::~TCaretClient()
{
  FProcess.kill();
  FProcess.waitForFinished(10000);
}

// Sends a line and waits for "caret N x y w h", where N counts the commands sent. The number is
// not part of the command, so the client has to count along. If command 3 timed out, its late
// answer is thrown away while command 4 waits for its own. A timeout or an answer without four
// numbers gives a null rectangle.
QRect TCaretClient::Command(const QString& ALine)
{
  // The trailing space keeps "caret 1" from matching an answer that starts with "caret 12".
  const QByteArray want = "caret " + QByteArray::number(++FSeq) + ' ';
  FProcess.write(ALine.toUtf8() + '\n');
  QRect caret;
  WaitUntil(
      [&] {
        FOutput += FProcess.readAllStandardOutput();
        int eol;
        while ((eol = FOutput.indexOf('\n')) >= 0) {
          const QByteArray line = FOutput.left(eol);
          FOutput.remove(0, eol + 1);
          if (!line.startsWith(want)) continue;
          const QList<QByteArray> v = line.mid(want.size()).split(' ');
          if (v.size() == 4) caret = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
          return true;
        }
        return false;
      },
      10000);
  return caret;
}

TPrivateDisplay::TPrivateDisplay(const QStringList& AServerArgs)
{
  const QString numberFile = FDir.filePath("display");
  FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Xvfb picks a free display number itself and writes it to descriptor 3, which the shell has
  // pointed at the file. Because of exec the server replaces the shell, so Kill reaches the server
  // and not just a parent.
  FServer.start(
      "sh", {"-c", QString("exec Xvfb -displayfd 3 %1 -nolisten tcp 3>'%2'")
                       .arg(AServerArgs.isEmpty() ? QString("-screen 0 640x480x24") : AServerArgs.join(' '),
                            numberFile)});
  if (!FServer.waitForStarted(10000)) return;
  QString number;
  WaitUntil(
      [&] {
        QFile f(numberFile);
        if (f.open(QIODevice::ReadOnly)) number = QString::fromLatin1(f.readAll()).trimmed();
        // A server that has already exited ends the wait at once instead of using up the 20
        // seconds. FName then stays empty.
        return !number.isEmpty() || FServer.state() == QProcess::NotRunning;
      },
      20000);
  if (!number.isEmpty()) FName = ':' + number;
}

TPrivateDisplay::~TPrivateDisplay()
{
  Kill();
}

void TPrivateDisplay::Kill()
{
  if (FServer.state() != QProcess::NotRunning) {
    FServer.kill();
    FServer.waitForFinished(10000);
  }
}

// DISPLAY belongs to the whole process, so nested scopes have to end in reverse order for the
// outer value to come back.
TDisplayScope::TDisplayScope(const QString& ADisplay) : FSaved(qgetenv("DISPLAY"))
{
  qputenv("DISPLAY", ADisplay.toLatin1());
}

TDisplayScope::~TDisplayScope()
{
  qputenv("DISPLAY", FSaved);
}

// Gives the program 5 seconds to leave by itself after "quit" before killing it.
TWindowProgram::~TWindowProgram()
{
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.write("quit\n");
  if (!FProcess.waitForFinished(5000)) {
    FProcess.kill();
    FProcess.waitForFinished();
  }
}

bool TWindowProgram::Start(const QString& AProgram, const QStringList& AEnv)
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Fixed DPI and no scaling keep the program's pixels equal to the server's. AEnv is applied
  // afterwards, so its entries can override these.
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QT_FONT_DPI", "96");
  env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
  for (const QString& entry : AEnv)
    env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  FProcess.setProcessEnvironment(env);
  FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess.start(AProgram, QStringList());
  return FProcess.waitForStarted(10000);
}

void TWindowProgram::Send(const QByteArray& ALine)
{
  FProcess.write(ALine + '\n');
}

// FSeen moves past lines that do not match as well, so a line is tested by one call at most once
// and is not offered again after that. If "a" and then "b" arrive, waiting for "b" uses up "a",
// and a later wait for "a" needs a new one.
bool TWindowProgram::WaitLine(const std::function<bool(const QString&)>& APred, int ATimeoutMs)
{
  return WaitUntil(
      [&] {
        Lines();
        for (; FSeen < FLines.size(); ++FSeen)
          if (APred(FLines[FSeen])) {
            ++FSeen;
            return true;
          }
        return false;
      },
      ATimeoutMs);
}

// Takes complete lines only; an unfinished one stays in the process's buffer until its newline
// arrives. The list keeps growing, and FSeen is an index into it.
const QStringList& TWindowProgram::Lines()
{
  while (FProcess.canReadLine())
    FLines << QString::fromUtf8(FProcess.readLine()).trimmed();
  return FLines;
}

// --- TPointer

TPointer::TPointer() : FDisplay(XOpenDisplay(nullptr)) {}

TPointer::~TPointer()
{
  if (FDisplay) XCloseDisplay(FDisplay);
}

// The position is in root window coordinates, and -1 stands for the screen the pointer is on. The
// XSync makes sure the pointer has moved before a following click.
void TPointer::MoveTo(QPoint AAt)
{
  XTestFakeMotionEvent(FDisplay, -1, AAt.x(), AAt.y(), 0);
  XSync(FDisplay, False);
}

void TPointer::Button(unsigned AButton, bool APress)
{
  XTestFakeButtonEvent(FDisplay, AButton, APress ? True : False, 0);
  XSync(FDisplay, False);
}

void TPointer::Click(unsigned AButton)
{
  Button(AButton, true);
  Button(AButton, false);
}

void TPointer::Click(QPoint AAt, unsigned AButton)
{
  MoveTo(AAt);
  Click(AButton);
}

// Returns root coordinates, the same system MoveTo takes. XQueryPointer needs the other variables,
// but their values are not used.
QPoint TPointer::Where()
{
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(FDisplay, DefaultRootWindow(FDisplay), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return QPoint(rx, ry);
}

} // namespace KqTest
