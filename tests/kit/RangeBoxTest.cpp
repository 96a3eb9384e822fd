// The range box offscreen: allowed positions, scroll bars, the scrolling inputs, and what the
// owner receives (paint, mouse, keys, hints, caret) in content coordinates.
#include "kit/RangeBox.h"
#include "foundation/Guard.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include <climits>
#include <stdexcept>
#include <vector>

using namespace Keyquill;

namespace {

// Each test gets a fresh window with a 300 x 300 box and, below it, a line edit that can take the
// focus away. The box has no frame, so its client size is 300 on both axes, which the expected
// limits build on: range 2000 without spacing ends at position 2000 - 300 = 1700. The helpers send
// events synchronously, so a result can be checked on the next line.
class RangeBoxTest : public testing::Test
{
protected:
  void SetUp() override
  {
    Window.resize(400, 400);
    Box = new TRangeBox(&Window);
    Box->setFrameStyle(QFrame::NoFrame);
    Box->setGeometry(0, 0, 300, 300);
    Other = new QLineEdit(&Window);
    Other->setGeometry(0, 350, 100, 20);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(
        WaitUntil([&] { return Box->viewport()->isVisible() && Box->ClientSize() == QSize(300, 300); }));
  }

  // Lets the scroll area lay its bars out (it does so through queued calls).
  void Settle() { QCoreApplication::processEvents(); }

  // AClient is relative to the viewport, where a scroll area receives its mouse events. AButton is
  // the button that changed, AButtons those held afterwards: a press has the left button in both,
  // its release has AButtons empty, and a move has NoButton plus the held one.
  void Mouse(QEvent::Type AType, QPoint AClient, Qt::MouseButton AButton, Qt::MouseButtons AButtons,
             Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
  {
    QWidget* vp = Box->viewport();
    QMouseEvent e(AType, QPointF(AClient), QPointF(vp->mapToGlobal(AClient)), AButton, AButtons, AModifiers);
    QApplication::sendEvent(vp, &e);
  }
  // A move reported at a screen point, as the pointer is after the box put it at the centre.
  void MoveGlobal(QPoint AGlobal, Qt::MouseButtons AButtons)
  {
    QWidget* vp = Box->viewport();
    // The local point is derived from the screen point, the reverse of Mouse(), so a move can be
    // given relative to the viewport's centre. Sending the event does not move the real cursor.
    QMouseEvent e(QEvent::MouseMove, QPointF(vp->mapFromGlobal(AGlobal)), QPointF(AGlobal), Qt::NoButton,
                  AButtons, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  }
  // AAngle is in Qt's eighths of a degree, 120 for a notch of a common wheel, negative for
  // scrolling down or right. APixels stays null for such a wheel and is filled for a touchpad.
  void Wheel(QPoint AAngle, QPoint APixels = QPoint())
  {
    QWidget* vp = Box->viewport();
    QWheelEvent e(QPointF(10, 10), QPointF(vp->mapToGlobal(QPoint(10, 10))), APixels, AAngle, Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
  }
  // Keys go to the box itself, not to its viewport. An ignored key event travels on to the parent,
  // so the result is false when nobody on the way used the key.
  bool Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier, const QString& AText = QString())
  {
    QKeyEvent e(QEvent::KeyPress, AKey, AModifiers, AText);
    QApplication::sendEvent(Box, &e);
    return e.isAccepted();
  }

  QWidget Window;
  // Both are children of Window, which deletes them when the fixture is destroyed; a test must not
  // delete them.
  TRangeBox* Box = nullptr;
  QLineEdit* Other = nullptr;
};

} // namespace

TEST_F(RangeBoxTest, AllowedPositionsPerClipping)
{
  struct TCase
  {
    TRangeBox::TRangeBoxClipping Clipping;
    int Range, Spacing;
    // First and last position, both inclusive. Content larger than the client runs from -Spacing
    // to Range + Spacing - 300: 1000 with 10 gives -10 to 710. Smaller content depends on the
    // clipping: centred at (Range - 300) / 2, so 100 gives -100; pinned at -Spacing; or for
    // rbcClip movable inside the client, 100 + 20 - 300 = -180 to -20. The rbcFree rows run from
    // Spacing - 300 to Range - Spacing, so 100 with 20 gives -280 to 80.
    int Min, Max;
  };
  // Client 300 on both axes.
  const TCase cases[] = {
      {TRangeBox::rbcCenter, 100, 0, -100, -100},
      {TRangeBox::rbcTopLeft, 100, 0, 0, 0},
      {TRangeBox::rbcClip, 100, 0, -200, 0},
      {TRangeBox::rbcFree, 100, 0, -300, 100},
      {TRangeBox::rbcCenter, 101, 0, -99, -99}, // truncated toward zero, not floored
      {TRangeBox::rbcTopLeft, 100, 20, -20, -20},
      {TRangeBox::rbcClip, 100, 20, -180, -20},
      {TRangeBox::rbcFree, 100, 20, -280, 80},
      {TRangeBox::rbcCenter, 1000, 10, -10, 710},
      {TRangeBox::rbcTopLeft, 1000, 10, -10, 710},
      {TRangeBox::rbcClip, 260, 20, -20, -20}, // range and spacing fill the client exactly
      {TRangeBox::rbcFree, 0, 400, 100, 100},  // the maximum below the minimum becomes the minimum
      {TRangeBox::rbcTopLeft, -50, 0, 0, 0},   // a negative range is an empty one
      {TRangeBox::rbcTopLeft, INT_MAX, 0, 0, TRangeBox::MaxExtent - 300},
      {TRangeBox::rbcTopLeft, INT_MAX, INT_MAX, -TRangeBox::MaxExtent, 2 * TRangeBox::MaxExtent - 300},
      {TRangeBox::rbcFree, 10, -5, -300, 10}, // a negative spacing is none
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "clipping " << c.Clipping << " range " << c.Range << " spacing "
                                    << c.Spacing);
    Box->SetClipping(c.Clipping);
    Box->SetSpacing(c.Spacing);
    Box->SetRange(c.Range, c.Range);
    // The inclusive right() and bottom() of the QRect are the last positions, so a single allowed
    // position is a rectangle of width 1, not an empty one.
    const QRect bounds = Box->PositionBounds();
    EXPECT_EQ(bounds.left(), c.Min);
    EXPECT_EQ(bounds.right(), c.Max);
    EXPECT_EQ(bounds.top(), c.Min);
    EXPECT_EQ(bounds.bottom(), c.Max);
    for (QPoint wanted : {QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX), QPoint(c.Min, c.Max)}) {
      Box->SetPosition(wanted);
      EXPECT_EQ(Box->Position().x(), std::clamp(wanted.x(), c.Min, c.Max));
      EXPECT_EQ(Box->Position().y(), std::clamp(wanted.y(), c.Min, c.Max));
    }
    // The last wanted point left the box at (Min, Max). Adding to that can leave the int range, as
    // -100 + INT_MIN does in the first row, so the sum has to saturate before it is clamped. x
    // must end at Max and y at Min.
    Box->ScrollBy(INT_MAX, INT_MIN);
    EXPECT_EQ(Box->Position(), QPoint(c.Max, c.Min));
  }
}

