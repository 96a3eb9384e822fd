#pragma once
// Helpers of the X11 tier that run programs: the fixture's display, the recording client, xterm,
// layouts, a display of the test's own. X11Desktop.h has what talks to the X server itself.
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Xlib's display, without Xlib in every test.
struct _XDisplay;

namespace KqTest {

// Sets $DISPLAY to the fixture's display and returns it; empty when there is no fixture.
QString UseFixtureDisplay();

// Sets $DBUS_SESSION_BUS_ADDRESS to the fixture's session bus (which runs the accessibility bus)
// and returns it; empty when the fixture has none.
QString UseFixtureSessionBus();

// Runs a program to its end (bounded); true when it exited with 0.
bool Run(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs = 20000);

// Sets the X server's keyboard layout, e.g. ("de") or ("us,de").
bool SetLayout(const QString& ALayout, const QString& AOptions = QString());

struct TRecorderState
{
  bool Valid = false;
  quint64 Window = 0;
  bool Focus = false;
  long Presses = 0, Synthetic = 0, Clicks = 0;
  long Repeats = 0; // presses of a key that was already down
  int Held = 0;     // keys down now
  int Caret = 0;
  QRect CaretRect;
  QString Text;
};

// The project's recording client, started fresh and focused.
class TRecorder
{
public:
  explicit TRecorder(const QStringList& AExtraArgs = {});
  ~TRecorder();
  bool Started() const { return FStarted; }
  TRecorderState State() const;
  bool WaitText(const QString& AText, int ATimeoutMs = 20000) const;

private:
  QTemporaryDir FDir;
  QString FStatePath;
  QProcess FProcess;
  bool FStarted = false;
};

// xterm running a raw tty reader that stores every byte it gets.
class TXterm
{
public:
  TXterm();
  ~TXterm();
  bool Started() const { return FStarted; }
  quint64 Window() const { return FWindow; }
  QByteArray Received() const;
  bool WaitReceived(const QByteArray& ABytes, int ATimeoutMs = 20000) const;

private:
  QTemporaryDir FDir;
  QProcess FProcess;
  bool FStarted = false;
  quint64 FWindow = 0;
};

// A client of the caret tests (tests/x11/GtkCaretClient.c, QtCaretClient.cpp) on the fixture's
// buses: it takes commands and answers with its own caret.
class TCaretClient
{
public:
  enum TKind { ckGtk, ckQt };
  explicit TCaretClient(TKind AKind);
  ~TCaretClient();
  bool Started() const { return FStarted; }
  quint64 Window() const { return FWindow; }
  qint64 Pid() const { return FPid; }
  // Sends one command line; the client's caret afterwards (empty when it did not answer).
  QRect Command(const QString& ALine);
  QProcess& Process() { return FProcess; }

private:
  QProcess FProcess;
  QByteArray FOutput;
  bool FStarted = false;
  quint64 FWindow = 0;
  qint64 FPid = 0;
  int FSeq = 0;
};

// An X server of the test's own, to be taken away while something is connected to it;
// AServerArgs are Xvfb's arguments (by default one screen of 640x480).
class TPrivateDisplay
{
public:
  explicit TPrivateDisplay(const QStringList& AServerArgs = {});
  ~TPrivateDisplay();
  bool Started() const { return !FName.isEmpty(); }
  QString Name() const { return FName; }
  void Kill();

private:
  QTemporaryDir FDir;
  QProcess FServer;
  QString FName;
};

// The pointer, moved and clicked through XTest on a connection of its own; points are in the
// server's pixels.
class TPointer
{
public:
  TPointer();
  ~TPointer();
  TPointer(const TPointer&) = delete;
  TPointer& operator=(const TPointer&) = delete;
  bool Valid() const { return FDisplay != nullptr; }
  void MoveTo(QPoint AAt);
  void Button(unsigned AButton, bool APress);
  // At the pointer's place.
  void Click(unsigned AButton = 1);
  void Click(QPoint AAt, unsigned AButton = 1);
  QPoint Where();

private:
  ::_XDisplay* FDisplay;
};

// Sets $DISPLAY for the scope and puts the old value back.
class TDisplayScope
{
public:
  explicit TDisplayScope(const QString& ADisplay);
  ~TDisplayScope();

private:
  QByteArray FSaved;
};

// A small window program of a test: run with xcb at 96 DPI, told commands a line each, heard a
// line at a time; "quit" ends it.
class TWindowProgram
{
public:
  ~TWindowProgram();
  // AEnv adds to the environment; false when it did not start.
  bool Start(const QString& AProgram, const QStringList& AEnv = {});
  void Send(const QByteArray& ALine);
  // Waits for the next line not seen yet that APred accepts.
  bool WaitLine(const std::function<bool(const QString&)>& APred, int ATimeoutMs = 5000);
  // Every line heard so far.
  const QStringList& Lines();

private:
  QProcess FProcess;
  QStringList FLines;
  qsizetype FSeen = 0;
};

} // namespace KqTest
