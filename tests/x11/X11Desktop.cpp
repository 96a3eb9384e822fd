/*
 * Drives the desktop and reads it back through Xlib, XTest, XInput and XKB requests. The free
 * functions open a TDisplay and close it on return, so they keep no connection between calls and
 * follow whatever DISPLAY says at that moment. TKeyboard and THeldKey hold a connection in their
 * TImpl for as long as they live. Input and property changes end in XSync, so the server has
 * processed them before the caller looks for their effect. Without a display the functions return
 * false, 0 or -1.
 */
#include "X11Desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace KqTest {

namespace {

// Owns one connection. D is null when the display cannot be opened, so users check it before any
// request.
struct TDisplay
{
  Display* D = XOpenDisplay(nullptr);
  ~TDisplay()
  {
    if (D) XCloseDisplay(D);
  }
};

// An Xlib error handler is a plain function for the whole process, so it can hand its result back
// only through a global. The default handler would end the test program instead.
int GTrappedError = 0;
int TrapError(Display*, XErrorEvent* AEvent)
{
  GTrappedError = AEvent->error_code;
  return 0;
}

} // namespace

struct TKeyboard::TImpl
{
  TDisplay Dpy;
  XDevice* Device = nullptr; // the server's keyboard; null when typing through XTest
  bool Valid = false;
};

TKeyboard::TKeyboard(TSource ASource) : F(std::make_unique<TImpl>())
{
  Display* dpy = F->Dpy.D;
  if (!dpy) return;
  if (ASource == ksXTest) {
    F->Valid = true;
    return;
  }
  // The first keyboard that is not an XTest device stands for the physical one.
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
  for (int i = 0; i < count && !F->Device; ++i)
    if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST"))
      F->Device = XOpenDevice(dpy, XID(devices[i].deviceid));
  XIFreeDeviceInfo(devices);
  // Without such a device a ksUser keyboard stays invalid and its keys return false; it does not
  // fall back to XTest.
  F->Valid = F->Device != nullptr;
}

// The device has to be closed here, while the connection is still open. F is destroyed after this
// body, and TDisplay closes the connection then.
TKeyboard::~TKeyboard()
{
  if (F->Device) XCloseDevice(F->Dpy.D, F->Device);
}

bool TKeyboard::Valid() const
{
  return F->Valid;
}

// True means the server has processed the request, not that some client has received the key.
// Keycode 0 is what KeycodeOf returns for an unknown keysym, so bad names end up as false here.
bool TKeyboard::Key(unsigned AKeycode, bool APress)
{
  if (!F->Valid || !AKeycode) return false;
  if (F->Device)
    XTestFakeDeviceKeyEvent(F->Dpy.D, F->Device, AKeycode, APress, nullptr, 0, 0);
  else
    XTestFakeKeyEvent(F->Dpy.D, AKeycode, APress, 0);
  XSync(F->Dpy.D, False);
  return true;
}

bool TKeyboard::Press(const char* AKeysym)
{
  return Key(KeycodeOf(AKeysym), true);
}

bool TKeyboard::Release(const char* AKeysym)
{
  return Key(KeycodeOf(AKeysym), false);
}

bool TKeyboard::TapKeycode(unsigned AKeycode)
{
  return Key(AKeycode, true) && Key(AKeycode, false);
}

bool TKeyboard::Tap(const char* AKeysym)
{
  if (!F->Valid) return false;
  const KeySym sym = XStringToKeysym(AKeysym);
  const unsigned keycode = sym ? XKeysymToKeycode(F->Dpy.D, sym) : 0;
  if (!keycode) return false;
  // Compares the first two levels of the first group. On a US layout "A" is not on level 0 of its
  // key but is on level 1, so it is tapped with Shift; "a" is on level 0 and goes plain.
  const bool shifted = XkbKeycodeToKeysym(F->Dpy.D, KeyCode(keycode), 0, 0) != sym &&
                       XkbKeycodeToKeysym(F->Dpy.D, KeyCode(keycode), 0, 1) == sym;
  if (shifted) return TapWith({"Shift_L"}, AKeysym);
  return TapKeycode(keycode);
}

// The calls stand before "&& ok" so that they run even after a failure. Modifiers are therefore
// released in any case and do not stay down for the next test.
bool TKeyboard::TapWith(std::initializer_list<const char*> AModifiers, const char* AKeysym)
{
  bool ok = true;
  for (const char* m : AModifiers)
    ok = Press(m) && ok;
  ok = TapKeycode(KeycodeOf(AKeysym)) && ok;
  for (const char* m : AModifiers)
    ok = Release(m) && ok;
  return ok;
}

unsigned KeycodeOf(const char* AKeysym)
{
  TDisplay d;
  const KeySym sym = XStringToKeysym(AKeysym);
  return d.D && sym ? XKeysymToKeycode(d.D, sym) : 0;
}

// The modifier bit that Num Lock is bound to in the current keymap, or 0 if it is bound to none.
unsigned NumLockMask()
{
  TDisplay d;
  return d.D ? XkbKeysymToModifiers(d.D, XK_Num_Lock) : 0;
}

// True means the request was sent. The window manager listens on the root window and acts in its
// own time, so callers have to wait for the effect.
bool ActivateWindow(unsigned long AWindow)
{
  TDisplay d;
  if (!d.D) return false;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = AWindow;
  e.xclient.message_type = XInternAtom(d.D, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2; // from a pager: the window manager obeys without second thoughts
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.D, DefaultRootWindow(d.D), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d.D, False);
  return true;
}