TEST_F(RangeBoxTest, ScrollingFiresOncePerChangeAndSeesBothPositions)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(1000, 1000);
  std::vector<QPoint> before, after;
  // OnScrolling runs while Position() still returns the old point, OnScrolled once it returns the
  // new one; the two lists record that difference.
  Box->OnScrolling = [&](TPlaceBox*) { before.push_back(Box->Position()); };
  Box->OnScrolled = [&](TPlaceBox*) { after.push_back(Box->Position()); };
  Box->SetPosition(40, 50);
  Box->SetPosition(40, 50);
  Box->SetPosition(-5, -5); // clamped to (0, 0): a change
  Box->SetPosition(0, 0);
  // Four calls but two changes: the repeated (40, 50) is silent, and so is (0, 0) once (-5, -5)
  // has been clamped there.
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0], QPoint(0, 0));
  EXPECT_EQ(after[0], QPoint(40, 50));
  EXPECT_EQ(before[1], QPoint(40, 50));
  EXPECT_EQ(after[1], QPoint(0, 0));

  // A range change that leaves the position valid does nothing; one that does not clamps it.
  Box->SetPosition(600, 600);
  before.clear();
  Box->SetRange(1000, 1000);
  EXPECT_TRUE(before.empty());
  // The limits become 500 - 300 = 200 and 800 - 300 = 500, so (600, 600) is pulled back on both
  // axes with a single notification.
  Box->SetRange(500, 800);
  EXPECT_EQ(Box->Position(), QPoint(200, 500));
  EXPECT_EQ(before.size(), 1u);
}

