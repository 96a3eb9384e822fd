// The sheet's model logic: brackets and their notifications, focus, marks, keys, drop-down lists,
// the two timers, focus state, settings changes and sounds.
#include "SheetTestElements.h"
#include "WaitUntil.h"
#include "document/SchemeImages.h"
#include "document/SheetCursors.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTimer>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Records what a sheet reports. Codes and Params grow together, so an index found in Codes also
// fits Params. Repaints gets an entry only for snRepaint, so its indexes do not line up with the
// other two.
struct TSheetLog
{
  QList<int> Codes;
  QList<intptr_t> Params;
  // The rectangle of each repaint; a null one for everything.
  QList<QRect> Repaints;
  // For a repaint, AParam1 is either 0 or a pointer to a rectangle passed as a number. The
  // rectangle is copied here, during the call; Params keeps only the number, which tests use to
  // tell 0 from the rest.
  void Handle(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    Codes.append(ANotify);
    Params.append(AParam1);
    if (ANotify == TSheet::snRepaint)
      Repaints.append(AParam1 ? *reinterpret_cast<const QRect*>(AParam1) : QRect());
  }
  int Count(int ACode) const { return int(Codes.count(ACode)); }
  // The three lists are emptied together. Clearing only one of Codes and Params would break the
  // match between their indexes.
  void Clear()
  {
    Codes.clear();
    Params.clear();
    Repaints.clear();
  }
};

// Gives each test a sheet whose root holds a, b, frame (with f1 and f2), choice and c, in that
// order. The focus tests walk this order and the frame test counts on b lying right below a, so a
// new element belongs where it leaves these neighbours as they are.
class Sheet : public testing::Test
{
protected:
  // The log outlives the sheet, which still reports while it goes.
  TSheetLog Log;
  // The recording sink writes through a pointer to this list, so the list must live for as long as
  // that sink is installed.
  QStringList Played;
  // Holds the sink that was in place before the test. TearDown puts it back before the members are
  // destroyed, so a sound made while F goes no longer reaches Played.
  std::unique_ptr<ISoundSink> PreviousSink;
  TSheetFixture F;
  TElement_SheetItem* A = nullptr;
  TElement_SheetItem* B = nullptr;
  TElement_SheetFrame* Frame = nullptr;
  TElement_SheetItem* F1 = nullptr;
  TElement_SheetItem* F2 = nullptr;
  TElement_SheetChoice* Choice = nullptr;
  TElement_SheetItem* C = nullptr;

  // The log is attached last, so that building the tree leaves no notifications in it. Tests still
  // call Log.Clear() after their own preparations.
  void SetUp() override
  {
    PreviousSink = SetSoundSink(std::make_unique<TRecordingSoundSink>(&Played));
    A = F.Root()->Add<TElement_SheetItem>("a");
    B = F.Root()->Add<TElement_SheetItem>("b");
    Frame = F.Root()->Add<TElement_SheetFrame>("frame");
    F1 = Frame->AddItem("f1");
    F2 = Frame->AddItem("f2");
    Choice = F.Root()->Add<TElement_SheetChoice>("choice");
    C = F.Root()->Add<TElement_SheetItem>("c");
    F.Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TSheetLog::Handle>(&Log));
  }
  void TearDown() override { SetSoundSink(std::move(PreviousSink)); }

  // KeyDown takes the key by reference and sets it to 0 when the sheet or an element has used it
  // up. The result is therefore 0 for a consumed key and the key itself for one left over.
  int Key(int AKey, Qt::KeyboardModifiers AShift = Qt::NoModifier)
  {
    F.Sheet->KeyDown(AKey, AShift);
    return AKey;
  }
  // Works like Key, but for characters: KeyPress may change c, and a result of 0 means the
  // character was consumed.
  ushort Char(ushort ACode)
  {
    QChar c(ACode);
    F.Sheet->KeyPress(c);
    return c.unicode();
  }
};

} // namespace

// Requests made inside a TSheetUpdate are held back until its destructor runs at the closing
// brace. That is why the requests stand in a block of their own and the log is compared after it.
// SizeChanged is asked for twice here and must arrive once.
TEST_F(Sheet, ABracketSendsEachNotificationOnceInItsFixedOrder)
{
  A->FocusSelf();
  Log.Clear();
  {
    TSheetUpdate update(F.Sheet.get());
    F.Sheet->Invalidate();
    F.Sheet->InvalidateRect(QRect(1, 1, 5, 5));
    F.Sheet->EditStateChanged(A);
    F.Sheet->StateChanged(A);
    F.Sheet->StructureChanged(A);
    F.Sheet->SizeChanged();
    F.Sheet->MakeFocusVisible();
    F.Sheet->SizeChanged();
    // Still inside the bracket, so nothing may have been sent yet.
    EXPECT_TRUE(Log.Codes.isEmpty());
  }
  // Structure clears the state bit; one full repaint without a rectangle comes last.
  EXPECT_EQ(Log.Codes, (QList<int>{TSheet::snSizeChanged, TSheet::snRevealFocus, TSheet::snStructureChanged,
                                   TSheet::snEditStateChanged, TSheet::snRepaint}));
  // A parameter of 0 means the whole sheet: the Invalidate call has absorbed the 5 by 5 rectangle
  // asked for after it.
  EXPECT_EQ(Log.Params.last(), 0);
  EXPECT_EQ(F.Sheet->Deferred, 0);

  // A focus change swallows the structure, state and edit-state news of the same bracket.
  Log.Clear();
  {
    // B must not have the focus yet, or FocusSelf would change nothing and the other three
    // notifications would not be swallowed. A took the focus at the start of the test.
    TSheetUpdate update(F.Sheet.get());
    B->FocusSelf();
    F.Sheet->StructureChanged(B);
    F.Sheet->StateChanged(B);
    F.Sheet->EditStateChanged(B);
  }
  EXPECT_EQ(Log.Count(TSheet::snFocusedChanged), 1);
  EXPECT_EQ(Log.Count(TSheet::snStructureChanged) + Log.Count(TSheet::snStateChanged) +
                Log.Count(TSheet::snEditStateChanged),
            0);
  EXPECT_EQ(Log.Count(TSheet::snFocusFrameChanged), 1);
}