bool SendClientMessage(unsigned long AWindow, const char* AType, const QByteArray& ABytes, int AFormat)
{
  TDisplay d;
  if (!d.D) return false;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = AWindow;
  e.xclient.message_type = XInternAtom(d.D, AType, False);
  e.xclient.format = AFormat;
  // A client message carries 20 bytes. Longer input is cut, and shorter input is followed by zeros
  // because the event was cleared.
  std::memcpy(e.xclient.data.b, ABytes.constData(), size_t(std::min<qsizetype>(ABytes.size(), 20)));
  XSendEvent(d.D, AWindow, False, NoEventMask, &e);
  XSync(d.D, False);
  return true;
}

// Returns 0 when the property is missing or has another shape. Xlib hands out format 32 items as C
// longs, hence the cast to unsigned long.
unsigned long ActiveWindow()
{
  TDisplay d;
  if (!d.D) return 0;
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long window = 0;
  if (XGetWindowProperty(d.D, DefaultRootWindow(d.D), XInternAtom(d.D, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && n == 1 && format == 32)
    window = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return window;
}

// A refused grab shows up as an X error that arrives later. The first XSync lets earlier errors
// reach the old handler, the second brings in the one from XGrabKey, and the old handler returns
// only after the ungrab has been processed too.
bool CanGrab(unsigned AKeycode, unsigned AModifiers)
{
  TDisplay d;
  if (!d.D) return false;
  XSync(d.D, False);
  GTrappedError = 0;
  auto* old = XSetErrorHandler(&TrapError);
  XGrabKey(d.D, int(AKeycode), AModifiers, DefaultRootWindow(d.D), False, GrabModeAsync, GrabModeAsync);
  XSync(d.D, False);
  const bool ok = GTrappedError == 0;
  XUngrabKey(d.D, int(AKeycode), AModifiers, DefaultRootWindow(d.D));
  XSync(d.D, False);
  XSetErrorHandler(old);
  return ok;
}

unsigned LockedModifiers()
{
  TDisplay d;
  XkbStateRec st{};
  if (!d.D || XkbGetState(d.D, XkbUseCoreKbd, &st) != Success) return 0;
  return st.locked_mods;
}

// Only the bits in AMask change. A mask of LockMask (2) with values 0 turns Caps Lock off and
// leaves Num Lock as it was.
bool SetLockedModifiers(unsigned AMask, unsigned AValues)
{
  TDisplay d;
  if (!d.D) return false;
  XkbLockModifiers(d.D, XkbUseCoreKbd, AMask, AValues);
  XSync(d.D, False);
  return true;
}

struct THeldKey::TImpl
{
  TDisplay Dpy;
  unsigned Keycode = 0;
  std::thread Releaser;
};

THeldKey::THeldKey(const char* AKeysymName, int AReleaseAfterMs) : F(std::make_unique<TImpl>())
{
  if (!F->Dpy.D) return;
  F->Keycode = XKeysymToKeycode(F->Dpy.D, XStringToKeysym(AKeysymName));
  if (!F->Keycode) return;
  XTestFakeKeyEvent(F->Dpy.D, F->Keycode, True, 0);
  XSync(F->Dpy.D, False);
  FPressed = true;
  // The user lets go a while later, whatever the test is doing then.
  F->Releaser = std::thread([d = F->Dpy.D, kc = F->Keycode, AReleaseAfterMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(AReleaseAfterMs));
    XTestFakeKeyEvent(d, kc, False, 0);
    XSync(d, False);
  });
}

// Waits until the key is up, so destroying the object early blocks for the rest of the delay.
// Without the join, the thread would outlive the connection it uses, and destroying a joinable
// std::thread ends the program.
THeldKey::~THeldKey()
{
  if (F->Releaser.joinable()) F->Releaser.join();
}

bool SetRootProperty(const char* AName, long AValue)
{
  TDisplay d;
  if (!d.D) return false;
  XChangeProperty(d.D, DefaultRootWindow(d.D), XInternAtom(d.D, AName, False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&AValue), 1);
  XSync(d.D, False);
  return true;
}

// -1 marks a failure, because 0 is a valid answer for a full keymap.
int EmptyKeycodes()
{
  TDisplay d;
  if (!d.D) return -1;
  XkbDescPtr desc = XkbGetMap(d.D, XkbKeySymsMask, XkbUseCoreKbd);
  if (!desc) return -1;
  int n = 0;
  for (int kc = desc->min_key_code; kc <= desc->max_key_code; ++kc)
    n += XkbKeyNumSyms(desc, kc) == 0;
  XkbFreeKeyboard(desc, 0, True);
  return n;
}

int KeysDown()
{
  TDisplay d;
  if (!d.D) return -1;
  char keys[32];
  XQueryKeymap(d.D, keys);
  int down = 0;
  // The server returns one bit per keycode, 256 in 32 bytes. The cast stops sign extension: a
  // signed 0x80 would widen to 0xffffff80 and count as 25 keys instead of 1.
  for (char k : keys)
    down += __builtin_popcount(static_cast<unsigned char>(k));
  return down;
}

unsigned long InputFocusWindow()
{
  TDisplay d;
  if (!d.D) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d.D, &focus, &revert);
  return focus;
}

bool SetRootWindowProperty(const char* AName, unsigned long AWindow)
{
  TDisplay d;
  if (!d.D) return false;
  Window value = AWindow;
  XChangeProperty(d.D, DefaultRootWindow(d.D), XInternAtom(d.D, AName, False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XSync(d.D, False);
  return true;
}

} // namespace KqTest
