#pragma once
// What the X11 tests do to the desktop straight through the X server, each call on a connection
// of its own: press keys as a user (through the server's own keyboard device) or as a program
// (through the XTest device), activate windows, see who holds a key, set the keyboard's locks
// and root properties.
#include <QByteArray>

#include <initializer_list>
#include <memory>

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

// The keyboard state, for setting up what a test needs.
unsigned LockedModifiers();
bool SetLockedModifiers(unsigned AMask, unsigned AValues);
// Holds a key down through XTest until the returned object is released or its delay passes,
// as a user still holding a hotkey's modifier would.
class THeldKey
{
public:
  THeldKey(const char* AKeysymName, int AReleaseAfterMs);
  ~THeldKey();
  bool Pressed() const { return FPressed; }

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
  bool FPressed = false;
};
// Unmapped keys of the core keyboard.
int EmptyKeycodes();
// Keys down on the server now, whoever pressed them; -1 without a display.
int KeysDown();
// The window that holds the keyboard focus.
unsigned long InputFocusWindow();
// Sets a CARDINAL property on the root window.
bool SetRootProperty(const char* AName, long AValue);
// Sets a WINDOW property on the root window, as a window manager sets _NET_ACTIVE_WINDOW.
bool SetRootWindowProperty(const char* AName, unsigned long AWindow);

} // namespace KqTest