TEST_F(RangeBoxTest, ScrollBarRangesStepsAndActions)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetSpacing(10);
  Box->SetRange(100, 1000); // the width fits: no horizontal bar
  Box->SetScrollBars(TRangeBox::ssVertical);
  Settle();
  QScrollBar* bar = Box->verticalScrollBar();
  ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }));
  EXPECT_FALSE(Box->horizontalScrollBar()->isVisible());
  EXPECT_EQ(Box->ClientSize().height(), 300);
  // The bar works in position units and is not shifted to start at zero: -10 shows the spacing
  // above the content, and the end is 1000 + 10 - 300 = 710. A page is the whole client height.
  EXPECT_EQ(bar->minimum(), -10);
  EXPECT_EQ(bar->maximum(), 710);
  EXPECT_EQ(bar->pageStep(), 300);
  EXPECT_EQ(Box->Position().y(), -10);

  struct TStep
  {
    QAbstractSlider::SliderAction Action;
    int Expected;
  };
  // The steps build on each other from position -10: two single steps of 10 reach 0 and 10, two
  // pages of 300 reach 310 and 610, and the third would reach 910 but stops at 710.
  const TStep steps[] = {
      {QAbstractSlider::SliderSingleStepAdd, 0}, {QAbstractSlider::SliderSingleStepAdd, 10},
      {QAbstractSlider::SliderPageStepAdd, 310}, {QAbstractSlider::SliderPageStepAdd, 610},
      {QAbstractSlider::SliderPageStepAdd, 710}, {QAbstractSlider::SliderSingleStepSub, 700},
      {QAbstractSlider::SliderToMinimum, 0}, // "to the top" is position 0, not the spacing above it
      {QAbstractSlider::SliderToMaximum, 710},
  };
  for (const TStep& s : steps) {
    bar->triggerAction(s.Action);
    EXPECT_EQ(Box->Position().y(), s.Expected) << "action " << s.Action;
    EXPECT_EQ(bar->value(), s.Expected);
  }
  EXPECT_TRUE(Box->hasFocus()) << "a scroll bar action takes the focus to the box";

  // Dragging the thumb moves the position; setting the position moves the thumb.
  bar->setValue(123);
  EXPECT_EQ(Box->Position().y(), 123);
  Box->SetPosition(0, 456);
  EXPECT_EQ(bar->value(), 456);

  // Nothing to scroll: hidden, or shown disabled with the option.
  Box->SetRange(100, 100);
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return !bar->isVisible(); }));
  Box->SetOptions(TRangeBox::rboDisableNoScrollVert);
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return bar->isVisible(); }));
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(RangeBoxTest, WheelScrollsByNotchesPartsAndPixels)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Wheel(QPoint(0, -120));
  // A notch of 120 units scrolls 26 pixels. A negative angle moves the view down, so the sign
  // flips between the event and the position.
  EXPECT_EQ(Box->Position(), QPoint(0, 26));
  Wheel(QPoint(0, 120));
  EXPECT_EQ(Box->Position(), QPoint(0, 0));
  // Three thirds of a notch make one notch, the rest carried between them.
  for (int i = 0; i < 3; ++i)
    Wheel(QPoint(0, -40));
  // 40 units are 26 / 3, about 8.67 pixels. Cutting each event to whole pixels by itself would
  // give 3 * 8 = 24.
  EXPECT_EQ(Box->Position(), QPoint(0, 26));
  Wheel(QPoint(-120, 0));
  EXPECT_EQ(Box->Position(), QPoint(26, 26));
  // A touchpad's pixel deltas move by exactly those pixels.
  Wheel(QPoint(0, -24), QPoint(0, -7));
  // The angle of -24 alone would give about 5 pixels; the 7 show that a pixel delta takes
  // precedence over it.
  EXPECT_EQ(Box->Position(), QPoint(26, 33));
  // A wheel the owner handles does not scroll.
  Box->OnMouseWheel = [](TPlaceBox*, const QPoint&, bool& AHandled) { AHandled = true; };
  Wheel(QPoint(0, -120));
  EXPECT_EQ(Box->Position(), QPoint(26, 33));
  Box->OnMouseWheel = nullptr;
  // Far beyond the end: clamped, no overflow.
  Wheel(QPoint(0, -INT_MAX));
  EXPECT_EQ(Box->Position().y(), 2000 - 300);
  Wheel(QPoint(0, INT_MAX), QPoint(0, INT_MAX));
  EXPECT_EQ(Box->Position().y(), 0);
  // Over a scroll bar the wheel scrolls by the same notch, also the horizontal bar's vertical wheel.
  Box->SetScrollBars(TRangeBox::ssBoth);
  ASSERT_TRUE(WaitUntil([&] { return Box->verticalScrollBar()->isVisible(); }));
  for (QScrollBar* bar : {Box->verticalScrollBar(), Box->horizontalScrollBar()}) {
    QWheelEvent e(QPointF(2, 2), QPointF(bar->mapToGlobal(QPoint(2, 2))), QPoint(), QPoint(0, -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the bar itself, so the wheel has to reach the box from there. Two vertical notches,
    // one over each bar, add up to 2 * 26 = 52, and x stays 26 even over the horizontal bar.
    QApplication::sendEvent(bar, &e);
  }
  EXPECT_EQ(Box->Position(), QPoint(26, 52));
}

TEST_F(RangeBoxTest, ArrowKeysScrollPerOptionAfterTheOwner)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->setFocus();
  struct TCase
  {
    uint32_t Options;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QPoint Moved;
  };
  // The two options are independent: rboKeysMove covers plain arrows, rboCtrlKeysMove arrows with
  // Ctrl, and neither answers the other's keys. PageDown stays unused even with rboKeysMove.
  const TCase cases[] = {
      {0, Qt::Key_Down, Qt::NoModifier, {0, 0}},
      {TRangeBox::rboKeysMove, Qt::Key_Down, Qt::NoModifier, {0, 12}},
      {TRangeBox::rboKeysMove, Qt::Key_Right, Qt::NoModifier, {12, 0}},
      {TRangeBox::rboKeysMove, Qt::Key_Down, Qt::ControlModifier, {0, 0}},
      {TRangeBox::rboKeysMove, Qt::Key_PageDown, Qt::NoModifier, {0, 0}},
      {TRangeBox::rboCtrlKeysMove, Qt::Key_Down, Qt::NoModifier, {0, 0}},
      {TRangeBox::rboCtrlKeysMove, Qt::Key_Down, Qt::ControlModifier, {0, 12}},
      {TRangeBox::rboCtrlKeysMove, Qt::Key_Left, Qt::ControlModifier, {-12, 0}},
      {TRangeBox::rboKeysMove | TRangeBox::rboCtrlKeysMove, Qt::Key_Up, Qt::ControlModifier, {0, -12}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "options " << c.Options << " key " << c.Key);
    Box->SetOptions(c.Options);
    Box->SetPosition(100, 100);
    const bool accepted = Key(c.Key, c.Modifiers);
    EXPECT_EQ(Box->Position(), QPoint(100, 100) + c.Moved);
    EXPECT_EQ(accepted, !c.Moved.isNull()) << "an unused key goes on to the parent";
  }
  // The owner sees the key first and may keep it.
  int seen = 0;
  Box->OnKeyDown = [&](TPlaceBox*, int& AKey, Qt::KeyboardModifiers) {
    ++seen;
    // The key is passed by reference, and setting it to 0 marks it as used: the box does not
    // scroll, and the event counts as accepted. Up is left as it is, so the box still handles it:
    // 100 - 12 = 88.
    if (AKey == Qt::Key_Down) AKey = 0;
  };
  Box->SetOptions(TRangeBox::rboKeysMove);
  Box->SetPosition(100, 100);
  EXPECT_TRUE(Key(Qt::Key_Down));
  EXPECT_EQ(Box->Position(), QPoint(100, 100));
  Key(Qt::Key_Up);
  EXPECT_EQ(Box->Position(), QPoint(100, 88));
  EXPECT_EQ(seen, 2);
}