// Each case makes its requests in one bracket and compares the repaints sent at the end with the
// region requested. A null rectangle stands for the whole sheet, both among the requests and in
// the log.
TEST_F(Sheet, ABracketRepaintsTheAreaItsRequestsCoveredOnceAtItsEnd)
{
  struct TCase
  {
    const char* Name;
    QList<QRect> Requests;
    bool Everything;
    // The area repainted; its rectangles are the region's own unless there are too many.
    QRect Bounds;
    // True when exactly one repaint is expected. False when the repainted region must equal the
    // requested one pixel for pixel, however many rectangles it takes.
    bool OneRectangle;
  };
  // Twenty separate 5 by 5 squares, 20 pixels apart. The last one starts at y 380, so the box
  // around them is 5 wide and 385 high. The sheet is expected to send this one box instead of
  // twenty small rectangles.
  QList<QRect> scatter;
  for (int i = 0; i < 20; ++i)
    scatter.append(QRect(3, i * 20, 5, 5));
  // The two overlapping squares cover 100 + 100 - 25 = 175 pixels, while their bounding box has
  // 225. Comparing the bounds alone would not notice the two empty corners being repainted, so
  // this case also compares the region.
  const TCase cases[] = {
      {"two overlapping", {QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)}, false, QRect(0, 0, 15, 15), false},
      {"apart", {QRect(0, 0, 10, 10), QRect(0, 100, 10, 10)}, false, QRect(0, 0, 10, 110), false},
      {"the same twice", {QRect(2, 2, 4, 4), QRect(2, 2, 4, 4)}, false, QRect(2, 2, 4, 4), true},
      {"a scatter", scatter, false, QRect(3, 0, 5, 385), true},
      {"with everything", {QRect(0, 0, 10, 10), QRect()}, true, QRect(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.Clear();
    QRegion wanted;
    {
      TSheetUpdate update(F.Sheet.get());
      for (const QRect& r : c.Requests) {
        if (r.isNull())
          F.Sheet->Invalidate();
        else
          F.Sheet->InvalidateRect(r);
        wanted += r;
      }
      EXPECT_TRUE(Log.Repaints.isEmpty());
    }
    QRegion got;
    for (const QRect& r : Log.Repaints) {
      // A null rectangle may appear only when everything was requested, and then it must be the
      // sole repaint, as the check after the loop shows.
      EXPECT_EQ(r.isNull(), c.Everything);
      got += r;
    }
    EXPECT_EQ(F.Sheet->Deferred, 0);
    EXPECT_TRUE(F.Sheet->DeferredRegion.isEmpty());
    if (c.Everything) {
      EXPECT_EQ(Log.Repaints, QList<QRect>{QRect()});
      continue;
    }
    // The bounds are checked for single rectangles and exact regions alike. For the scatter they
    // are the only check of position, because the box also covers the gaps and so differs from the
    // wanted region.
    EXPECT_EQ(got.boundingRect(), c.Bounds);
    if (c.OneRectangle)
      EXPECT_EQ(Log.Repaints.size(), 1);
    else
      EXPECT_EQ(got, wanted);
  }
}

// Moves the focus from a to b to f1 and checks, at each step, the frame's style, its rectangle and
// the exact series of notifications. Each round depends on the one before, because the old frame
// has to be repainted too.
TEST_F(Sheet, FocusFramesFollowTheFocusInSheetCoordinates)
{
  // The root is moved away from the origin so that a frame given in root coordinates would be
  // noticed. With a at the root's top left its frame starts at (10, 7), and b, one row of 24
  // pixels lower, starts at y 31.
  F.Root()->SetBounds(10, 7, F.Root()->Width, F.Root()->Height, 3);
  F1->FrameStyle = TVisualElement::ffDoubleFrame;
  struct TCase
  {
    TElement_SheetItem* Element;
    int Style;
    QRect Rect;
  };
  // The position of f1 within the root, found by going up through the frame. The root's own offset
  // of (10, 7) is added in the table.
  const QPoint f1 = Frame->ToParent(F1->ToParent(QPoint()));
  QRect before;
  for (const TCase& c : {TCase{A, 1, QRect(10, 7, 160, 24)}, TCase{B, 1, QRect(10, 31, 160, 24)},
                         TCase{F1, 2, QRect(f1 + QPoint(10, 7), QSize(160, 24))}}) {
    Log.Clear();
    c.Element->FocusSelf();
    const std::string name = c.Element->Name.toStdString();
    EXPECT_EQ(F.Sheet->FocusFrameStyle, c.Style) << name;
    EXPECT_EQ(F.Sheet->FocusFrameRect, c.Rect) << name;
    // The frame is repainted where it was and where it is.
    QList<int> codes{TSheet::snFocusedChanged, TSheet::snRepaint, TSheet::snRepaint,
                     TSheet::snFocusFrameChanged};
    QList<QRect> repaints{before, c.Rect};
    // In the first round there was no frame before, so only the new place is repainted. The
    // expected lists therefore lose the entry for the old rectangle.
    if (before.isNull()) {
      codes.removeAt(1);
      repaints.removeFirst();
    }
    EXPECT_EQ(Log.Codes, codes) << name;
    EXPECT_EQ(Log.Repaints, repaints) << name;
    before = c.Rect;
  }
  // Focusing the focused element again sends nothing.
  Log.Clear();
  // Called directly with f1 already focused. Neither a focus change nor a repaint may follow, or
  // every repeated focus request would make the window flicker and scroll.
  F1->Focus(true, true, std::nullopt, nullptr, QString());
  EXPECT_TRUE(Log.Codes.isEmpty());
  // No focus: no frame.
  F.Sheet->SetFocused(nullptr);
  EXPECT_EQ(F.Sheet->FocusFrameStyle, 0);
  EXPECT_TRUE(F.Sheet->FocusFrameRect.isNull());
}

// Paints into an image and checks three things for each case: the flags b received, dark pixels
// where the frame's top edge should be, and the number of caret calls. An inactive sheet adds 1 to
// the flags but still draws both frame and caret.
TEST_F(Sheet, ThePaintPassDrawsTheFrameAndCaretUnlessTheFlagsSayNot)
{
  B->FocusSelf();
  const QRect frame = F.Sheet->FocusFrameRect;
  struct TCase
  {
    bool Active;
    int Flags;
    bool Frame, Caret;
    int Seen; // the flags the elements get
  };
  for (const TCase& c : {TCase{true, 0, true, true, 0}, TCase{false, 0, true, true, 1},
                         TCase{true, TVisualElement::pfNoFocusFrame, false, true, 16},
                         TCase{true, TVisualElement::pfNoCaret, true, false, 64}}) {
    F.Sheet->SetActive(c.Active);
    B->CaretClips.clear();
    QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
      QPainter p(&target);
      F.Sheet->Paint(&p, QRect(0, 0, 300, 200), c.Flags);
    }
    EXPECT_EQ(B->PaintFlags, c.Seen);
    int dark = 0;
    // Looks along the top row of the frame, leaving out 3 pixels at each end. One dark pixel is
    // enough, so the check does not depend on how solid the line is.
    for (int x = frame.left() + 3; x < frame.right() - 3; ++x)
      if (qGray(target.pixel(x, frame.top())) < 60) ++dark;
    EXPECT_EQ(dark > 0, c.Frame) << c.Flags;
    // Asserted rather than expected, because the next check reads the first entry and would go out
    // of range if the caret had not been drawn.
    ASSERT_EQ(B->CaretClips.size(), c.Caret ? 1 : 0) << c.Flags;
    if (c.Caret) {
      EXPECT_EQ(B->CaretClips[0], B->ClientRect());
    }
  }
  // An empty area paints nothing.
  B->PaintFlags = -1;
  // The painter may be null here because an empty area must return before anything uses it. The
  // value -1 set above is no flag set from the cases, so finding it unchanged shows that b was not
  // painted.
  F.Sheet->Paint(nullptr, QRect(), 0);
  EXPECT_EQ(B->PaintFlags, -1);
}

