#pragma once
// What the X11 tests of hotkeys, the hook library and the focus tracking do to the desktop:
// press keys as a user (through the server's own keyboard device) or as a program (through the
// XTest device), activate windows, see who holds a key, and run a display of their own.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct _XDisplay;

namespace KqTest {

class TKeyboard
{
public:
  enum TSource { ksUser, ksXTest };
  explicit TKeyboard(TSource ASource);
  ~TKeyboard();
  bool Valid() const;

  // Keysyms by name ("Return", "a", "KP_Enter"); a keysym on the second level is typed with Shift.
  bool Tap(const char* AKeysym);
  bool Press(const char* AKeysym);
  bool Release(const char* AKeysym);
  // Holds the modifiers (e.g. {"Control_L"}) around one tap.
  bool TapWith(std::initializer_list<const char*> AModifiers, const char* AKeysym);
  bool TapKeycode(unsigned AKeycode);

private:
  bool Key(unsigned AKeycode, bool APress);
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Asks the window manager to activate the window, as a pager does.
bool ActivateWindow(unsigned long AWindow);
unsigned long ActiveWindow();
// Whether another client can grab the key with these modifiers on the root window right now
// (it releases it again): false while someone else holds it.
bool CanGrab(unsigned AKeycode, unsigned AModifiers);
unsigned KeycodeOf(const char* AKeysym);
// Sends the window a client message of format 8 (or AFormat) with the given bytes, as any client can.
bool SendClientMessage(unsigned long AWindow, const char* AType, const QByteArray& ABytes, int AFormat = 8);
unsigned NumLockMask();

// An X server of the test's own, to be taken away while something is connected to it.
class TPrivateDisplay
{
public:
  TPrivateDisplay();
  ~TPrivateDisplay();
  bool Started() const { return !FName.isEmpty(); }
  QString Name() const { return FName; }
  void Kill();

private:
  QTemporaryDir FDir;
  QProcess FServer;
  QString FName;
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

} // namespace KqTest
