// A tiny X client for the typing tests: a text field that takes keys (real and synthetic), the
// clipboard and mouse clicks, and records its text and caret in a state file each time its event
// queue runs dry. Arguments: --state FILE [--clipboard TEXT] [--title TEXT]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int CellWidth = 8, LineHeight = 16, Margin = 4;

// One edit step, kept as a plain value so that it can wait in TRecorder::Queued. Char is read for
// Insert alone.
struct TAction
{
  enum TKind { Insert, Back, Del, Left, Right, Home, End, Up, Down, WordLeft, WordRight, Paste };
  TKind Kind;
  char32_t Char = 0;
};

// The text field and its X window. Key events become TActions that pass through Do to Apply, while
// clicks and pasted text change Text and Caret directly. Handlers set Dirty, and the main loop
// turns that into a WriteState call once no event is waiting.
struct TRecorder
{
  Display* Dpy = nullptr;
  Window Win = 0;
  std::string StatePath;
  std::u32string Text;
  // An index into Text in code points, between 0 and Text.size(). It stands before the character
  // with that index, so Text.size() means after the last one.
  size_t Caret = 0;
  long Presses = 0, Synthetic = 0, Clicks = 0, Repeats = 0;
  std::set<unsigned> Down; // keys pressed and not yet released (real events only)
  // Dirty starts out true so that a first state is written even if nothing has happened yet.
  bool Focused = false, Dirty = true;
  std::string Clipboard;
  bool OwnClipboard = false;
  // Set when Apply asks for the clipboard, cleared in OnSelectionNotify. While it is set, Do
  // queues actions instead of applying them.
  bool PastePending = false;
  std::deque<TAction> Queued; // actions that arrived while a paste was on its way
  Atom Protocols, DeleteWindow, Ping, ClipboardAtom, Utf8, Targets, PasteProperty;

  // A newline counts as the last position of the line it ends. In "ab\ncd", LineStart(2) is 0 and
  // LineEnd(0) is 2, while LineStart(4) is 3.
  size_t LineStart(size_t APos) const
  {
    while (APos > 0 && Text[APos - 1] != U'\n')
      --APos;
    return APos;
  }
  size_t LineEnd(size_t APos) const
  {
    while (APos < Text.size() && Text[APos] != U'\n')
      ++APos;
    return APos;
  }
  static bool Space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n'; }

  void Apply(const TAction& A)
  {
    switch (A.Kind) {
    case TAction::Insert:
      Text.insert(Text.begin() + Caret, A.Char);
      ++Caret;
      break;
    case TAction::Back:
      // The decrement comes first, so the erased character is the one before the old caret and the
      // caret ends up in its place.
      if (Caret > 0) Text.erase(--Caret, 1);
      break;
    case TAction::Del:
      if (Caret < Text.size()) Text.erase(Caret, 1);
      break;
    case TAction::Left:
      if (Caret > 0) --Caret;
      break;
    case TAction::Right:
      if (Caret < Text.size()) ++Caret;
      break;
    case TAction::Home:
      Caret = LineStart(Caret);
      break;
    case TAction::End:
      Caret = LineEnd(Caret);
      break;
    // The column is taken anew from the caret on each move, so passing a short line shortens it
    // for good. In "abcd\nx\nefgh" with the caret at 3, Down aims at 5 + 3 = 8 but is held to
    // LineEnd(5) = 6. The next Down starts from column 1 and lands on 8.
    case TAction::Up:
    case TAction::Down: {
      size_t start = LineStart(Caret), column = Caret - start;
      size_t target;
      if (A.Kind == TAction::Up) {
        if (start == 0) break;
        // start - 1 is the newline that ends the previous line, and LineStart walks back from
        // there to that line's beginning.
        target = LineStart(start - 1);
      } else {
        size_t end = LineEnd(Caret);
        if (end == Text.size()) break;
        target = end + 1;
      }
      Caret = std::min(target + column, LineEnd(target));
      break;
    }
    // Both word moves stop at the beginning of a word, hence the opposite order of their loops. In
    // "ab cd ", WordLeft from 6 skips the space to 5 and the word to 3. WordRight from 0 skips the
    // word to 2 and the space to 3.
    case TAction::WordLeft:
      while (Caret > 0 && Space(Text[Caret - 1]))
        --Caret;
      while (Caret > 0 && !Space(Text[Caret - 1]))
        --Caret;
      break;
    case TAction::WordRight:
      while (Caret < Text.size() && !Space(Text[Caret]))
        ++Caret;
      while (Caret < Text.size() && Space(Text[Caret]))
        ++Caret;
      break;
    case TAction::Paste:
      // This only asks for the text, which arrives later as a SelectionNotify event. When this
      // client owns the clipboard itself, the request comes back through its own event queue, so
      // waiting here for the answer would block forever.
      XConvertSelection(Dpy, ClipboardAtom, Utf8, PasteProperty, Win, CurrentTime);
      PastePending = true;
      break;
    }
    Dirty = true;
  }

