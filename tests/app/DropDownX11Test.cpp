// The drop-down typing window on the test display with the real hook library, the desktop
// services of the program and real clients: the list opens without taking the focus, the user's
// keys filter and steer it, choosing types into the client, and it opens under the caret of the
// clients that tell the accessibility bus where theirs is.
#include "app/AppDocument.h"
#include "app/DropDownForm.h"
#include "app/Settings.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "platform/DesktopServices.h"
#include "render/SheetTheme.h"

#include "FakeSoundSink.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace Keyquill;

namespace {

const char* const Snippets = "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">"
                             "<Chars Value=\"hello there\"/><Br/>"
                             "<Chars Value=\"help \"/><Caret/><Chars Value=\"me\"/><Br/>"
                             "<Comment><Chars Value=\"greeting\"/></Comment><Chars Value=\"Hi \"/><Tab/>"
                             "<Chars Value=\"all\"/><Br/>"
                             "<Chars Value=\"world\"/><Br/>"
                             "<Chars Value=\"long \"/>%1"
                             "</Keyquill>";

// The long snippet: thirty runs of text, each followed by an End key, so that typing it takes a
// while (the typing interval follows every run and every key), whatever the load.
constexpr int LongRuns = 30;
QString LongText()
{
  QString s;
  for (int i = 0; i < LongRuns; ++i)
    s += QStringLiteral("abcdefghij");
  return s;
}
QString LongMarkup()
{
  QString s;
  for (int i = 0; i < LongRuns; ++i)
    s += QStringLiteral("<Chars Value=\"abcdefghij\"/><End/>");
  return s;
}

QString Hex(const QString& AText)
{
  return QString::fromLatin1(AText.toUtf8().toHex());
}

// A click of the first button at a point of the screen, as the user's mouse gives it.
bool ClickAt(const QPoint& APoint)
{
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XTestFakeMotionEvent(d, -1, APoint.x(), APoint.y(), 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// Waiting on a thread of its own, where no event loop runs.
template <class TPred> bool WaitUntilPlain(TPred APred, int ATimeoutMs)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  while (!APred()) {
    if (std::chrono::steady_clock::now() > end) return APred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether the window's hints ask the window manager for the keyboard focus.
bool AsksForInput(unsigned long AWindow)
{
  Display* d = XOpenDisplay(nullptr);
  if (!d) return true;
  bool asks = true;
  if (XWMHints* hints = XGetWMHints(d, AWindow)) {
    asks = !(hints->flags & InputHint) || hints->input;
    XFree(hints);
  }
  XCloseDisplay(d);
  return asks;
}

// Whether the window is left to itself by the window manager: not redirected to it, not put into
// a frame of its own, and on the screen where its program placed it.
bool Unmanaged(unsigned long AWindow, const QRect& APlaced)
{
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes attrs{};
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  const bool known =
      XGetWindowAttributes(d, AWindow, &attrs) && XQueryTree(d, AWindow, &root, &parent, &children, &n);
  if (children) XFree(children);
  const bool unmanaged = known && attrs.override_redirect && parent == root &&
                         QRect(attrs.x, attrs.y, attrs.width, attrs.height) == APlaced;
  XCloseDisplay(d);
  return unmanaged;
}

class DropDownX11 : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_FALSE(KqTest::UseFixtureSessionBus().isEmpty()) << "the fixture has no session bus";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    Localization().StartUp();
    TSettings::SetProgram(&Settings);
    PreviousSink = SetErrorSink([this](const std::exception& e) { Errors << QString::fromUtf8(e.what()); });
    QFile file(Dir.filePath("snippets.tpt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString::fromUtf8(Snippets).arg(LongMarkup()).toUtf8());
    file.close();
    Document = std::make_unique<TAppDocument>(&Themes.Theme());
    ASSERT_TRUE(Document->Load(file.fileName()).isEmpty());
    Services = CreateDesktopServices(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(Services.Platform->Available());
    Form = std::make_unique<TDropDownForm>(Document.get(), Services, &Settings, &Session,
                                           QStringLiteral(KQ_HOOK_LIBRARY));
    Form->resize(260, 120);
  }
  void TearDown() override
  {
    Form.reset();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    SetErrorSink(PreviousSink);
    TSettings::SetProgram(nullptr);
  }

  // Opens the list for the window in front and waits until it is on screen. While the window
  // manager moves the focus it names the new window active, then none, then the new one again:
  // a list opened in that moment has no target, and is opened again.
  bool Open(quint64 ATarget)
  {
    return WaitUntil(
        [&] {
          if (Services.Platform->ForegroundWindow() != ATarget) return false;
          Form->DropDown();
          if (Form->TargetWindow() == ATarget)
            return WaitUntil([&] { return Form->windowHandle() && Form->windowHandle()->isExposed(); }, 5000);
          Form->Close();
          return false;
        },
        10000);
  }
  bool Closed()
  {
    return WaitUntil([&] { return !Form->isVisible(); }, 5000);
  }
  QStringList Items() const
  {
    QStringList out;
    for (int i = 0; i < Form->RowCount(); ++i)
      out << Form->List()->model()->index(i, 0).data().toString();
    return out;
  }
  // Keeps the screen as a picture, the list painted afresh first.
  void Shot(const QString& AName)
  {
    Form->List()->viewport()->repaint();
    QGuiApplication::sync();
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + AName + ".png");
  }
  // Where the list opens when the caret is unknown: the bottom centre of the work area.
  void ExpectAtBottomCentre()
  {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = Form->geometry();
    EXPECT_LE(std::abs(g.center().x() - area.center().x()), 1) << g.x() << "," << g.y();
    EXPECT_EQ(g.y() + g.height(), area.y() + area.height());
  }

  Keyquill::Test::TFakeSoundSink Sounds{&SoundLog};
  QStringList SoundLog;
  TSettings Settings;
  TSheetThemeHolder Themes;
  TSessionFile Session;
  QTemporaryDir Dir;
  std::unique_ptr<TAppDocument> Document;
  TDesktopServices Services;
  std::unique_ptr<TDropDownForm> Form;
  KqTest::TKeyboard User{KqTest::TKeyboard::ksUser};
  TErrorSink PreviousSink;
  QStringList Errors;
};

} // namespace

TEST_F(DropDownX11, TypedLettersFilterAndEnterTypesTheChosenSnippetWhileTheClientKeepsTheFocus)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(WaitUntil([&] { return KqTest::ActiveWindow() == rec.State().Window; }, 10000));
  const unsigned long active = KqTest::ActiveWindow();
  ASSERT_TRUE(Open(rec.State().Window));
  // The client has no caret to tell: the fallback.
  EXPECT_TRUE(Form->CaretRect().isEmpty());
  ExpectAtBottomCentre();
  EXPECT_EQ(Items(), (QStringList{"hello there", "help me", "Hi all", "world", "long " + LongText()}));
  Shot("dropdown-recording-client");
  EXPECT_EQ(KqTest::ActiveWindow(), active);
  EXPECT_TRUE(rec.State().Focus);
  // Not even a pager's request to activate it takes the focus from the client.
  KqTest::ActivateWindow(Form->winId());
  EXPECT_FALSE(WaitUntil([&] { return KqTest::ActiveWindow() != active; }, 500));
  EXPECT_TRUE(rec.State().Focus);
  // What tells every window manager so.
  EXPECT_FALSE(AsksForInput(Form->winId()));
  // Shown without the window manager, which may be slow to map a window it manages.
  EXPECT_TRUE(Unmanaged(Form->winId(), Form->geometry()));

  User.Tap("h");
  User.Tap("e");
  ASSERT_TRUE(WaitUntil([&] { return Form->FilterText() == "he"; }));
  EXPECT_EQ(Items(), (QStringList{"hello there", "help me"}));
  EXPECT_TRUE(rec.WaitText("he"));
  User.Tap("Down");
  ASSERT_TRUE(WaitUntil([&] { return Form->List()->currentIndex().row() == 1; }));
  User.Tap("Return");
  ASSERT_TRUE(Closed());
  // The filter erased, the snippet typed, the caret back at the mark.
  EXPECT_TRUE(rec.WaitText("help me")) << rec.State().Text.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return rec.State().Caret == 5; })) << rec.State().Caret;
  EXPECT_EQ(KqTest::ActiveWindow(), active);
  // Unhooked: the keys reach the client again.
  User.Tap("x");
  EXPECT_TRUE(rec.WaitText("help xme")) << rec.State().Text.toStdString();
}

