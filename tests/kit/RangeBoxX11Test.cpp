// A range box in a real window on the test display, scrolled by the wheel, the arrow keys and a
// dragging button through XTest, then photographed.
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
// Last: Xlib's macros must not meet the headers above.

namespace {

using KqTest::TPointer;

// The window program and what it said.
class TBoxWindow
{
public:
  bool Start()
  {
    if (!FProgram.Start(KQ_RANGEBOX_WINDOW)) return false;
    if (!WaitLine([](const QStringList& AWords) { return AWords.value(0) == "ready"; }, 20000)) return false;
    const QStringList ready = Last("ready");
    Viewport =
        QRect(ready.value(1).toInt(), ready.value(2).toInt(), ready.value(3).toInt(), ready.value(4).toInt());
    return WaitLine([](const QStringList& AWords) { return AWords.value(0) == "focus"; }, 10000);
  }
  void Send(const QByteArray& ALine) { FProgram.Send(ALine); }

  template <class TPred> bool WaitLine(TPred APred, int ATimeoutMs = 5000)
  {
    return FProgram.WaitLine([&](const QString& ALine) { return APred(ALine.split(' ')); }, ATimeoutMs);
  }
  bool WaitPosition(QPoint APosition)
  {
    const bool ok = WaitLine([&](const QStringList& AWords) {
      return AWords.value(0) == "pos" &&
             QPoint(AWords.value(1).toInt(), AWords.value(2).toInt()) == APosition;
    });
    if (!ok) ADD_FAILURE() << "last report: " << qPrintable(Last("pos").join(' '));
    return ok;
  }
  QStringList Last(const QString& AWord)
  {
    const QStringList& lines = FProgram.Lines();
    for (auto i = lines.size(); i-- > 0;)
      if (lines[i].startsWith(AWord + ' ') || lines[i] == AWord) return lines[i].split(' ');
    return {};
  }
  QStringList Errors() { return FProgram.Lines().filter(QRegularExpression("^error ")); }

  QRect Viewport;

private:
  KqTest::TWindowProgram FProgram;
};

} // namespace

TEST(RangeBoxX11, ScrollsByWheelKeysAndDraggingInARealWindow)
{
  ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
  TBoxWindow window;
  ASSERT_TRUE(window.Start());
  TPointer pointer;
  ASSERT_TRUE(pointer.Valid());
  KqTest::TKeyboard keyboard(KqTest::TKeyboard::ksXTest);
  ASSERT_TRUE(keyboard.Valid());
  const QPoint center = window.Viewport.center();
  pointer.MoveTo(center);
  // Start at the top left of the spacing around the range, as far up and left as it goes.
  keyboard.Tap("Up");
  keyboard.Tap("Left");
  window.Send("where");
  ASSERT_TRUE(window.WaitPosition({-4, -4}));

  // Three notches down, 26 pixels each.
  for (int i = 0; i < 3; ++i)
    pointer.Click(5);
  EXPECT_TRUE(window.WaitPosition({-4, 74}));
  // Arrow keys: 12 pixels. The pixels on the screen move; only the 12 new rows are painted.
  keyboard.Tap("Down");
  EXPECT_TRUE(window.WaitPosition({-4, 86}));
  const QString strip =
      QStringLiteral("paint -4 %1 %2 12").arg(74 + window.Viewport.height()).arg(window.Viewport.width());
  EXPECT_TRUE(window.WaitLine([&](const QStringList& AWords) { return AWords.join(' ') == strip; }))
      << "last paint: " << qPrintable(window.Last("paint").join(' '));
  keyboard.Tap("Down");
  EXPECT_TRUE(window.WaitPosition({-4, 98}));
  keyboard.Tap("Right");
  keyboard.Tap("Right");
  EXPECT_TRUE(window.WaitPosition({20, 98}));
  pointer.Click(4);
  EXPECT_TRUE(window.WaitPosition({20, 72}));

  // Dragging with the left button: 10 pixels start panning and put the pointer at the centre;
  // then the content follows the hand.
  pointer.Button(1, true);
  pointer.MoveTo(center + QPoint(0, 10));
  ASSERT_TRUE(window.WaitLine([](const QStringList& AWords) { return AWords.join(' ') == "pan 1"; }));
  EXPECT_TRUE(WaitUntil([&] { return pointer.Where() == center; }));
  pointer.MoveTo(center + QPoint(-30, -40));
  EXPECT_TRUE(window.WaitPosition({50, 112}));
  pointer.Button(1, false);
  ASSERT_TRUE(window.WaitLine([](const QStringList& AWords) { return AWords.join(' ') == "pan 0"; }));
  EXPECT_TRUE(WaitUntil([&] { return pointer.Where() == center + QPoint(0, 10); }))
      << "the pointer goes back to where the drag began";

  // Far down with the wheel: clamped to the range (3000 - client height + spacing).
  for (int i = 0; i < 150; ++i)
    pointer.Click(5);
  EXPECT_TRUE(window.WaitPosition({50, 3000 - window.Viewport.height() + 4}));
  for (int i = 0; i < 150; ++i)
    pointer.Click(4);
  EXPECT_TRUE(window.WaitPosition({50, -4}));
  window.Send("grab " KQ_RANGEBOX_SHOT_TOP);
  ASSERT_TRUE(window.WaitLine([](const QStringList& AWords) { return AWords.value(0) == "grabbed"; }));
  pointer.Click(5);
  pointer.Click(5);
  EXPECT_TRUE(window.WaitPosition({50, 48}));

  window.Send("grab " KQ_RANGEBOX_SHOT);
  ASSERT_TRUE(window.WaitLine([](const QStringList& AWords) { return AWords.value(0) == "grabbed"; }));
  const QImage shot(KQ_RANGEBOX_SHOT);
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(QImage(KQ_RANGEBOX_SHOT_TOP).size() == shot.size());
  EXPECT_TRUE(window.Last("action").isEmpty()) << "the window's shortcut took a key the box wants";
  EXPECT_EQ(window.Errors(), QStringList());
}