  // Keeps the order of typing. If x is pressed right after Ctrl+V, it has to land behind the
  // pasted text, so it waits in Queued until the paste has been answered.
  void Do(const TAction& A)
  {
    if (PastePending)
      Queued.push_back(A);
    else
      Apply(A);
  }

  void OnKey(XKeyEvent& E)
  {
    ++Presses;
    // The server sets send_event on events made with XSendEvent. Keys injected through XTest do
    // not carry it and count as real ones.
    if (E.send_event) ++Synthetic;
    char buf[32];
    KeySym sym = NoSymbol;
    // Only the keysym is used. It already reflects Shift and Caps Lock, and Control changes the
    // bytes in buf but not the keysym.
    XLookupString(&E, buf, sizeof buf, &sym, nullptr);
    const bool ctrl = E.state & ControlMask;
    auto act = [&](TAction::TKind K, char32_t C = 0) { Do(TAction{K, C}); };
    switch (sym) {
    case XK_BackSpace:
      return act(TAction::Back);
    case XK_Delete:
      return act(TAction::Del);
    case XK_Left:
      return act(ctrl ? TAction::WordLeft : TAction::Left);
    case XK_Right:
      return act(ctrl ? TAction::WordRight : TAction::Right);
    case XK_Home:
      return act(TAction::Home);
    case XK_End:
      return act(TAction::End);
    case XK_Up:
      return act(TAction::Up);
    case XK_Down:
      return act(TAction::Down);
    case XK_Return:
    case XK_KP_Enter:
      return act(TAction::Insert, U'\n');
    case XK_Tab:
      return act(TAction::Insert, U'\t');
    default:
      break;
    }
    // Other Ctrl combinations type nothing. The capital V covers Ctrl+V with Shift or Caps Lock
    // on.
    if (ctrl) {
      if (sym == XK_v || sym == XK_V) act(TAction::Paste);
      return;
    }
    // Keysyms without a character, such as Shift_L, give 0 here, and Escape gives 0x1b. The range
    // check drops both, along with DEL.
    char32_t c = xkb_keysym_to_utf32(uint32_t(sym));
    if (c >= 0x20 && c != 0x7f) act(TAction::Insert, c);
  }

  void OnSelectionNotify(XSelectionEvent& E)
  {
    // None means the owner refused or there is no owner. Nothing is inserted then, but the code
    // below still ends the paste, or later keys would stay queued forever.
    if (E.property != None) {
      Atom type;
      int format;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      // The length is in 32-bit units, so 1 << 20 allows 4 MiB. True deletes the property once it
      // has been read to its end, leaving it free for the next paste.
      if (XGetWindowProperty(Dpy, Win, E.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                             &after, &data) == Success &&
          data) {
        std::u32string s = FromUtf8(std::string(reinterpret_cast<char*>(data), n));
        Text.insert(Caret, s);
        Caret += s.size();
      }
      if (data) XFree(data);
    }
    PastePending = false;
    Dirty = true;
    // Calls Apply directly, and stops when a queued Paste sets PastePending again. For Ctrl+V, x,
    // Ctrl+V, y the first answer lets x and the second request through, and y waits for the second
    // answer.
    while (!Queued.empty() && !PastePending) {
      TAction a = Queued.front();
      Queued.pop_front();
      Apply(a);
    }
  }

