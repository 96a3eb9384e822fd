// The program benchmark's peer: a minimal resident Qt list window that does what the snippet list
// does in the plainest way. Ctrl+B (XGrabKey on the root) shows a frameless tool window that takes
// no focus, at the bottom centre of the screen, with a QListView over a QSortFilterProxyModel of the
// snippets; while it is shown the letters, Return and Escape are grabbed too, a letter filters by
// prefix, Return hides the list and types the first item through XTest. Characters the layout lacks
// are bound to spare keys once at start, before any measurement (a head start over the subject,
// which binds them while it types).
// Arguments: SNIPPETS-FILE (one snippet a line, UTF-8)
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <cstdio>
#include <map>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

Display* Dpy = nullptr;

KeySym KeysymOf(char32_t AChar)
{
  return AChar < 0x100 ? KeySym(AChar) : KeySym(0x1000000 + AChar);
}

// Binds every character of the texts that has no key to a key nobody uses.
void BindSpareKeys(const QStringList& ATexts)
{
  int minCode, maxCode, perCode;
  XDisplayKeycodes(Dpy, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(Dpy, minCode, maxCode - minCode + 1, &perCode);
  std::vector<int> spare;
  for (int k = minCode; k <= maxCode; ++k) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i)
      empty = empty && map[(k - minCode) * perCode + i] == NoSymbol;
    if (empty) spare.push_back(k);
  }
  XFree(map);
  size_t next = 0;
  for (const QString& text : ATexts)
    for (char32_t c : text.toUcs4()) {
      const KeySym s = KeysymOf(c);
      if (XKeysymToKeycode(Dpy, s) || next >= spare.size()) continue;
      KeySym both[2] = {s, s};
      XChangeKeyboardMapping(Dpy, spare[next++], 2, both, 1);
      XSync(Dpy, False);
    }
}

void TypeText(const QString& AText)
{
  const KeyCode shift = XKeysymToKeycode(Dpy, XK_Shift_L);
  for (char32_t c : AText.toUcs4()) {
    const KeySym s = KeysymOf(c);
    const KeyCode k = XKeysymToKeycode(Dpy, s);
    if (!k) continue;
    const bool shifted = XkbKeycodeToKeysym(Dpy, k, 0, 0) != s && XkbKeycodeToKeysym(Dpy, k, 0, 1) == s;
    if (shifted) XTestFakeKeyEvent(Dpy, shift, True, 0);
    XTestFakeKeyEvent(Dpy, k, True, 0);
    XTestFakeKeyEvent(Dpy, k, False, 0);
    if (shifted) XTestFakeKeyEvent(Dpy, shift, False, 0);
  }
  XFlush(Dpy);
}

class TPeer : public QListView
{
public:
  explicit TPeer(const QStringList& ASnippets) : QListView(nullptr), FModel(ASnippets)
  {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    FProxy.setSourceModel(&FModel);
    FProxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(&FProxy);
    resize(320, 200);
    const Window root = DefaultRootWindow(Dpy);
    FHotKey = XKeysymToKeycode(Dpy, XK_b);
    XGrabKey(Dpy, FHotKey, ControlMask, root, False, GrabModeAsync, GrabModeAsync);
    for (KeySym s = XK_a; s <= XK_z; ++s)
      FListKeys[XKeysymToKeycode(Dpy, s)] = QChar(char16_t(s));
    FListKeys[XKeysymToKeycode(Dpy, XK_Return)] = QChar(u'\n');
    FListKeys[XKeysymToKeycode(Dpy, XK_Escape)] = QChar(27);
    XSync(Dpy, False);
    FNotifier = new QSocketNotifier(ConnectionNumber(Dpy), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Events(); });
  }

private:
  void Events()
  {
    while (XPending(Dpy)) {
      XEvent e;
      XNextEvent(Dpy, &e);
      if (e.type != KeyPress) continue;
      if (e.xkey.keycode == FHotKey && (e.xkey.state & ControlMask)) {
        Open();
        continue;
      }
      auto key = FListKeys.find(e.xkey.keycode);
      if (key == FListKeys.end() || !isVisible()) continue;
      if (key->second == u'\n')
        Choose();
      else if (key->second == QChar(27))
        Hide();
      else {
        FFilter += key->second;
        FProxy.setFilterRegularExpression(QRegularExpression(u'^' + QRegularExpression::escape(FFilter),
                                                             QRegularExpression::CaseInsensitiveOption));
        setCurrentIndex(FProxy.index(0, 0));
      }
    }
  }
  void Grab(bool AOn)
  {
    for (const auto& [code, c] : FListKeys)
      for (unsigned mods : {0u, unsigned(ShiftMask)})
        if (AOn)
          XGrabKey(Dpy, code, mods, DefaultRootWindow(Dpy), False, GrabModeAsync, GrabModeAsync);
        else
          XUngrabKey(Dpy, code, mods, DefaultRootWindow(Dpy));
    XFlush(Dpy);
  }
  void Open()
  {
    FFilter.clear();
    FProxy.setFilterRegularExpression(QRegularExpression());
    setCurrentIndex(FProxy.index(0, 0));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + area.height() - height());
    show();
    Grab(true);
  }
  void Hide()
  {
    Grab(false);
    hide();
  }
  void Choose()
  {
    const QString text = currentIndex().data().toString();
    Hide();
    TypeText(text);
  }

  QStringListModel FModel;
  QSortFilterProxyModel FProxy;
  QSocketNotifier* FNotifier;
  KeyCode FHotKey;
  std::map<KeyCode, QChar> FListKeys;
  QString FFilter;
};

} // namespace

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  Dpy = XOpenDisplay(nullptr);
  if (!Dpy) return 1;
  QFile f(QString::fromLocal8Bit(argv[1]));
  if (!f.open(QIODevice::ReadOnly)) return 1;
  const QStringList snippets = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  BindSpareKeys(snippets.filter(QRegularExpression(QStringLiteral("^zq"))));
  TPeer peer(snippets);
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