// With RevealOnFocus off, the focus goes to an element in a collapsed frame and the frame stays
// shut. With it on, the frame is opened first, and if that fails the element does not get the
// focus.
TEST_F(Sheet, FocusingAHiddenElementOpensItsFrameOnlyWhileRevealOnFocus)
{
  Frame->SetCollapsed(true);
  ASSERT_FALSE(F1->IsVisible());
  F.Sheet->RevealOnFocus = false;
  F1->FocusSelf();
  EXPECT_EQ(F.Sheet->Focused, F1) << "without reveal an invisible element can take the focus";
  EXPECT_TRUE(Frame->Collapsed);
  EXPECT_EQ(Frame->Reveals, 0);

  // The focus is taken away first, so that the next call starts from no focus and not from an
  // element inside the closed frame.
  F.Sheet->SetFocused(nullptr);
  F.Sheet->RevealOnFocus = true;
  F2->FocusSelf();
  EXPECT_EQ(F.Sheet->Focused, F2);
  EXPECT_FALSE(Frame->Collapsed);
  EXPECT_TRUE(F2->IsVisible());

  // Hiding the focused element takes its focus; a container that refuses to open leaves the sheet
  // without focus.
  Frame->SetCollapsed(true);
  EXPECT_EQ(F.Sheet->Focused, nullptr);
  // Makes the frame refuse to open. Note the outcome: a had the focus before the attempt and does
  // not keep it, so the sheet ends with none.
  Frame->Stubborn = true;
  A->FocusSelf();
  F1->FocusSelf();
  EXPECT_EQ(F.Sheet->Focused, nullptr);
  EXPECT_TRUE(Frame->Collapsed);
}

// Each case marks a and b, moves the focus to the target and looks at what is left. Moving to b
// keeps both marks because b is itself marked; moving to c or to nothing clears them, but only
// while ClearMarksOnFocus is set.
TEST_F(Sheet, MarksAreClearedByAFocusChangeToAnUnmarkedElementOrNothing)
{
  struct TCase
  {
    bool ClearOnFocus;
    TVisualElement* Target;
    bool Kept;
  };
  for (const TCase& c : {TCase{true, B, true}, TCase{true, C, false}, TCase{true, nullptr, false},
                         TCase{false, C, true}, TCase{false, nullptr, true}}) {
    F.Sheet->ClearMarksOnFocus = true;
    A->FocusSelf();
    A->SetMarked(true);
    B->SetMarked(true);
    // The marked set keeps the order of marking. This also makes sure that nothing is left over
    // from the case before.
    ASSERT_EQ(F.Sheet->Marked, (QList<TVisualElement*>{A, B}));
    F.Sheet->ClearMarksOnFocus = c.ClearOnFocus;
    F.Sheet->SetFocused(c.Target);
    EXPECT_EQ(F.Sheet->Marked.size(), c.Kept ? 2 : 0)
        << c.ClearOnFocus << " " << (c.Target ? "element" : "none");
    // The mark is held twice, in the sheet's list and as a bit in the element's state, and the two
    // have to agree.
    EXPECT_EQ(bool(A->State & TElement::esMarked), c.Kept);
    F.Sheet->ClearMarksOnFocus = false;
    // Empties the set by hand for the cases that kept their marks. Otherwise the next round would
    // not start with just a and b.
    F.Sheet->ClearMarks();
  }
  // Marking twice changes nothing; an element that leaves the sheet leaves the set.
  F.Sheet->SetMarkState(A, true);
  F.Sheet->SetMarkState(A, true);
  F.Sheet->SetMarkState(C, true);
  EXPECT_EQ(F.Sheet->Marked, (QList<TVisualElement*>{A, C}));
  // Deleting a marked element must take it out of the list, which would otherwise hold a dangling
  // pointer. The fixture's own pointer is cleared for the same reason.
  delete C;
  C = nullptr;
  EXPECT_EQ(F.Sheet->Marked, (QList<TVisualElement*>{A}));
}

// Follows the focus through the tree with the arrow keys. The result of Key shows whether the
// arrow was consumed, and Focused shows where it led.
TEST_F(Sheet, ArrowsMoveTheFocusOnlyWhenTheElementLeftTheKey)
{
  A->FocusSelf();
  EXPECT_EQ(Key(Vk::Down), 0);
  EXPECT_EQ(F.Sheet->Focused, B);
  // The frame's items come next, then the choice; Up walks back the same way.
  const QList<TVisualElement*> down{F1, F2, Choice, C};
  for (TVisualElement* expected : down) {
    EXPECT_EQ(Key(Vk::Down, Qt::ControlModifier), 0);
    EXPECT_EQ(F.Sheet->Focused, expected);
  }
  // At the last element the arrow is still consumed although the focus has nowhere to go.
  EXPECT_EQ(Key(Vk::Right), 0);
  EXPECT_EQ(F.Sheet->Focused, C) << "nothing after the last element";
  for (TVisualElement* expected : {static_cast<TVisualElement*>(Choice), static_cast<TVisualElement*>(F2)}) {
    EXPECT_EQ(Key(Vk::Left), 0);
    EXPECT_EQ(F.Sheet->Focused, expected);
  }
  // A collapsed frame's items are passed over.
  Frame->SetCollapsed(true);
  B->FocusSelf();
  // From b the focus goes straight to the choice, because f1 and f2 are not visible while the
  // frame is collapsed.
  Key(Vk::Down);
  EXPECT_EQ(F.Sheet->Focused, Choice);
  // Shift with an arrow never moves between elements by itself; this element marks and moves.
  Key(Vk::Up, Qt::ShiftModifier);
  EXPECT_EQ(F.Sheet->Focused, B);
  // The marks are on the choice, where the move began, and on b, where it ended.
  EXPECT_EQ(F.Sheet->Marked.size(), 2);
  // A focusable container is the neighbour of the items inside it, in every direction.
  Frame->SetCollapsed(false);
  // Adds the focusable bit and keeps the frame's other options. From here on the frame itself is a
  // stop for the arrows, so Down from f1 leads to the frame and not to f2.
  Frame->SetVisualOptions(Frame->VisualOptions | TVisualElement::voFocusable);
  F1->FocusSelf();
  Key(Vk::Down);
  EXPECT_EQ(F.Sheet->Focused, Frame);
  F2->FocusSelf();
  Key(Vk::Up);
  EXPECT_EQ(F.Sheet->Focused, Frame);
  // Down from the frame goes on to the choice and not back into f1. Otherwise the focus would
  // circle between the frame and its first item for ever.
  Key(Vk::Down);
  EXPECT_EQ(F.Sheet->Focused, Choice) << "from the container on to its next sibling";
  B->FocusSelf();
  // Keys the sheet does not know go to the focused element and stay.
  EXPECT_EQ(Key(65), 65);
  EXPECT_EQ(B->Keys.last(), "down:65");
}

// Escape and the listed control characters must not reach the element, so its key list stays
// empty. The codes 13 and 9 lie below 32 as well but are let through, since elements act on Enter
// and Tab.
TEST_F(Sheet, EscapeAndControlCharactersAreConsumed)
{
  A->FocusSelf();
  EXPECT_EQ(Key(Vk::Escape), 0) << "also with nothing to cancel";
  EXPECT_TRUE(A->Keys.isEmpty());
  for (ushort code : {ushort(1), ushort(8), ushort(10), ushort(27), ushort(31)})
    EXPECT_EQ(Char(code), 0) << code;
  EXPECT_TRUE(A->Keys.isEmpty()) << A->Keys.join(' ').toStdString();
  // Tab (9) has to come last: it moves the focus to b, and a character sent after it would no
  // longer be recorded by a.
  for (ushort code : {ushort(13), ushort(32), ushort('x'), ushort(9)})
    Char(code);
  EXPECT_EQ(A->Keys, (QStringList{"press:13", "press:32", "press:120", "press:9"}));
  EXPECT_EQ(F.Sheet->Focused, B) << "this element takes Tab to move on";
}