TEST_F(RangeBoxTest, CharactersTabAndInputMethodTextReachTheOwner)
{
  Box->setFocus();
  QString typed;
  std::vector<int> keys;
  Box->OnKeyDown = [&](TPlaceBox*, int& AKey, Qt::KeyboardModifiers) { keys.push_back(AKey); };
  Box->OnKeyPress = [&](TPlaceBox*, QChar& AKey) {
    typed += AKey;
    // A null character is the owner's sign that it consumed the key. 'a' is left unchanged, so its
    // event stays unaccepted, although both characters are recorded.
    if (AKey == 'x') AKey = QChar();
  };
  EXPECT_FALSE(Key(Qt::Key_A, Qt::NoModifier, "a"));
  EXPECT_TRUE(Key(Qt::Key_X, Qt::NoModifier, "x")) << "a consumed character is used up";
  QInputMethodEvent commit;
  // An input method commits text without key presses; the box hands the string to OnKeyPress one
  // QChar at a time, so it joins the typed characters.
  commit.setCommitString(QStringLiteral("ü中"));
  QApplication::sendEvent(Box, &commit);
  EXPECT_EQ(typed, QStringLiteral("axü中"));

  // Tab moves the focus on unless the box asked for it.
  keys.clear();
  Key(Qt::Key_Tab);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(WaitUntil([&] { return Other->hasFocus(); }));
  Box->setFocus();
  Box->SetOptions(TRangeBox::rboWantTab);
  Key(Qt::Key_Tab);
  EXPECT_EQ(keys, std::vector<int>{Qt::Key_Tab});
  EXPECT_TRUE(Box->hasFocus());

  // Auto-repeat releases are not key-ups.
  int ups = 0;
  Box->OnKeyUp = [&](TPlaceBox*, int&, Qt::KeyboardModifiers) { ++ups; };
  // Holding a key down can produce release events flagged as auto-repeat; the last constructor
  // argument sets that flag. The plain release after it is the one counted.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", true);
  QApplication::sendEvent(Box, &repeat);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(Box, &release);
  EXPECT_EQ(ups, 1);
}

