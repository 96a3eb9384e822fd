// The X11 backend on the test display: the layout lookup, windows, and spare keys that always
// go back, even after failures and crashes.
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Connection.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <sys/wait.h>
// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>
#include <unistd.h>

using namespace Keyquill;

namespace {

TInputs Strokes(const QString& AText)
{
  TInputs out;
  for (char32_t c : AText.toUcs4()) {
    TInputRecord r;
    r.Scan = c;
    r.IsText = true;
    out.push_back(r);
    r.Flags = TInputRecord::KEYEVENTF_KEYUP;
    out.push_back(r);
  }
  return out;
}

class X11PlatformTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    EmptyBefore = KqTest::EmptyKeycodes();
    ASSERT_GT(EmptyBefore, 0);
  }
  void TearDown() override
  {
    KqTest::SetLayout("us");
    EXPECT_EQ(KqTest::EmptyKeycodes(), EmptyBefore);
  }
  int EmptyBefore = 0;
};

} // namespace

TEST_F(X11PlatformTest, LayoutLookupAnswersLevelsOfTheCurrentLayout)
{
  struct TCase
  {
    const char* Layout;
    const char* Char;
    bool Found, Shift, Alt;
  };
  const TCase cases[] = {
      {"us", "a", true, false, false},   {"us", "A", true, true, false}, {"us", "@", true, true, false},
      {"us", "é", false, false, false},  {"de", "@", true, false, true}, {"de", "€", true, false, true},
      {"de", "ä", true, false, false},   {"de", "Ä", true, true, false}, {"de", "^", false, false, false},
      {"us,ru", "Ж", true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + c.Char);
    ASSERT_TRUE(KqTest::SetLayout(c.Layout));
    TX11Platform p;
    ASSERT_TRUE(p.Available());
    TKeyScan s = p.KeyScan(QString::fromUtf8(c.Char).toUcs4().front());
    EXPECT_EQ(s.Found, c.Found);
    if (s.Found) {
      EXPECT_EQ(s.Shift, c.Shift);
      EXPECT_EQ(s.Alt, c.Alt);
      EXPECT_GE(s.VirtualKey, 8);
    }
  }
}

TEST_F(X11PlatformTest, AnotherGroupOfTheLayoutIsTypedThroughThatGroup)
{
  ASSERT_TRUE(KqTest::SetLayout("us,ru"));
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  TX11Platform p;
  ASSERT_TRUE(WaitUntil([&] { return p.ForegroundWindow() == rec.State().Window; }));
  const int spare = p.SpareKeyCount();
  const QString text = QString::fromUtf8("aЖb жx");
  EXPECT_TRUE(p.SendInput(Strokes(text)));
  EXPECT_TRUE(rec.WaitText(text)) << rec.State().Text.toStdString();
  // No spare key was needed, and the group is back where it was.
  EXPECT_EQ(p.SpareKeyCount(), spare);
  EXPECT_TRUE(p.SendInput(Strokes("q")));
  EXPECT_TRUE(rec.WaitText(text + "q"));
}

TEST_F(X11PlatformTest, ForegroundWindowAndVanishedWindows)
{
  TX11Platform p;
  ASSERT_TRUE(p.Available());
  quint64 window = 0;
  {
    KqTest::TRecorder rec;
    ASSERT_TRUE(rec.Started());
    window = rec.State().Window;
    ASSERT_TRUE(WaitUntil([&] { return p.ForegroundWindow() == window; }));
    EXPECT_TRUE(p.IsWindowAlive(window));
    EXPECT_NE(p.FocusWindow(), 0u);
  }
  ASSERT_TRUE(WaitUntil([&] { return !p.IsWindowAlive(window); }));
  // X errors of a vanished window become false results.
  EXPECT_FALSE(p.SendChar(window, U'x'));
  EXPECT_FALSE(p.SendChar(window, U'Ж'));
  QRect caret;
  EXPECT_FALSE(p.ForegroundCaretRect(caret));
  EXPECT_TRUE(p.Available());
}