// Presses are given in sheet coordinates, and the element receives them in its own: the point
// built from (5, 6) on b must arrive as (5, 6). The steps build on each other, as capture, focus
// and marks carry over from one to the next.
TEST_F(Sheet, AMousePressGoesToTheElementUnderItOrWhileCapturedToTheFocused)
{
  const QPoint onB = B->ToSheet(QPoint(5, 6));
  F.Sheet->MouseDown(onB, true, false, false, false, false, false, false);
  EXPECT_EQ(F.Sheet->Hot, B);
  EXPECT_EQ(F.Sheet->Focused, B);
  EXPECT_EQ(F.Sheet->Capture, B);
  EXPECT_EQ(B->Presses.last(), QPoint(5, 6));
  // While captured, a press over another element goes to the focused one.
  F.Sheet->MouseDown(C->ToSheet(QPoint(1, 1)), false, false, false, false, false, false, false);
  EXPECT_TRUE(C->Presses.isEmpty());
  EXPECT_EQ(B->Presses.size(), 2);
  // The release ends the capture. Two presses reached b in the meantime, yet only one click is
  // counted.
  F.Sheet->MouseUp(onB, true, false, false, false);
  EXPECT_EQ(F.Sheet->Capture, nullptr);
  EXPECT_EQ(B->Clicks, 1);
  // Leaving the window clears the hot element.
  Log.Clear();
  // A point outside the sheet stands for the mouse having left it. The hot element is cleared and
  // this is reported once.
  F.Sheet->MouseMove(QPoint(-1, -1), false, false, false);
  EXPECT_EQ(F.Sheet->Hot, nullptr);
  EXPECT_EQ(Log.Count(TSheet::snHotChanged), 1);
  // Ctrl and Shift clicks mark.
  F.Sheet->MouseDown(C->ToSheet(QPoint(1, 1)), true, false, false, false, false, true, false);
  F.Sheet->MouseDown(A->ToSheet(QPoint(1, 1)), true, false, false, false, false, true, false);
  // The marks are in the order of the clicks, c before a, and the focus is on the element clicked
  // last.
  EXPECT_EQ(F.Sheet->Marked, (QList<TVisualElement*>{C, A}));
  EXPECT_EQ(F.Sheet->Focused, A);
  F.Sheet->MouseDown(B->ToSheet(QPoint(1, 1)), true, false, false, false, false, false, false);
  EXPECT_TRUE(F.Sheet->Marked.isEmpty()) << "a plain click on an unmarked element";
  F.Sheet->MouseUp(B->ToSheet(QPoint(1, 1)), true, false, false, false);
}

// Goes through the life of a list: opening, expanding a row, refusing a row, choosing one, and
// then three ways of closing without a choice. The rows are addressed by position, so the order in
// which the choice fills its list matters: 2 has sub rows, 3 is blue, and the last cannot be
// chosen.
TEST_F(Sheet, ADropDownListIsChosenWithEnterAndClosedWithoutChoiceOtherwise)
{
  Choice->FocusSelf();
  // Cleared after focusing, so that only the sound and the notification of the opening itself are
  // compared.
  Played.clear();
  Log.Clear();
  EXPECT_EQ(Key(Vk::Return), 0);
  ASSERT_NE(F.Sheet->DropDown, nullptr);
  TDropDownList* list = F.Sheet->DropDown;
  EXPECT_TRUE(list->Opened);
  EXPECT_EQ(Log.Codes, QList<int>{TSheet::snDropDownOpened});
  EXPECT_EQ(Played, QStringList{Sounds::DropDown});
  // Space toggles a row with sub rows and never reaches the element.
  auto* more = static_cast<TDropDownItem*>(list->Root->GetSub(2));
  ASSERT_TRUE(more->HasSubs());
  // The current row is set before the log is cleared, because the change of row may send a
  // notification of its own.
  list->SetCurrent(more);
  Log.Clear();
  EXPECT_EQ(Char(' '), 0);
  EXPECT_TRUE(more->Expanded);
  EXPECT_EQ(Log.Codes, QList<int>{TSheet::snDropDownChanged});
  list->SetCurrent(more->FirstItem());
  EXPECT_EQ(Char(' '), 0) << "a row without sub rows: nothing";
  EXPECT_TRUE(more->Expanded);
  EXPECT_FALSE(Choice->Keys.contains("press:32"));
  // A row that cannot be chosen keeps the list open.
  TDropDownItem* black = static_cast<TDropDownItem*>(list->Root->LastSub);
  list->SetCurrent(black);
  EXPECT_EQ(Key(Vk::Return), 0);
  EXPECT_EQ(F.Sheet->DropDown, list);
  EXPECT_EQ(Choice->Chosen, 0);
  // Enter chooses: the sound, notification 10, then the handler.
  list->SetCurrent(static_cast<TDropDownItem*>(list->Root->GetSub(3)));
  Log.Clear();
  Played.clear();
  EXPECT_EQ(Key(Vk::Return), 0);
  EXPECT_EQ(F.Sheet->DropDown, nullptr);
  // Only the first notification is fixed. Choosing a value may lead to more, and these have to
  // come after the closing.
  EXPECT_EQ(Log.Codes.first(), TSheet::snDropDownClosed);
  EXPECT_EQ(Played, QStringList{Sounds::Value});
  EXPECT_EQ(Choice->Value, "blue");
  EXPECT_EQ(Choice->Chosen, 1);

  // Escape, a focus change and a second list close without a choice and without the value sound.
  for (int way = 0; way < 3; ++way) {
    Choice->FocusSelf();
    Choice->OpenList();
    ASSERT_NE(F.Sheet->DropDown, nullptr);
    TDropDownList* first = F.Sheet->DropDown;
    Played.clear();
    if (way == 0) {
      EXPECT_EQ(Key(Vk::Escape), 0);
    }
    if (way == 1) C->FocusSelf();
    if (way == 2) {
      Choice->OpenList();
      EXPECT_NE(F.Sheet->DropDown, first);
      // In this way the second list is still open, so it is closed here with no choice to meet the
      // same checks as the other two.
      F.Sheet->CloseDropDown(false);
    }
    EXPECT_EQ(F.Sheet->DropDown, nullptr) << way;
    EXPECT_EQ(Choice->Chosen, 1) << way;
    EXPECT_FALSE(Played.contains(Sounds::Value)) << way;
  }
  EXPECT_EQ(Choice->Value, "blue");
}

TEST_F(Sheet, ADropDownListWhoseElementGoesIsClosedWithoutAChoice)
{
  // The element is not focused, so only the list itself ties it to the sheet.
  Choice->OpenList();
  A->FocusSelf();
  // Opened while a has the focus. Deleting the choice then causes no focus change that could close
  // the list by itself.
  Choice->OpenList();
  ASSERT_NE(F.Sheet->DropDown, nullptr);
  TScheme* scheme = F.Scheme.get();
  const int before = scheme->Root->SubCount();
  Log.Clear();
  // The element goes while its list is open. The list must close exactly once, and the scheme must
  // lose one node, as the counts before and after show.
  delete Choice;
  Choice = nullptr;
  EXPECT_EQ(F.Sheet->DropDown, nullptr);
  EXPECT_EQ(Log.Count(TSheet::snDropDownClosed), 1);
  EXPECT_EQ(scheme->Root->SubCount(), before - 1);
  int key = Vk::Return;
  // Enter after the list is gone must be handled like an ordinary key. If the sheet still held the
  // list, it would now choose a row for a deleted element.
  F.Sheet->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(F.Sheet->Focused, A);
}