TEST_F(DropDownX11, EscapeClosesWithoutTypingAndBackspaceReachesTheClientOnlyOverTheFilter)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  User.Tap("a");
  ASSERT_TRUE(rec.WaitText("a"));
  ASSERT_TRUE(Open(rec.State().Window));
  // With nothing typed, Backspace stays with the list.
  User.Tap("BackSpace");
  User.Tap("w");
  ASSERT_TRUE(rec.WaitText("aw"));
  ASSERT_TRUE(WaitUntil([&] { return Items() == QStringList{"world"}; }));
  User.Tap("BackSpace");
  ASSERT_TRUE(rec.WaitText("a"));
  ASSERT_TRUE(WaitUntil([&] { return Items().size() == 5; }));
  User.Tap("BackSpace");
  User.Tap("Escape");
  ASSERT_TRUE(Closed());
  User.Tap("z");
  EXPECT_TRUE(rec.WaitText("az")) << rec.State().Text.toStdString();
}

TEST_F(DropDownX11, AClickOnAnItemTypesItAndNeitherTheClickNorTheFocusReachesAnyoneElse)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  // The client has the keyboard a moment before the window manager names it active.
  ASSERT_TRUE(WaitUntil([&] { return KqTest::ActiveWindow() == rec.State().Window; }, 10000));
  const unsigned long active = KqTest::ActiveWindow();
  ASSERT_TRUE(Open(rec.State().Window));
  QListView* list = Form->List();
  const QRect item = list->visualRect(list->model()->index(3, 0));
  ASSERT_FALSE(item.isEmpty());
  const QPoint at = list->viewport()->mapToGlobal(item.center());
  ASSERT_TRUE(ClickAt(at));
  ASSERT_TRUE(Closed());
  EXPECT_TRUE(rec.WaitText("world")) << rec.State().Text.toStdString();
  EXPECT_EQ(rec.State().Clicks, 0);
  EXPECT_EQ(KqTest::ActiveWindow(), active);
}