TEST_F(RangeBoxTest, MouseReachesTheOwnerInContentCoordinates)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->SetPosition(50, 70);
  std::vector<std::pair<char, TRBMouse>> got;
  Box->OnMouseDown = [&](TPlaceBox*, const TRBMouse& AMouse) { got.push_back({'d', AMouse}); };
  Box->OnMouseMove = [&](TPlaceBox*, const TRBMouse& AMouse) { got.push_back({'m', AMouse}); };
  Box->OnMouseUp = [&](TPlaceBox*, const TRBMouse& AMouse) { got.push_back({'u', AMouse}); };
  // The content point is the client point plus the position: (10, 20) + (50, 70) = (60, 90). The
  // global point is in screen coordinates, so scrolling does not enter into it.
  Mouse(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseMove, {12, 25}, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {12, 25}, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonDblClick, {1, 2}, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, 'd');
  EXPECT_EQ(got[0].second.Point, QPoint(60, 90));
  EXPECT_EQ(got[0].second.Global, Box->viewport()->mapToGlobal(QPoint(10, 20)));
  EXPECT_EQ(got[0].second.Button, Qt::LeftButton);
  EXPECT_EQ(got[0].second.Modifiers, Qt::ShiftModifier);
  EXPECT_EQ(got[1].first, 'm');
  EXPECT_EQ(got[1].second.Point, QPoint(62, 95));
  EXPECT_EQ(got[2].first, 'u');
  EXPECT_EQ(got[2].second.Point, QPoint(62, 95));
  EXPECT_EQ(got[3].first, 'd') << "a double click is a press";
  EXPECT_TRUE(got[3].second.DoubleClick);
  EXPECT_EQ(got[3].second.Point, QPoint(51, 72));

  // Hints ask the owner with content coordinates too.
  Box->ShowHint = true;
  QPoint hintAt;
  Box->OnShowHint = [&](TPlaceBox*, TRBHintInfo& AInfo) { hintAt = AInfo.Point; };
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 6), Box->viewport()->mapToGlobal(QPoint(5, 6)));
  QApplication::sendEvent(Box->viewport(), &help);
  EXPECT_EQ(hintAt, QPoint(55, 76));

  // Context menus by mouse get the content point; by keyboard (-1, -1).
  std::vector<QPoint> menus;
  Box->OnContextPopup = [&](TPlaceBox*, const QPoint& APoint, const QPoint&, bool& AHandled) {
    menus.push_back(APoint);
    AHandled = true;
  };
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(3, 4),
                            Box->viewport()->mapToGlobal(QPoint(3, 4)));
  QApplication::sendEvent(Box->viewport(), &byMouse);
  // A keyboard request arrives at the box rather than the viewport, and its (3, 4) is not a
  // pointer position, so it must not be turned into a content point such as (53, 74).
  QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(3, 4), Box->mapToGlobal(QPoint(3, 4)));
  QApplication::sendEvent(Box, &byKey);
  EXPECT_EQ(menus, (std::vector<QPoint>{{53, 74}, {-1, -1}}));
}

TEST_F(RangeBoxTest, ButtonDragPansFromFourPixels)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->SetPosition(500, 500);
  Box->SetOptions(TRangeBox::rboLeftBtnMove);
  int downs = 0, ups = 0, moves = 0;
  Box->OnMouseDown = [&](TPlaceBox*, const TRBMouse&) { ++downs; };
  Box->OnMouseUp = [&](TPlaceBox*, const TRBMouse&) { ++ups; };
  Box->OnMouseMove = [&](TPlaceBox*, const TRBMouse&) { ++moves; };
  const QPoint center = Box->viewport()->mapToGlobal(Box->viewport()->rect().center());

  Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  // The distance counts per axis: (3, -3) is about 4.2 pixels long in a straight line and still no
  // drag, while the next move reaches 4 on x alone.
  Mouse(QEvent::MouseMove, {103, 97}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(Box->PanMode()) << "3 pixels are not a drag";
  Mouse(QEvent::MouseMove, {104, 101}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(Box->PanMode()) << "4 pixels are";
  EXPECT_EQ(Box->Position(), QPoint(500, 500)) << "starting to pan does not scroll";
  EXPECT_EQ(QCursor::pos(), center);
  // The content follows the hand: the pointer 20 right and 30 down of the centre shows content
  // further up and left.
  MoveGlobal(center + QPoint(20, 30), Qt::LeftButton);
  EXPECT_EQ(Box->Position(), QPoint(480, 470));
  // A move is measured from the centre, not from the event before: 480 + 5 = 485, with y
  // unchanged. Measured from the previous event it would give 480 + 25 = 505 and 470 + 30 = 500.
  MoveGlobal(center + QPoint(-5, 0), Qt::LeftButton);
  EXPECT_EQ(Box->Position(), QPoint(485, 470));
  // Keys do not scroll while panning.
  Box->SetOptions(TRangeBox::rboLeftBtnMove | TRangeBox::rboKeysMove);
  Key(Qt::Key_Down);
  EXPECT_EQ(Box->Position(), QPoint(485, 470));
  Mouse(QEvent::MouseButtonRelease, {150, 150}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(Box->PanMode());
  // The pointer returns to where panning began, neither to the press at (100, 100) nor to the
  // release at (150, 150).
  EXPECT_EQ(QCursor::pos(), Box->viewport()->mapToGlobal(QPoint(104, 101))) << "the pointer goes back";
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(ups, 0);
  EXPECT_EQ(moves, 1) << "only the 3-pixel move before panning reached the owner";

  // Other buttons still reach the owner.
  Mouse(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
}

TEST_F(RangeBoxTest, RightButtonPanKeepsTheMenuForAClick)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->SetOptions(TRangeBox::rboRightBtnMove);
  std::vector<QPoint> menus;
  Box->OnContextPopup = [&](TPlaceBox*, const QPoint& APoint, const QPoint&, bool& AHandled) {
    menus.push_back(APoint);
    AHandled = true;
  };
  auto menuRequest = [&](QPoint AClient) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, AClient, Box->viewport()->mapToGlobal(AClient));
    QApplication::sendEvent(Box->viewport(), &e);
  };
  // A click: the platform asks for the menu at the press; it opens at the release.
  Mouse(QEvent::MouseButtonPress, {30, 40}, Qt::RightButton, Qt::RightButton);
  // At the press it is not yet known whether a drag will follow, so the request has to wait.
  menuRequest({30, 40});
  EXPECT_TRUE(menus.empty());
  Mouse(QEvent::MouseButtonRelease, {31, 40}, Qt::RightButton, Qt::NoButton);
  // The release is 1 pixel from the press and still counts as a click. The view is at (0, 0), so
  // client and content points are equal here.
  EXPECT_EQ(menus, std::vector<QPoint>{QPoint(31, 40)});
  // A drag: no menu.
  menus.clear();
  Mouse(QEvent::MouseButtonPress, {30, 40}, Qt::RightButton, Qt::RightButton);
  menuRequest({30, 40});
  // 20 pixels down is past the drag distance, so the request postponed at the press has to be
  // dropped, and the late one after the release ignored.
  Mouse(QEvent::MouseMove, {30, 60}, Qt::NoButton, Qt::RightButton);
  ASSERT_TRUE(Box->PanMode());
  Mouse(QEvent::MouseButtonRelease, {30, 60}, Qt::RightButton, Qt::NoButton);
  menuRequest({30, 60}); // where the platform asks at the release instead
  EXPECT_TRUE(menus.empty());
}