// Does not use the Sheet fixture, because here the sheet has to be destroyed in the middle of the
// test, while the sound list lives on.
TEST(SheetLifetime, ASheetGoesWithAnOpenListAndPendingTimers)
{
  QStringList played;
  auto previous = SetSoundSink(std::make_unique<TRecordingSoundSink>(&played));
  TElement_SheetChoice* choice = nullptr;
  {
    TSheetFixture f;
    choice = f.Root()->Add<TElement_SheetChoice>("choice");
    choice->FocusSelf();
    choice->OpenList();
    f.Sheet->DelayActivate(choice);
    // Makes sure that both timers and the list really are pending when the block ends; without
    // them the rest would prove nothing.
    ASSERT_TRUE(f.Sheet->RevealTimer && f.Sheet->DelayTimer && f.Sheet->DropDown);
    EXPECT_EQ(choice->Chosen, 0);
  }
  // Nothing fires into the freed sheet afterwards.
  QTimer probe;
  int rounds = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++rounds; });
  // Runs the event loop for at least 400 ms after the sheet is gone, giving a timer left behind
  // the chance to fire. The one sound allowed is that of the opening.
  probe.start(400);
  ASSERT_TRUE(WaitUntil([&] { return rounds >= 1; }, 3000));
  EXPECT_EQ(played, QStringList{Sounds::DropDown});
  SetSoundSink(std::move(previous));
}

// The tree is x with x1 (holding x1a) and x2 (holding x2a), and y with y1. Opening a row closes
// the other rows at its level, so at most one branch per level is open after each step here.
TEST(DropDownList, ExpandingARowCollapsesItsSiblingsAndTheCurrentRowOpensItsWay)
{
  TSheetLog log;
  TSheetFixture f;
  f.Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TSheetLog::Handle>(&log));
  auto* list = new TDropDownList(f.Sheet.get(), {});
  TDropDownItem* x = list->Root->Add(-1, "x", "x");
  TDropDownItem* y = list->Root->Add(-1, "y", "y");
  TDropDownItem* x1 = x->Add(-1, "x1", "x1");
  TDropDownItem* x1a = x1->Add(-1, "a very long row under x1", "x1a");
  TDropDownItem* x2 = x->Add(-1, "x2", "x2");
  x2->Add(-1, "x2a", "x2a");
  y->Add(-1, "y1", "y1");
  EXPECT_EQ(x1a->Indent(), 40);
  // Nothing notifies before the sheet takes the list.
  list->SetCurrent(x1a);
  EXPECT_TRUE(log.Codes.isEmpty());
  EXPECT_TRUE(x->Expanded && x1->Expanded);
  // x2a and y1 are missing because their parents are closed. SetCurrent has opened only the way
  // down to x1a.
  EXPECT_EQ(list->ShownRows(), (QList<TDropDownItem*>{x, x1, x1a, x2, y}));
  // The list is as wide as its widest shown row, here the long one under x1. Once x1 collapses,
  // that row no longer counts and the list gets narrower.
  const int longWidth = list->Width;
  EXPECT_EQ(longWidth, x1a->RowWidth());
  f.Sheet->OpenDropDown(list);
  log.Clear();
  x2->SetExpanded(true);
  EXPECT_FALSE(x1->Expanded);
  EXPECT_EQ(log.Count(TSheet::snDropDownChanged), 1);
  EXPECT_LT(list->Width, longWidth);
  y->SetExpanded(true);
  EXPECT_FALSE(x->Expanded);
  // x2 stays marked as expanded inside the collapsed x. What is shown depends on the whole way up,
  // not on the row's own flag.
  EXPECT_TRUE(x2->Expanded) << "only siblings collapse";
  // The three rows are x, y and y1.
  EXPECT_EQ(list->ShownRows().size(), 3);
  list->SetCurrent(y);
  log.Clear();
  // Needs four changes: x and x1 open, y and x2 close. They must be gathered into a single
  // notification.
  list->SetCurrent(x1a);
  EXPECT_TRUE(x->Expanded && x1->Expanded);
  EXPECT_FALSE(y->Expanded || x2->Expanded);
  EXPECT_EQ(log.Count(TSheet::snDropDownChanged), 1) << "one notification for the whole change";
  // Row sizes.
  TDropDownItem* imaged = list->Root->Add(3, "", "value");
  // A row with an empty caption shows its value instead, and its width is measured from that text
  // too.
  EXPECT_EQ(imaged->DisplayText(), "value");
  EXPECT_EQ(imaged->RowWidth(), f.Sheet->Canvas->TextWidth(stfValue, "value") + 32 + 16);
  EXPECT_EQ(imaged->RowHeight(), std::max(12, f.Sheet->Canvas->LineHeight(stfValue) + 6));
  f.Sheet->CloseDropDown(false);
}

// Paints single rows and reads one pixel near the left edge and one far to the right. A selected
// parent row that cannot be chosen is highlighted on the left only; a plain row that cannot be
// chosen is not highlighted at all.
TEST(DropDownList, RowsPaintHighlightOnlyWhereTheyMaySelect)
{
  TSheetFixture f;
  TDropDownList list(f.Sheet.get(), {});
  TDropDownItem* plain = list.Root->Add(-1, "plain", "p");
  TDropDownItem* parent = list.Root->Add(-1, "parent", "q");
  parent->Add(-1, "sub", "s");
  const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
  const QColor base = QGuiApplication::palette().color(QPalette::Base);
  struct TCase
  {
    TDropDownItem* Row;
    bool Selectable;
    bool Selected;
    QColor Left, Right; // at x 2 and x 150
  };
  for (const TCase& c :
       {TCase{plain, true, true, highlight, highlight}, TCase{plain, false, true, base, base},
        TCase{plain, true, false, base, base}, TCase{parent, false, true, highlight, base},
        TCase{parent, true, true, highlight, highlight}}) {
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    // Black shows up as a wrong colour if the row leaves part of its rectangle unpainted, as long
    // as the palette's two colours are not black themselves.
    image.fill(Qt::black);
    c.Row->Selectable = c.Selectable;
    {
      QPainter p(&image);
      c.Row->Paint(&p, QRect(0, 0, 200, 20), c.Selected);
    }
    EXPECT_EQ(QColor(image.pixel(2, 1)), c.Left)
        << c.Row->Caption.toStdString() << c.Selectable << c.Selected;
    EXPECT_EQ(QColor(image.pixel(150, 1)), c.Right)
        << c.Row->Caption.toStdString() << c.Selectable << c.Selected;
  }
}