  // Answers refusals too: property stays None unless data was stored, and the requestor gets its
  // SelectionNotify either way instead of waiting in vain.
  void OnSelectionRequest(XSelectionRequestEvent& E)
  {
    XSelectionEvent r{};
    r.type = SelectionNotify;
    r.requestor = E.requestor;
    r.selection = E.selection;
    r.target = E.target;
    r.time = E.time;
    r.property = None;
    if (E.selection == ClipboardAtom && OwnClipboard) {
      // Old clients may leave the property out, in which case the target atom names it by
      // convention.
      Atom prop = E.property != None ? E.property : E.target;
      if (E.target == Utf8 || E.target == XA_STRING) {
        XChangeProperty(Dpy, E.requestor, prop, E.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Clipboard.data()), int(Clipboard.size()));
        r.property = prop;
      } else if (E.target == Targets) {
        Atom t[] = {Targets, Utf8, XA_STRING};
        // Format 32 data is passed to Xlib as an array of C longs, which matches the size of Atom.
        XChangeProperty(Dpy, E.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(t), 3);
        r.property = prop;
      }
    }
    XSendEvent(Dpy, E.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&r));
  }

  void OnClick(XButtonEvent& E)
  {
    ++Clicks;
    // Other buttons, the wheel among them, are counted but leave the caret where it is.
    if (E.button != Button1) return;
    // The line and column under the click; the caret lands before the nearer cell edge.
    size_t line = E.y < Margin ? 0 : size_t((E.y - Margin) / LineHeight);
    size_t pos = 0;
    // Walks down one line per step. A click below the text stops at the last line, and the column
    // is still applied there.
    for (size_t l = 0; l < line; ++l) {
      size_t end = LineEnd(pos);
      if (end == Text.size()) {
        pos = LineStart(end);
        line = l;
        break;
      }
      pos = end + 1;
    }
    // Adding half a cell rounds to the nearer edge: x from 4 to 7 gives column 0, and x from 8 to
    // 15 gives column 1.
    size_t column = E.x < Margin ? 0 : size_t((E.x - Margin + CellWidth / 2) / CellWidth);
    Caret = std::min(pos + column, LineEnd(pos));
    Dirty = true;
  }

  // The lead byte gives the length and the following bytes add six bits each; the input is
  // expected to be well-formed. For E2 82 AC, n is 3 and v goes from 2 to 0x82 to 0x20AC. The test
  // against S.size() keeps a sequence cut off at the end from reading past it.
  static std::u32string FromUtf8(const std::string& S)
  {
    std::u32string out;
    for (size_t i = 0; i < S.size();) {
      // Must be unsigned: where char is signed, a lead byte such as 0xE2 would be negative and
      // pass for ASCII in the next line.
      unsigned char c = S[i];
      int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      char32_t v = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
      for (int k = 1; k < n && i + k < S.size(); ++k)
        v = (v << 6) | (S[i + k] & 0x3f);
      out.push_back(v);
      i += n;
    }
    return out;
  }

  // The reverse of FromUtf8. U+00E9 falls in the two-byte range and becomes 0xc0 | 3 = C3 and 0x80
  // | 0x29 = A9.
  static std::string ToUtf8(const std::u32string& S)
  {
    std::string out;
    for (char32_t c : S) {
      if (c < 0x80)
        out += char(c);
      else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
      } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
      } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
      }
    }
    return out;
  }

  // Gives the top left corner of the caret in root window coordinates. The server does the
  // translation, so the result holds wherever the window manager has put the window.
  void CaretRect(int& AX, int& AY) const
  {
    size_t start = LineStart(Caret), line = 0;
    for (size_t i = 0; i < start; ++i)
      line += Text[i] == U'\n';
    Window child;
    XTranslateCoordinates(Dpy, Win, DefaultRootWindow(Dpy), Margin + int(Caret - start) * CellWidth,
                          Margin + int(line) * LineHeight, &AX, &AY, &child);
  }

  // Each character is drawn in its own cell, so the picture agrees with CaretRect whatever the
  // font's real width. Past column 200 the loop goes on without drawing, because it still has to
  // find the next newline.
  void Draw()
  {
    GC gc = DefaultGC(Dpy, DefaultScreen(Dpy));
    XClearWindow(Dpy, Win);
    size_t line = 0, column = 0;
    for (size_t i = 0; i < Text.size() && line < 40; ++i) {
      if (Text[i] == U'\n') {
        ++line;
        column = 0;
        continue;
      }
      char c = Text[i] >= 0x20 && Text[i] < 0x7f ? char(Text[i]) : '?';
      if (column < 200)
        XDrawString(Dpy, Win, gc, Margin + int(column) * CellWidth, Margin + int(line + 1) * LineHeight - 4,
                    &c, 1);
      ++column;
    }
  }

  // Writes a temporary file and renames it over the old one, so a reader polling the path sees
  // either the old state or the new one, not half of it. If the file cannot be opened, Dirty stays
  // set and the main loop tries again.
  void WriteState()
  {
    int x = 0, y = 0;
    CaretRect(x, y);
    std::string hex;
    static const char* Digits = "0123456789abcdef";
    // Hex keeps newlines and equals signs in the text from breaking the line format: "a\n" is
    // written as 610a.
    for (unsigned char c : ToUtf8(Text)) {
      hex += Digits[c >> 4];
      hex += Digits[c & 15];
    }
    std::string tmp = StatePath + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return;
    // The rectangle is two pixels wide, with the cell edge in its middle. With the window's origin
    // at (100, 100) and the caret at 0, it reads "103 104 2 16". The text goes last, and
    // TRecorder::State in the tests takes that line as the sign of a complete state.
    fprintf(f,
            "window=%lu\nfocus=%d\npresses=%ld\nsynthetic=%ld\nrepeats=%ld\nheld=%zu\nclicks=%ld\ncaret=%"
            "zu\ncaretrect=%d %d %d "
            "%d\ntext=%s\n",
            Win, Focused ? 1 : 0, Presses, Synthetic, Repeats, Down.size(), Clicks, Caret, x - 1, y, 2,
            LineHeight, hex.c_str());
    fclose(f);
    rename(tmp.c_str(), StatePath.c_str());
    Dirty = false;
  }
};

} // namespace