TEST_F(RangeBoxTest, FocusLeavingCancelsPanning)
{
  Box->SetRange(2000, 2000);
  Box->SetOptions(TRangeBox::rboLeftBtnMove);
  Box->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return Box->hasFocus(); }));
  QObject* cause = nullptr;
  int cancels = 0;
  Box->OnCancelMode = [&](TRangeBox*, QObject* ASender) {
    ++cancels;
    cause = ASender;
  };
  Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {100, 120}, Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(Box->PanMode());
  Other->setFocus();
  EXPECT_FALSE(Box->PanMode());
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(cause, Other);
  // The pending press is gone: a later move with the button does not pan.
  Mouse(QEvent::MouseMove, {100, 140}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(Box->PanMode());
}

TEST_F(RangeBoxTest, ResizeCenterKeepsTheMiddle)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->SetPosition(400, 400);
  Box->resize(200, 151);
  Settle();
  EXPECT_EQ(Box->Position(), QPoint(400, 400)) << "without the option the top left stays";
  Box->SetOptions(TRangeBox::rboResizeCenter);
  // The middle of the 200 x 151 view is at (500, 475.5). Afterwards it is 350 + 150.5 = 500.5 and
  // 326 + 150 = 476, off by the half pixel that truncation costs.
  Box->resize(301, 300);
  Settle();
  // Half of (old - new), truncated toward zero: -101/2 = -50, -149/2 = -74.
  EXPECT_EQ(Box->Position(), QPoint(350, 326));
  // Down to nothing: no crash, the position stays valid.
  Box->resize(0, 0);
  Settle();
  EXPECT_TRUE(Box->PositionBounds().contains(Box->Position()));
  EXPECT_EQ(Box->ClientSize(), QSize(0, 0));
}

TEST_F(RangeBoxTest, ScrollInViewMovesTheLeast)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(5000, 5000);
  struct TCase
  {
    QPoint From;
    QRect Rect;
    QPoint To;
  };
  // The view shows 300 pixels from the position, so (100, 100) covers 100 to 400. The second
  // rectangle ends at 390 + 20 = 410, hence x = 410 - 300 = 110; the fifth ends at 420 + 30 = 450,
  // hence y = 150. The axes are handled separately, and the last row stops at 5000 - 300 = 4700.
  const TCase cases[] = {
      {{100, 100}, {150, 150, 20, 20}, {100, 100}}, // visible: stays
      {{100, 100}, {390, 150, 20, 20}, {110, 100}}, // right edge past the view
      {{100, 100}, {50, 150, 20, 20}, {50, 100}},   // left of it
      {{100, 100}, {150, 50, 20, 500}, {100, 50}},  // taller than the view: the top wins
      {{100, 100}, {150, 420, 20, 30}, {100, 150}}, // below
      {{100, 100}, {INT_MAX - 200, INT_MAX - 200, 100, 100}, {4700, 4700}}, // far outside: clamped
  };
  for (const TCase& c : cases) {
    Box->SetPosition(c.From);
    Box->ScrollInView(c.Rect);
    EXPECT_EQ(Box->Position(), c.To) << c.Rect.x() << "," << c.Rect.y();
  }
  // Coordinates both ways, and invalidating far away does not overflow.
  Box->SetPosition(70, 80);
  EXPECT_EQ(Box->ClientToContent(QPoint(1, 2)), QPoint(71, 82));
  EXPECT_EQ(Box->ContentToClient(QRect(71, 82, 5, 6)), QRect(1, 2, 5, 6));
  // Subtracting the position (70, 80) from INT_MIN would overflow, so the result is limited to
  // 2^30 in either direction.
  EXPECT_EQ(Box->ContentToClient(QPoint(INT_MIN, INT_MAX)), QPoint(-(1 << 30), 1 << 30));
  Box->InvalidateContent(QRect(QPoint(INT_MAX - 100, INT_MAX - 100), QPoint(INT_MAX - 1, INT_MAX - 1)));
  Box->InvalidateContent(QRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
}