// The first element asked for stays the one to be activated; later requests only start the wait
// again. Deleting the element or cancelling must stop the timer as well.
TEST_F(Sheet, DelayedActivationKeepsTheFirstElementAndRunsOnce)
{
  A->FocusSelf();
  F.Sheet->DelayActivate(Choice);
  ASSERT_TRUE(F.Sheet->DelayTimer);
  // Once some time has passed, a second request postpones the first element.
  ASSERT_TRUE(WaitUntil([&] { return F.Sheet->DelayTimer->remainingTime() < 200; }, 2000));
  F.Sheet->DelayActivate(C);
  EXPECT_GT(F.Sheet->DelayTimer->remainingTime(), 250);
  EXPECT_EQ(F.Sheet->DelayedElement, Choice);
  // The open list is the sign that the choice, and not c, was activated.
  ASSERT_TRUE(WaitUntil([&] { return F.Sheet->DropDown != nullptr; }, 3000));
  EXPECT_EQ(F.Sheet->DelayedElement, nullptr);
  EXPECT_FALSE(F.Sheet->DelayTimer);
  F.Sheet->CloseDropDown(false);
  // Cancelled, or gone from the sheet: nothing runs.
  F.Sheet->DelayActivate(Choice);
  F.Sheet->CancelDelayedActivation();
  EXPECT_FALSE(F.Sheet->DelayTimer);
  F.Sheet->DelayActivate(Choice);
  delete Choice;
  Choice = nullptr;
  EXPECT_EQ(F.Sheet->DelayedElement, nullptr);
  EXPECT_FALSE(F.Sheet->DelayTimer);
}

TEST_F(Sheet, TheViewFollowsASeriesOfFocusChangesOnceAndNotWhileTheButtonIsDown)
{
  // Four focus changes in a row, with no event loop between them, share one timer and so lead to
  // one scroll.
  for (TElement_SheetItem* e : {A, B, C, A})
    e->FocusSelf();
  ASSERT_TRUE(F.Sheet->RevealTimer);
  Log.Clear();
  ASSERT_TRUE(WaitUntil([&] { return Log.Count(TSheet::snRevealFocus) > 0; }, 3000));
  // The parameter is looked up at the index found in Codes. Here it is 1.
  EXPECT_EQ(Log.Params.at(Log.Codes.indexOf(TSheet::snRevealFocus)), 1);
  EXPECT_FALSE(F.Sheet->RevealTimer);
  // With the left button held the timer keeps waiting.
  static bool held;
  // The lambda below captures nothing, so the variable it reads has to be static. Being static, it
  // is also set anew each time the test runs.
  held = true;
  const auto previous = TSheet::LeftButtonDown;
  TSheet::LeftButtonDown = [] { return held; };
  B->FocusSelf();
  Log.Clear();
  QTimer probe;
  int rounds = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++rounds; });
  probe.start(400);
  // Two rounds of the probe are about 800 ms. The reveal must not have been sent in that time and
  // its timer must still exist, so that the scroll can follow once the button is up.
  ASSERT_TRUE(WaitUntil([&] { return rounds >= 2; }, 3000));
  EXPECT_EQ(Log.Count(TSheet::snRevealFocus), 0);
  EXPECT_TRUE(F.Sheet->RevealTimer);
  held = false;
  EXPECT_TRUE(WaitUntil([&] { return Log.Count(TSheet::snRevealFocus) == 1; }, 3000));
  // LeftButtonDown is a static member shared by all sheets, so the earlier function has to be put
  // back for the tests that follow.
  TSheet::LeftButtonDown = previous;
}

// Saves the focus and the view position into a knot and loads them again, first unchanged, then
// with entries that no longer fit. The index alone is not trusted: the class name saved beside it
// must match too.
TEST_F(Sheet, FocusStateComesBackAndStaleStateOnlyRestoresTheView)
{
  F2->FocusData = "caret 3";
  F2->FocusSelf();
  F.Sheet->SetScreenPos(QPoint(4, 40));
  TKnot knot("FocusState");
  F.Sheet->SaveFocusState(&knot);
  EXPECT_EQ(knot.ReadString("FocusedElementType"), "TElement_SheetItem");
  EXPECT_EQ(knot.ReadString("FocusData"), "caret 3");

  // Focus and position are both moved away first, so that finding them again can only come from
  // the knot.
  A->FocusSelf();
  F.Sheet->SetScreenPos(QPoint());
  F.Sheet->LoadFocusState(&knot);
  EXPECT_EQ(F.Sheet->Focused, F2);
  EXPECT_EQ(F2->LastFocusData, "caret 3");
  EXPECT_EQ(F.Sheet->ScreenPos, QPoint(4, 40));

  // Stale or damaged states: the focus stays where it is, the view position still comes back.
  const int f2Index = knot.ReadInteger("FocusedElement");
  struct TCase
  {
    const char* What;
    int Index;
    const char* Type;
  };
  // Each case fails for one reason. The first two indexes name no element, the third names f2
  // under another class, and the last has index 0 with the root's own type, so that only its not
  // being focusable stands in the way.
  for (const TCase& c :
       {TCase{"negative", -3, "TElement_SheetItem"}, TCase{"beyond", 100000, "TElement_SheetItem"},
        TCase{"other class", f2Index, "TElement_SheetChoice"},
        TCase{"not focusable", 0, "TElement_SheetRoot"}}) {
    TKnot stale("FocusState");
    stale.WriteInteger("FocusedElement", c.Index);
    stale.WriteString("FocusedElementType", c.Type);
    stale.WriteInteger("ScreenPosX", 1);
    stale.WriteInteger("ScreenPosY", 2);
    A->FocusSelf();
    F.Sheet->SetScreenPos(QPoint());
    F.Sheet->LoadFocusState(&stale);
    EXPECT_EQ(F.Sheet->Focused, A) << c.What;
    EXPECT_EQ(F.Sheet->ScreenPos, QPoint(1, 2)) << c.What;
  }
  // An element removed since: the index now names something else or nothing.
  delete F2;
  F2 = nullptr;
  A->FocusSelf();
  F.Sheet->LoadFocusState(&knot);
  EXPECT_NE(F.Sheet->Focused, nullptr);
  EXPECT_EQ(F.Sheet->Focused, A) << "the node at the old index is no item of that class any more";
  // Nothing focused: only the view position is written.
  F.Sheet->SetFocused(nullptr);
  TKnot bare("FocusState");
  F.Sheet->SaveFocusState(&bare);
  QStringList names;
  // Collects the parameter names in the order written. This shows that no focus entries, not even
  // empty ones, are left in the knot.
  for (TKnotParam* p = bare.Params(); p; p = p->Next())
    names.append(p->Name);
  EXPECT_EQ(names, (QStringList{"ScreenPosX", "ScreenPosY"}));
}

TEST_F(Sheet, ViewSizeChangesLayOutOnceAndOnlyForWhatChanged)
{
  // Sets a known starting size, so that the same size given again must cause no layout.
  F.Sheet->SetViewSize(QSize(400, 300));
  A->Layouts.clear();
  F.Sheet->SetViewSize(QSize(400, 300));
  EXPECT_TRUE(A->Layouts.isEmpty());
  F.Sheet->SetViewSize(QSize(500, 300));
  // The digits tell what changed: the third stands for the width and the fourth for the height.
  // Going from 400 to 500 wide at the same height gives 0010.
  EXPECT_EQ(A->Layouts, QStringList{"0010"});
  A->Layouts.clear();
  {
    // Two changes within a bracket lead to one layout with both digits set, 0011.
    TSheetUpdate update(F.Sheet.get());
    F.Sheet->SetViewSize(QSize(500, 310));
    F.Sheet->SetViewSize(QSize(520, 320));
    EXPECT_TRUE(A->Layouts.isEmpty());
  }
  EXPECT_EQ(A->Layouts, QStringList{"0011"});
}