TEST_F(DropDownX11, TheCornerGripSizesTheListWithTheMouseAndTheSessionKeepsTheSize)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(WaitUntil([&] { return KqTest::ActiveWindow() == rec.State().Window; }, 10000));
  ASSERT_TRUE(Open(rec.State().Window));
  // Placed higher, so that the list can grow downwards on the work area.
  Form->move(100, 100);
  ASSERT_TRUE(WaitUntil([&] { return Form->pos() == QPoint(100, 100); }));
  const QSize before = Form->size();
  KqTest::TPointer mouse;
  ASSERT_TRUE(mouse.Valid());
  QPoint at = Form->mapToGlobal(QPoint(before.width() - 4, before.height() - 4));
  mouse.MoveTo(at);
  mouse.Button(1, true);
  for (int step = 0; step < 6; ++step) {
    at += QPoint(10, 5);
    mouse.MoveTo(at);
    QCoreApplication::processEvents();
  }
  const QSize wanted = before + QSize(60, 30);
  EXPECT_TRUE(WaitUntil([&] { return Form->size() == wanted; })) << Form->width() << "x" << Form->height();
  mouse.Button(1, false);
  // Neither the drag nor its release chose anything.
  EXPECT_TRUE(Form->isVisible());
  Form->Close();
  TKnot* knot = Session.Knot()->GetKnot(QStringLiteral("DropDownForm"));
  ASSERT_TRUE(knot);
  EXPECT_EQ(knot->ReadInteger(QStringLiteral("Width")), wanted.width());
  EXPECT_EQ(knot->ReadInteger(QStringLiteral("Height")), wanted.height());
  EXPECT_EQ(rec.State().Text, "");
}

TEST_F(DropDownX11, AnotherWindowInFrontOrTheTargetGoneClosesTheListWithoutTyping)
{
  auto first = std::make_unique<KqTest::TRecorder>();
  ASSERT_TRUE(first->Started());
  const quint64 firstWindow = first->State().Window;
  KqTest::TRecorder second;
  ASSERT_TRUE(second.Started());
  KqTest::ActivateWindow(firstWindow);
  ASSERT_TRUE(Open(firstWindow));
  KqTest::ActivateWindow(second.State().Window);
  ASSERT_TRUE(Closed());
  User.Tap("Return");
  EXPECT_TRUE(second.WaitText("\n"));
  EXPECT_EQ(first->State().Text, "");

  // The target goes away while the list is open.
  KqTest::ActivateWindow(firstWindow);
  ASSERT_TRUE(Open(firstWindow));
  first.reset();
  // The window manager may leave the dead window named active; the list notices it is gone.
  ASSERT_TRUE(Closed());
  EXPECT_EQ(second.State().Text, "\n");
}