TEST_F(RangeBoxTest, PaintHandsTheOwnerContentCoordinates)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(1000, 1000);
  Box->SetPosition(90, 95);
  std::vector<QRect> dcRects, canvasRects;
  QFont canvasFont;
  Box->setFont(QFont("DejaVu Sans", 17));
  // The painter arrives already shifted by the position, so the owner draws at content points: the
  // red square at 100 to 109 lands on client x 100 - 90 = 10 to 19 and y 100 - 95 = 5 to 14.
  Box->OnPaintDC = [&](TPlaceBox*, QPainter* ADC, const QRect& ARect) {
    dcRects.push_back(ARect);
    ADC->fillRect(ARect, Qt::white);
    ADC->fillRect(QRect(100, 100, 10, 10), Qt::red); // content coordinates
  };
  Box->OnPaint = [&](TPlaceBox*, QPainter* ACanvas, const QRect& ARect) {
    canvasRects.push_back(ARect);
    canvasFont = ACanvas->font();
    // Content (200, 200) is client (110, 105), inside the area that OnPaintDC fills white. The
    // blue pixel survives only if OnPaint runs after it.
    ACanvas->fillRect(QRect(200, 200, 1, 1), Qt::blue);
  };
  const QImage shot = Box->viewport()->grab().toImage();
  ASSERT_EQ(dcRects.size(), 1u);
  EXPECT_EQ(dcRects[0], QRect(90, 95, 300, 300));
  EXPECT_EQ(canvasRects, dcRects) << "the canvas comes second with the same rectangle";
  EXPECT_EQ(canvasFont.pointSize(), 17);
  EXPECT_EQ(shot.pixelColor(10, 5), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(19, 14), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(20, 15), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(9, 4), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(110, 105), QColor(Qt::blue));

  // The page rectangle lies one pixel outside the range.
  Box->SetClipping(TRangeBox::rbcFree);
  Box->SetRange(100, 100);
  // Content (0, 0) now lies at client (10, 10), which leaves the pixel at (9, 9) in view for the
  // frame. rbcFree allows this position, down to -300, whereas rbcTopLeft would pin content this
  // small at 0.
  Box->SetPosition(-10, -10);
  Box->OnPaint = nullptr;
  Box->SetOptions(TRangeBox::rboShowPageRect);
  // The frame is drawn before the owner paints; this owner paints only the range.
  Box->OnPaintDC = [](TPlaceBox*, QPainter* ADC, const QRect&) {
    ADC->fillRect(QRect(0, 0, 100, 100), Qt::white);
  };
  QImage page = Box->viewport()->grab().toImage();
  EXPECT_NE(page.pixelColor(9, 9), QColor(Qt::white)) << "content (-1, -1) carries the frame";
  EXPECT_EQ(page.pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(RangeBoxTest, CaretRectangleFollowsScrollingAndFocus)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetRange(2000, 2000);
  Box->SetPosition(100, 250);
  Box->setFrameStyle(QFrame::Box); // the viewport sits inside a frame now
  Settle();
  // The caret is set in content coordinates but queried in box coordinates, so the viewport's
  // offset inside the frame has to be added. With a zero offset a missing addition would go
  // unnoticed.
  const QPoint vp = Box->viewport()->pos();
  ASSERT_NE(vp, QPoint(0, 0));
  auto caret = [&] { return Box->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
  Other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return Other->hasFocus(); }));
  Box->SetCaretRect(QRect(200, 300, 2, 16));
  EXPECT_TRUE(caret().isEmpty()) << "no caret without the focus";
  Box->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return Box->hasFocus(); }));
  EXPECT_EQ(caret(), QRect(QPoint(100, 50) + vp, QSize(2, 16)));
  EXPECT_TRUE(Box->inputMethodQuery(Qt::ImEnabled).toBool());

  int updates = 0;
  QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, Box,
                   [&] { ++updates; });
  // Scrolling moves the caret on screen although SetCaretRect is not called, so the box itself
  // must announce the change; otherwise an input method's candidate window could stay at the old
  // place. The check below accepts more than one announcement.
  Box->ScrollBy(10, 20);
  EXPECT_EQ(caret(), QRect(QPoint(90, 30) + vp, QSize(2, 16)));
  EXPECT_GE(updates, 1) << "the input method is told where the caret went";
  // QInputMethod reports in window coordinates, so the box's place in Window is added to the box
  // coordinates used so far.
  EXPECT_EQ(QGuiApplication::inputMethod()->cursorRectangle().toRect(),
            QRect(Box->mapTo(&Window, QPoint(90, 30) + vp), QSize(2, 16)));
  Box->SetCaretRect(QRect());
  EXPECT_TRUE(caret().isEmpty());
  // The rectangle is set again first, so the empty result below comes from the lost focus alone.
  Box->SetCaretRect(QRect(200, 300, 2, 16));
  Other->setFocus();
  EXPECT_TRUE(Box->SystemCaretRect().isEmpty());
}