int main(int argc, char** argv)
{
  TRecorder r;
  std::string title = "Keyquill recorder";
  // Options come in pairs. An unknown option is skipped with its value, and a last one without a
  // value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--state"))
      r.StatePath = argv[i + 1];
    else if (!strcmp(argv[i], "--clipboard")) {
      r.Clipboard = argv[i + 1];
      r.OwnClipboard = true;
    } else if (!strcmp(argv[i], "--title"))
      title = argv[i + 1];
  }
  if (r.StatePath.empty()) {
    fprintf(stderr, "usage: %s --state FILE [--clipboard TEXT] [--title TEXT]\n", argv[0]);
    return 2;
  }
  r.Dpy = XOpenDisplay(nullptr);
  if (!r.Dpy) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Display* dpy = r.Dpy;
  int screen = DefaultScreen(dpy);
  r.Win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 100, 100, 800, 400, 1, BlackPixel(dpy, screen),
                              WhitePixel(dpy, screen));
  r.Protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  r.DeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  r.Ping = XInternAtom(dpy, "_NET_WM_PING", False);
  r.ClipboardAtom = XInternAtom(dpy, "CLIPBOARD", False);
  r.Utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  r.Targets = XInternAtom(dpy, "TARGETS", False);
  r.PasteProperty = XInternAtom(dpy, "KQ_PASTE", False);
  Atom protocols[] = {r.DeleteWindow, r.Ping};
  XSetWMProtocols(dpy, r.Win, protocols, 2);
  XStoreName(dpy, r.Win, title.c_str());
  XClassHint cls{const_cast<char*>("kq-recorder"), const_cast<char*>("KqRecorder")};
  XSetClassHint(dpy, r.Win, &cls);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy, r.Win, &hints);
  // A long, not a pid_t, because Xlib reads format 32 data as C longs and would read past a
  // smaller variable on 64-bit systems.
  long pid = getpid();
  XChangeProperty(dpy, r.Win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // Selected before the window is mapped, so that the first Expose and FocusIn are not missed.
  // Selection events and client messages arrive without a mask.
  XSelectInput(dpy, r.Win,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ExposureMask | FocusChangeMask |
                   StructureNotifyMask | PropertyChangeMask);
  if (r.OwnClipboard) XSetSelectionOwner(dpy, r.ClipboardAtom, r.Win, CurrentTime);
  XMapWindow(dpy, r.Win);
  XFlush(dpy);

  using TClock = std::chrono::steady_clock;
  auto lastDraw = TClock::now(), lastWrite = TClock::now();
  // With events waiting, the loop handles them one at a time. With none waiting it writes a dirty
  // state, and with a clean state it blocks in XNextEvent.
  for (;;) {
    if (XPending(dpy) == 0 && r.Dirty) {
      // The state is written when the queue runs dry, but not more often than every few
      // milliseconds: writing it after every event would make the client the bottleneck.
      auto now = TClock::now();
      auto due = lastWrite + std::chrono::milliseconds(3);
      if (now < due) {
        // Waiting on the connection instead of sleeping lets a new event cut the delay short. The
        // cast rounds down, so 0.4 ms left would become a poll of 0 and spin; the added 1 prevents
        // that.
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1);
        continue;
      }
      r.WriteState();
      lastWrite = now;
      // Drawing is for people watching; during fast typing it would only slow the client down.
      if (!r.PastePending && now - lastDraw > std::chrono::milliseconds(200)) {
        r.Draw();
        lastDraw = now;
      }
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    switch (e.type) {
    case KeyPress:
      r.OnKey(e.xkey);
      break;
    case KeyRelease:
      if (!e.xkey.send_event && r.Down.erase(e.xkey.keycode)) r.Dirty = true;
      break;
    case ButtonPress:
      r.OnClick(e.xbutton);
      break;
    case FocusIn:
      r.Focused = true;
      r.Dirty = true;
      break;
    case FocusOut:
      r.Focused = false;
      r.Dirty = true;
      break;
    case Expose:
      // Draw repaints the whole window, so only the last event of an Expose series needs it.
      if (e.xexpose.count == 0) r.Draw();
      break;
    // A moved window changes the caret's root coordinates although the text is the same, so the
    // state has to be written again.
    case ConfigureNotify:
    case MapNotify:
      r.Dirty = true;
      break;
    case SelectionNotify:
      r.OnSelectionNotify(e.xselection);
      break;
    case SelectionRequest:
      r.OnSelectionRequest(e.xselectionrequest);
      break;
    case MappingNotify:
      // Drops Xlib's cached keymap. Without this, XLookupString would go on decoding keys by the
      // old layout after a layout change.
      XRefreshKeyboardMapping(&e.xmapping);
      break;
    case ClientMessage:
      if (e.xclient.message_type == r.Protocols && Atom(e.xclient.data.l[0]) == r.Ping) {
        // Everything before the ping has been handled; the state is written before the answer.
        if (r.Dirty) r.WriteState();
        // The answer is the ping event itself, sent to the root window with just its window field
        // changed.
        e.xclient.window = DefaultRootWindow(dpy);
        XSendEvent(dpy, e.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
      } else if (e.xclient.message_type == r.Protocols && Atom(e.xclient.data.l[0]) == r.DeleteWindow)
        return 0;
      break;
    default:
      break;
    }
  }
}