TEST_F(DropDownX11, OpensRightUnderTheCaretOfGtkAndQtFields)
{
  for (auto kind : {KqTest::TCaretClient::ckGtk, KqTest::TCaretClient::ckQt}) {
    const char* name = kind == KqTest::TCaretClient::ckGtk ? "gtk" : "qt";
    SCOPED_TRACE(name);
    KqTest::TCaretClient client(kind);
    ASSERT_TRUE(client.Started());
    KqTest::ActivateWindow(client.Window());
    ASSERT_TRUE(WaitUntil([&] { return Services.Platform->ForegroundWindow() == client.Window(); }, 10000));
    const QRect own = client.Command(QString(kind == KqTest::TCaretClient::ckGtk ? "entry" : "line") + " 9 " +
                                     Hex("Dear Sir, hello"));
    ASSERT_FALSE(own.isEmpty());
    // The accessible side catches up with the widget.
    ASSERT_TRUE(WaitUntil([&] {
      QRect r;
      return Services.Platform->ForegroundCaretRect(r) && std::abs(r.x() - own.x()) <= 3 &&
             std::abs(r.bottom() - own.bottom()) <= 5;
    }));
    ASSERT_TRUE(Open(client.Window()));
    ASSERT_FALSE(Form->CaretRect().isEmpty());
    const QPoint want(own.x() + own.width() - 7, own.y() + own.height());
    EXPECT_LE(std::abs(Form->x() - want.x()), 4) << Form->x() << " want " << want.x();
    EXPECT_LE(std::abs(Form->y() - want.y()), 5) << Form->y() << " want " << want.y();
    Shot(QString("dropdown-caret-%1").arg(name));
    EXPECT_EQ(KqTest::ActiveWindow(), client.Window());
    User.Tap("Escape");
    ASSERT_TRUE(Closed());
  }
}

TEST_F(DropDownX11, XtermHasNoCaretToTellAndGetsTheFallback)
{
  KqTest::TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  ASSERT_TRUE(Open(xterm.Window()));
  EXPECT_TRUE(Form->CaretRect().isEmpty());
  ExpectAtBottomCentre();
  Shot("dropdown-xterm");
  EXPECT_EQ(KqTest::ActiveWindow(), xterm.Window());
  User.Tap("Escape");
  ASSERT_TRUE(Closed());
}

TEST_F(DropDownX11, TheTargetVanishingWhileTypingStopsItAndLeavesNoKeyDown)
{
  // About four seconds of typing: the client is killed well before the end even when it lags.
  Settings.General->Interval->SetValue(60);
  // The window the window manager gives the focus to when the target is gone.
  KqTest::TRecorder next;
  ASSERT_TRUE(next.Started());
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  const quint64 window = rec.State().Window;
  ASSERT_TRUE(Open(window));
  User.Tap("l");
  ASSERT_TRUE(WaitUntil([&] { return Items().size() == 1; }));
  // Typing holds the UI thread; the client is taken away from another one once it has some text.
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    if (!WaitUntilPlain([&] { return rec.State().Text.size() >= 40; }, 20000)) return;
    if (Display* d = XOpenDisplay(nullptr)) {
      XKillClient(d, window);
      XSync(d, False);
      XCloseDisplay(d);
      killed = true;
    }
  });
  User.Tap("Return");
  ASSERT_TRUE(Closed());
  // Typing is over once the list is closed and the handler returned.
  WaitUntil([&] { return !Services.Platform->IsWindowAlive(window); }, 10000);
  killer.join();
  ASSERT_TRUE(killed);
  EXPECT_LT(rec.State().Text.size(), LongText().size());
  // The rest of the snippet went nowhere.
  EXPECT_TRUE(WaitUntil([&] { return KqTest::ActiveWindow() == next.State().Window; }, 10000));
  EXPECT_EQ(next.State().Presses, 0) << next.State().Text.toStdString();
  // Nothing is left pressed: every key down had its key up.
  EXPECT_EQ(KqTest::KeysDown(), 0);
  EXPECT_TRUE(Errors.isEmpty());
}