TEST_F(Sheet, ASettingsChangeRestylesTheTreeAndRepaintsEverything)
{
  // Declared before the fixture f and so destroyed after it, because the sheet listens to these
  // settings.
  TSheetSettings settings;
  TSheetLog log;
  TSheetFixture f(&settings);
  auto* item = f.Root()->Add<TElement_SheetItem>("x");
  f.Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TSheetLog::Handle>(&log));
  item->Layouts.clear();
  settings.NonPrintingCharacters->SetValue(true);
  EXPECT_EQ(item->Layouts, QStringList{"0100"});
  EXPECT_EQ(log.Codes.last(), TSheet::snRepaint);
  EXPECT_EQ(log.Params.last(), 0);
  // A sheet that is gone no longer listens.
  f.Root()->SetVisualParent(nullptr, nullptr);
  // The root was taken out of the sheet just before, so it outlives the sheet and can be used
  // again below.
  f.Sheet.reset();
  // With the sheet freed, a listener left in the settings would now be called on dead memory.
  settings.NonPrintingCharacters->SetValue(false);
  f.Root()->SetVisualParent(nullptr, nullptr);
  // Gives the fixture a sheet again and hangs the root into it, so that f is torn down in its
  // usual shape.
  f.Sheet = std::make_unique<TSheet>();
  f.Root()->SetVisualParent(f.Sheet->Root, nullptr);
}

TEST(SheetSettingsTheme, TheCanvasPaintsWithTheThemeTheSettingsNameAtTheirSize)
{
  TSheetSettings settings;
  TSheetLog log;
  TSheet sheet(&settings);
  sheet.AddNotifyEvent(TItfNotifyEvent::Of<&TSheetLog::Handle>(&log));
  // Reads the size afresh at each call, since a settings change can replace the theme the canvas
  // uses.
  const auto size = [&] { return sheet.Canvas->Theme().GetFonts(stfValue).Size; };
  const int points = size();
  const int line = sheet.Canvas->LineHeight(stfValue);
  ASSERT_GT(points, 0);
  settings.FontSize->SetValue(2); // "Great"
  EXPECT_EQ(size(), points + 4);
  EXPECT_GT(sheet.Canvas->LineHeight(stfValue), line) << "measured again after the change";
  EXPECT_EQ(log.Codes.last(), TSheet::snRepaint);
  // A theme that does not exist falls back to the built-in one at the same size.
  settings.Theme->SetValue("No such theme");
  // The size of +4 comes from the FontSize setting and not from the theme, so it must survive the
  // fall back to the built-in theme.
  EXPECT_EQ(size(), points + 4);
  settings.FontSize->SetValue(0);
  EXPECT_EQ(size(), points);
}

// Names without a resource are passed over quietly, including an empty one and one that looks like
// a path out of the sound folder.
TEST(Sounds, PlayOnlyWhenEnabledAndOnlyWhatExists)
{
  QStringList played;
  auto previous = SetSoundSink(std::make_unique<TRecordingSoundSink>(&played));
  for (const QString& name : {Sounds::DropDown, Sounds::Value, Sounds::Item, Sounds::Element, Sounds::Disable,
                              Sounds::Collapse, Sounds::Expand, Sounds::LogMessage})
    EXPECT_FALSE(SoundResource(name).isEmpty()) << name.toStdString();
  PlayInterfaceSound(Sounds::Expand);
  PlayInterfaceSound("diNoSuchSound");
  PlayInterfaceSound("../strings/ENU");
  PlayInterfaceSound(QString());
  PlayInterfaceSound(Sounds::Collapse);
  EXPECT_EQ(played, (QStringList{Sounds::Expand, Sounds::Collapse}));
  // The sounds setting switches them off; without settings they play.
  TSoundsSettings sounds;
  // The groups are global, so they are saved here and put back before the local settings object
  // goes out of scope.
  const TSheetGroups saved = SheetGroups();
  SetSheetGroups(TSheetGroups{nullptr, &sounds});
  sounds.Enabled->SetValue(false);
  PlayInterfaceSound(Sounds::Item);
  sounds.Enabled->SetValue(true);
  PlayInterfaceSound(Sounds::Element);
  SetSheetGroups(saved);
  EXPECT_EQ(played.last(), Sounds::Element);
  // Two sounds from before and the one for Element. The sound asked for while the setting was off
  // was dropped, not kept for later.
  EXPECT_EQ(played.size(), 3);
  SetSoundSink(std::move(previous));
}

TEST(Sounds, TheBeepSoundsWhateverTheSoundsSettingSays)
{
  // Counts beeps and ignores named sounds. The count is reached through a pointer because the sink
  // itself is handed over to SetSoundSink.
  struct TBeeps : ISoundSink
  {
    int* Count;
    explicit TBeeps(int* ACount) : Count(ACount) {}
    void Play(const QString&, const QString&) override {}
    void Beep() override { ++*Count; }
  };
  int beeps = 0;
  auto previous = SetSoundSink(std::make_unique<TBeeps>(&beeps));
  TSoundsSettings sounds;
  const TSheetGroups saved = SheetGroups();
  SetSheetGroups(TSheetGroups{nullptr, &sounds});
  sounds.Enabled->SetValue(false);
  MessageBeep();
  sounds.Enabled->SetValue(true);
  MessageBeep();
  SetSheetGroups(saved);
  SetSoundSink(std::move(previous));
  EXPECT_EQ(beeps, 2);
}