TEST_F(RangeBoxTest, TouchScrollerMovesThePosition)
{
  Box->SetClipping(TRangeBox::rbcTopLeft);
  Box->SetSpacing(10);
  Box->SetRange(2000, 2000);
  QScroller* scroller = QScroller::scroller(Box->viewport());
  // The scroller's target is a box position, spacing included: the limits are -10 and 2000 + 10 -
  // 300 = 1710. The result is waited for even with a scroll time of 0.
  scroller->scrollTo(QPointF(300, 700), 0);
  EXPECT_TRUE(WaitUntil([&] { return Box->Position() == QPoint(300, 700); }));
  scroller->scrollTo(QPointF(-500, 99999), 0);
  EXPECT_TRUE(WaitUntil([&] { return Box->Position() == QPoint(-10, 1710); })) << "clamped to the range";
}

TEST_F(RangeBoxTest, RaisingOwnerHandlersReachTheSink)
{
  QStringList reported;
  // The sink refers to the local list, so the earlier one must be put back before this test ends.
  // Exceptions must not pass through Qt's event delivery, which is why a raising handler is
  // reported here instead of reaching the sender.
  const TErrorSink saved = SetErrorSink([&](const std::exception& AError) { reported << AError.what(); });
  Box->OnMouseDown = [](TPlaceBox*, const TRBMouse&) { throw std::runtime_error("down"); };
  Box->OnPaintDC = [](TPlaceBox*, QPainter*, const QRect&) { throw std::runtime_error("paint"); };
  Box->OnKeyDown = [](TPlaceBox*, int&, Qt::KeyboardModifiers) { throw std::runtime_error("key"); };
  Box->SetRange(2000, 2000);
  Box->SetClipping(TRangeBox::rbcTopLeft);
  // Set after the range and the clipping, so that the one scroll reported is the wheel's.
  Box->OnScrolled = [](TPlaceBox*) { throw std::runtime_error("scrolled"); };
  Mouse(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  Box->viewport()->grab();
  Key(Qt::Key_A);
  Wheel(QPoint(0, -120));
  SetErrorSink(saved);
  EXPECT_EQ(reported, (QStringList{"down", "paint", "key", "scrolled"}));
  EXPECT_EQ(Box->Position(), QPoint(0, 26)) << "the position changed before the handler raised";
}

TEST(PanelEx, PaintsItsBackgroundAndStartsAtItsSize)
{
  TPlaceBox place;
  EXPECT_EQ(place.size(), QSize(105, 185));
  // Never shown, a range box clamps against its size inside the frame.
  TRangeBox fresh;
  fresh.resize(200, 100);
  EXPECT_EQ(fresh.ClientSize(), fresh.contentsRect().size());
  fresh.SetClipping(TRangeBox::rbcTopLeft);
  fresh.SetRange(1000, 1000);
  fresh.SetPosition(INT_MAX, INT_MAX);
  // The last position is 1000 minus the client size on either axis, so clamping against some other
  // size would show up here.
  EXPECT_EQ(fresh.Position(),
            QPoint(1000, 1000) - QPoint(fresh.ClientSize().width(), fresh.ClientSize().height()));
  TPanelEx panel;
  EXPECT_EQ(panel.size(), QSize(105, 200));
  panel.resize(40, 30);
  QPalette palette = panel.palette();
  palette.setColor(QPalette::Window, Qt::green);
  panel.setPalette(palette);
  EXPECT_EQ(panel.grab().toImage().pixelColor(20, 15), QColor(Qt::green)) << "the panel's colour is the base";

  TPanelEx::TBackground solid;
  solid.FillKind = TPanelEx::fkSolid;
  solid.FillColor = Qt::yellow;
  panel.SetBackground(solid);
  EXPECT_EQ(panel.grab().toImage().pixelColor(20, 15), QColor(Qt::yellow));

  // Nine zones: the 3-pixel corners stay as they are, the middle stretches.
  QImage bitmap(9, 9, QImage::Format_ARGB32_Premultiplied);
  bitmap.fill(Qt::blue);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      bitmap.setPixelColor(x, y, Qt::red);
  TPanelEx::TBackground zoned;
  zoned.FillKind = TPanelEx::fkStretch;
  zoned.Bitmap = bitmap;
  zoned.Zones = QMargins(3, 3, 3, 3);
  panel.SetBackground(zoned);
  QImage shot = panel.grab().toImage();
  // (2, 2) is the last pixel of the red corner and (3, 3) is blue already. Scaling the whole 9 x 9
  // bitmap to 40 x 30 would spread the red to about 13 x 10 and cover (3, 3). (20, 2) lies in the
  // top strip, which stretches sideways between the corners.
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(3, 3), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(20, 2), QColor(Qt::blue));
  // An etched edge along the top.
  zoned.Edges = Qt::TopEdge;
  panel.SetBackground(zoned);
  EXPECT_NE(panel.grab().toImage().pixelColor(20, 0), QColor(Qt::blue));
  EXPECT_EQ(panel.grab().toImage().pixelColor(20, 5), QColor(Qt::blue));
  // Zones the bitmap cannot have: cut, no crash.
  zoned.Zones = QMargins(-4, INT_MAX, INT_MAX, -1);
  panel.SetBackground(zoned);
  panel.grab();
}