TEST_F(X11PlatformTest, EventsOfTheConnectionReachFiltersOnTheUiThread)
{
  TX11Platform p;
  ASSERT_TRUE(p.Available());
  TX11Connection& c = *p.Connection();
  const unsigned long atom = c.Atom("KQ_TEST_PROPERTY");
  int seen = 0;
  int id = c.AddEventFilter([&](_XEvent& AEvent) {
    // The backend watches the root window's properties.
    if (AEvent.type == PropertyNotify && AEvent.xproperty.atom == atom) ++seen;
    return false;
  });
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 1));
  EXPECT_TRUE(WaitUntil([&] { return seen == 1; }));
  // An event read during a round trip still comes out before the loop sleeps.
  ASSERT_TRUE(KqTest::SetRootProperty("KQ_TEST_PROPERTY", 2));
  p.ForegroundWindow();
  EXPECT_TRUE(WaitUntil([&] { return seen == 2; }));
  c.RemoveEventFilter(id);
}

TEST_F(X11PlatformTest, SpareKeysGoBackWhenThePlatformEndsRightAfterTyping)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  {
    TX11Platform p;
    p.UnbindDelayMs = 60000;
    ASSERT_TRUE(WaitUntil([&] { return p.ForegroundWindow() == rec.State().Window; }));
    EXPECT_TRUE(p.SendInput(Strokes(QString::fromUtf8("éЖ中"))));
    EXPECT_LT(KqTest::EmptyKeycodes(), EmptyBefore);
  }
  // The client still read what was typed with them.
  EXPECT_TRUE(rec.WaitText(QString::fromUtf8("éЖ中")));
}

TEST_F(X11PlatformTest, FailedTypingLeavesNoKeyBoundOrHeld)
{
  KqTest::TRecorder rec;
  ASSERT_TRUE(rec.Started());
  TX11Platform p;
  p.HeldModifiersTimeoutMs = 200;
  ASSERT_TRUE(WaitUntil([&] { return p.ForegroundWindow() == rec.State().Window; }));
  EXPECT_TRUE(p.SendInput(Strokes(QString::fromUtf8("é"))));
  {
    // Shift is never let go within the wait: typing gives up instead of typing shifted text.
    KqTest::THeldKey shift("Shift_L", 1000);
    ASSERT_TRUE(shift.Pressed());
    EXPECT_FALSE(p.SendInput(Strokes(QString::fromUtf8("xЖ"))));
  }
  p.ReleaseSpareKeys();
  EXPECT_EQ(KqTest::EmptyKeycodes(), EmptyBefore);
  // Nothing is left pressed: plain text comes out plain.
  EXPECT_TRUE(p.SendInput(Strokes("ok")));
  EXPECT_TRUE(rec.WaitText(QString::fromUtf8("éok"))) << rec.State().Text.toStdString();
}

TEST_F(X11PlatformTest, KeysLeftBoundByACrashedRunAreCleanedAtTheNextStart)
{
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The crashed run: binds spare keys, then dies without cleaning up.
    auto* p = new TX11Platform;
    p->SendInput(Strokes(QString::fromUtf8("ЖЯ")));
    _exit(p->SpareKeyCount() > 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(KqTest::EmptyKeycodes(), EmptyBefore);
  TX11Platform next;
  EXPECT_TRUE(next.Available());
  EXPECT_EQ(KqTest::EmptyKeycodes(), EmptyBefore);
}

TEST(X11DisplayGone, CallsFailWithoutCrashing)
{
  // A display of its own that the test can take away.
  QTemporaryDir dir;
  QProcess xvfb;
  xvfb.setStandardOutputFile(dir.filePath("display"));
  xvfb.start("sh", {"-c", "exec Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null"});
  ASSERT_TRUE(xvfb.waitForStarted());
  QString display;
  ASSERT_TRUE(WaitUntil(
      [&] {
        QFile f(dir.filePath("display"));
        display = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        return !display.isEmpty();
      },
      20000));
  qputenv("DISPLAY", (":" + display).toLatin1());
  TX11Platform p;
  ASSERT_TRUE(p.Available());
  EXPECT_TRUE(p.SendInput(Strokes(QString::fromUtf8("aЖ"))));
  xvfb.kill();
  ASSERT_TRUE(xvfb.waitForFinished());
  EXPECT_FALSE(p.SendInput(Strokes(QString::fromUtf8("bЖ"))));
  EXPECT_FALSE(p.KeyScan(U'a').Found);
  EXPECT_EQ(p.ForegroundWindow(), 0u);
  EXPECT_FALSE(p.SendChar(1, U'a'));
  EXPECT_FALSE(p.Available());
  KqTest::UseFixtureDisplay();
}