TEST(Sounds, EveryResourceIsAShortMono16BitWave)
{
  for (const QString& name : {Sounds::DropDown, Sounds::Value, Sounds::Item, Sounds::Element, Sounds::Disable,
                              Sounds::Collapse, Sounds::Expand, Sounds::LogMessage, Sounds::Beep}) {
    QFile file(SoundResource(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray data = file.readAll();
    // The checks below read fixed offsets up to byte 43, so a shorter file has to stop the test
    // here.
    ASSERT_GE(data.size(), 44) << name.toStdString();
    // WAVE numbers are stored low byte first. The casts to uchar keep bytes from 128 up from
    // turning negative: the bytes 10 and 00 in hex at offset 34 give 16.
    const auto u16 = [&](int AAt) { return quint16(uchar(data[AAt]) | uchar(data[AAt + 1]) << 8); };
    const auto u32 = [&](int AAt) { return quint32(u16(AAt)) | quint32(u16(AAt + 2)) << 16; };
    EXPECT_EQ(data.left(4), "RIFF");
    EXPECT_EQ(data.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1) << "PCM";
    EXPECT_EQ(u16(22), 1) << "mono";
    EXPECT_EQ(u16(34), 16) << "16 bits";
    EXPECT_EQ(data.mid(36, 4), "data");
    // The data size divided by the bytes per second, with 2 bytes a sample and one channel. For
    // example, 4410 bytes at a rate of 22050 last 0.1 seconds.
    const double seconds = double(u32(40)) / (u32(24) * 2);
    EXPECT_GT(seconds, 0.02) << name.toStdString();
    EXPECT_LT(seconds, 0.3) << name.toStdString();
  }
}

namespace {
// Global because qInstallMessageHandler takes a plain function, which cannot carry a list of its
// own.
QStringList GQtMessages;
void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& AText)
{
  GQtMessages.append(AText);
}
} // namespace

TEST(Sounds, TheSystemOutputIsLoadedFromItsModuleBesideTheProgram)
{
  QString error;
  const std::unique_ptr<ISoundSink> sink = CreateSystemSoundSink(&error);
  EXPECT_NE(sink, nullptr) << error.toStdString();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

TEST(Sounds, TheSystemSinkSaysNothingOnAMachineWithoutSound)
{
  // The real sink on this machine (CI has no audio device): no warning, no error.
  auto previous = SetSoundSink(nullptr);
  GQtMessages.clear();
  const QtMessageHandler old = qInstallMessageHandler(&CollectMessage);
  for (int i = 0; i < 20; ++i) {
    PlayInterfaceSound(i % 2 ? Sounds::Value : Sounds::DropDown);
    MessageBeep();
  }
  PlayInterfaceSound("diNoSuchSound");
  // Runs events already queued while the handler is still installed, so that messages they cause
  // are caught too.
  QCoreApplication::processEvents();
  qInstallMessageHandler(old);
  SetSoundSink(std::move(previous));
  EXPECT_TRUE(GQtMessages.isEmpty()) << GQtMessages.join('\n').toStdString();
}

// A negative number that is no known standard cursor, such as -99, gives the arrow, and so does a
// number that nobody registered.
TEST(SheetCursors, StandardNumbersAreTheDesktopsCursorsOthersTheRegisteredOnes)
{
  using namespace SheetCursors;
  const struct
  {
    int16_t Id;
    Qt::CursorShape Shape;
  } cases[] = {{crDefault, Qt::ArrowCursor},  {crArrow, Qt::ArrowCursor},
               {crIBeam, Qt::IBeamCursor},    {crHandPoint, Qt::PointingHandCursor},
               {crHourGlass, Qt::WaitCursor}, {crSizeWE, Qt::SizeHorCursor},
               {crSizeNS, Qt::SizeVerCursor}, {crVSplit, Qt::SplitVCursor},
               {crNo, Qt::ForbiddenCursor},   {-99, Qt::ArrowCursor}};
  for (const auto& c : cases)
    EXPECT_EQ(SheetCursor(c.Id).shape(), c.Shape) << c.Id;
  // The registration below is not undone, so this check needs 77 to be unused by other tests in
  // the same process.
  EXPECT_FALSE(IsSheetCursorRegistered(77));
  EXPECT_EQ(SheetCursor(77).shape(), Qt::ArrowCursor) << "nobody registered it";
  RegisterSheetCursor(77, QCursor(Qt::OpenHandCursor));
  EXPECT_EQ(SheetCursor(77).shape(), Qt::OpenHandCursor);
  RegisterSheetCursor(crIBeam, QCursor(Qt::OpenHandCursor));
  EXPECT_EQ(SheetCursor(crIBeam).shape(), Qt::IBeamCursor) << "standard numbers stay the desktop's";
}

TEST(SchemeImages, StripsAreCutRowByRowAndPartialCellsDropped)
{
  TSchemeImages list(12, 12);
  // 3 by 2 full cells; the 5 pixels over on the right and the 1 below are lost.
  QImage strip(41, 25, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  // Puts one pixel of its own red value into each cell, counted row by row. Cell 4 lies in column
  // 1 of row 1, so its pixel is at (13, 13) with red 40, and it must come out as image 4.
  for (int i = 0; i < 6; ++i)
    strip.setPixel((i % 3) * 12 + 1, (i / 3) * 12 + 1, qRgba(i * 10, 0, 0, 255));
  EXPECT_EQ(list.AddStrip(strip), 0);
  EXPECT_EQ(list.Images->Count(), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(qRed(list.Images->Image(i).pixel(1, 1)), i * 10) << i;
  EXPECT_EQ(list.AddStrip(strip), 6) << "the base of the next strip";
  // Without alpha, the colour of the bottom left pixel is transparent.
  QImage opaque(24, 12, QImage::Format_RGB32);
  opaque.fill(qRgb(255, 0, 255));
  opaque.setPixel(3, 3, qRgb(1, 2, 3));
  // The two strips before gave 12 images, so the base is 12, and the two cells of this strip bring
  // the count to 14.
  const int base = list.AddStrip(opaque);
  EXPECT_EQ(qAlpha(list.Images->Image(base).pixel(0, 0)), 0);
  EXPECT_EQ(list.Images->Image(base).pixel(3, 3), qRgb(1, 2, 3));
  // A strip that is not there adds nothing.
  EXPECT_EQ(list.AddResource("diNoSuchStrip"), 14);
  EXPECT_EQ(list.Images->Count(), 14);
}

TEST(SchemeImages, DisabledCopiesAreFadedGrey)
{
  QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
  image.setPixel(0, 0, qRgba(200, 100, 50, 255));
  image.setPixel(1, 0, qRgba(50, 25, 10, 128)); // premultiplied: about (100, 50, 20) at half alpha
  const QImage faded = TSchemeImages::Disabled(image);
  // grey (61*200 + 174*100 + 21*50) / 256 = 119; alpha 255 * 0.22 = 56; 119 * 56 / 255 = 26
  EXPECT_EQ(faded.pixel(0, 0), qRgba(26, 26, 26, 56));
  // un-premultiplied (99, 49, 19); grey 59; alpha 28; 59 * 28 / 255 = 6
  EXPECT_EQ(faded.pixel(1, 0), qRgba(6, 6, 6, 28));
  // Cells of 1 by 1 cut the image into two, so both pixels become images of their own and the copy
  // must hold two as well.
  TSchemeImages source(1, 1);
  source.AddStrip(image);
  auto disabled = TSchemeImages::CreateDisabled(source);
  ASSERT_EQ(disabled->Images->Count(), 2);
  EXPECT_EQ(disabled->Images->Image(0).pixel(0, 0), qRgba(26, 26, 26, 56));
}

TEST(SchemeImages, TheProgramListsHoldTheirStrips)
{
  EXPECT_EQ(SchemeCharImages().Images->CellSize(), QSize(12, 12));
  EXPECT_EQ(SchemeSmallImages().Images->CellSize(), QSize(16, 16));
  EXPECT_EQ(SchemeLargeImages().Images->CellSize(), QSize(32, 32));
  EXPECT_GE(SchemeCharImages().Images->Count(), ClassesImageBases().Char + 2);
  EXPECT_GE(SchemeSmallImages().Images->Count(), ClassesImageBases().Small + 2);
  // The highest large image read below is base + 2, so at least base + 3 images are needed.
  EXPECT_GE(SchemeLargeImages().Images->Count(), ClassesImageBases().Large + 3);
  // The row pictures have ink; the blank cells have none.
  const auto inked = [](const QImage& AImage) {
    for (int y = 0; y < AImage.height(); ++y)
      for (int x = 0; x < AImage.width(); ++x)
        if (qAlpha(AImage.pixel(x, y)) > 0) return true;
    return false;
  };
  EXPECT_TRUE(inked(SchemeCharImages().Images->Image(ClassesImageBases().Char)));
  EXPECT_TRUE(inked(SchemeCharImages().Images->Image(ClassesImageBases().Char + 1)));
  EXPECT_FALSE(inked(SchemeSmallImages().Images->Image(ClassesImageBases().Small)));
  EXPECT_FALSE(inked(SchemeLargeImages().Images->Image(ClassesImageBases().Large)));
  EXPECT_TRUE(inked(SchemeLargeImages().Images->Image(ClassesImageBases().Large + 2)));
}
