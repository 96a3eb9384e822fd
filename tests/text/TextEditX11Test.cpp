// Typing into a real window through the X server: a dead key under a German layout composes its
// letter, keys edit and select, and a picture of the window is written for a person to look at.
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

class TEditWindow
{
public:
  bool Start()
  {
    if (!FProgram.Start(KQ_TEXTEDIT_WINDOW, {"QT_IM_MODULE=compose", "LC_ALL=en_US.UTF-8"})) return false;
    return WaitLine([](const QString& ALine) { return ALine == "ready"; }, 20000);
  }
  void Send(const QByteArray& ALine) { FProgram.Send(ALine); }
  template <class TPred> bool WaitLine(TPred APred, int ATimeoutMs = 5000)
  {
    return FProgram.WaitLine(APred, ATimeoutMs);
  }
  bool WaitText(const QString& AText)
  {
    const QString want = "text " + QString::fromLatin1(QUrl::toPercentEncoding(AText));
    const bool ok = WaitLine([&](const QString& ALine) { return ALine == want; });
    if (!ok) ADD_FAILURE() << "last text: " << qPrintable(LastText());
    return ok;
  }
  QString LastText()
  {
    const QStringList& lines = FProgram.Lines();
    for (auto i = lines.size(); i-- > 0;)
      if (lines[i].startsWith("text ")) return QUrl::fromPercentEncoding(lines[i].mid(5).toLatin1());
    return {};
  }
  // The screen point of a unit, asked of the window.
  QPoint PointOf(int AParagraph, int AUnit)
  {
    Send(QStringLiteral("point %1 %2").arg(AParagraph).arg(AUnit).toLatin1());
    QPoint at;
    WaitLine([&](const QString& ALine) {
      const QStringList w = ALine.split(' ');
      if (w.value(0) != "at") return false;
      at = QPoint(w.value(1).toInt(), w.value(2).toInt());
      return true;
    });
    return at;
  }
  bool WaitSaid(const QString& ALine)
  {
    const bool ok = WaitLine([&](const QString& AOther) { return AOther == ALine; });
    if (!ok) ADD_FAILURE() << "never said: " << qPrintable(ALine);
    return ok;
  }
  QStringList Errors() { return FProgram.Lines().filter("error "); }

private:
  KqTest::TWindowProgram FProgram;
};

// The pointer through XTest, on a connection of its own.
class TMouse
{
public:
  TMouse() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TMouse()
  {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool Valid() const { return FDisplay != nullptr; }
  void MoveTo(QPoint AAt)
  {
    XTestFakeMotionEvent(FDisplay, -1, AAt.x(), AAt.y(), 0);
    XSync(FDisplay, False);
  }
  void Left(bool APress)
  {
    XTestFakeButtonEvent(FDisplay, 1, APress ? True : False, 0);
    XSync(FDisplay, False);
  }

private:
  Display* FDisplay;
};

struct TLayoutBack
{
  ~TLayoutBack() { KqTest::SetLayout("us"); }
};

} // namespace

TEST(TextEditX11, DeadKeysComposeAndKeysEditInARealWindow)
{
  ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
  ASSERT_TRUE(KqTest::SetLayout("de"));
  TLayoutBack back;
  TEditWindow window;
  ASSERT_TRUE(window.Start());
  KqTest::TKeyboard keyboard(KqTest::TKeyboard::ksXTest);
  ASSERT_TRUE(keyboard.Valid());
  const QString start =
      QStringLiteral("Wrapped text with a tab\there, and a second paragraph\r\nthat goes on.");
  keyboard.Tap("space");
  ASSERT_TRUE(window.WaitText(start + " "));
  // The accent waits for its letter and never goes in alone.
  keyboard.Tap("dead_acute");
  keyboard.Tap("e");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9")));
  keyboard.Tap("dead_circumflex");
  keyboard.Tap("a");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9\u00E2")));
  keyboard.Tap("BackSpace");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9")));
  // Ctrl+Shift+Left selects the last word; typing replaces it.
  keyboard.TapWith({"Control_L", "Shift_L"}, "Left");
  keyboard.Tap("x");
  EXPECT_TRUE(window.WaitText(start + " x"));
  keyboard.Tap("Return");
  keyboard.Tap("z");
  EXPECT_TRUE(window.WaitText(start + " x\r\nz"));

  // Mouse: a double click selects a word with its space, a drag selects what it passes.
  TMouse mouse;
  ASSERT_TRUE(mouse.Valid());
  mouse.MoveTo(window.PointOf(0, 38));
  mouse.Left(true);
  mouse.Left(false);
  mouse.Left(true);
  mouse.Left(false);
  EXPECT_TRUE(window.WaitSaid("sel 0.36 0.43"));
  // Home and End keep to the wrapped row the caret is on.
  keyboard.Tap("Home");
  EXPECT_TRUE(window.WaitSaid("caret 0.36"));
  keyboard.Tap("End");
  EXPECT_TRUE(window.WaitSaid("caret 0.52"));
  const QPoint from = window.PointOf(0, 0), to = window.PointOf(0, 7);
  mouse.MoveTo(from - QPoint(2, 0));
  // Far from the double click, so this press starts a drag.
  mouse.MoveTo(from - QPoint(3, 0));
  mouse.Left(true);
  mouse.MoveTo(to - QPoint(6, 0));
  mouse.MoveTo(to - QPoint(2, 0));
  mouse.Left(false);
  EXPECT_TRUE(window.WaitSaid("sel 0.0 0.7"));
  window.Send("grab " KQ_TEXTEDIT_SHOT);
  EXPECT_TRUE(window.WaitLine([](const QString& ALine) { return ALine == "grabbed"; }));
  EXPECT_TRUE(window.Errors().isEmpty()) << qPrintable(window.Errors().join('\n'));
}
