// The sheet in a real window on the test display, driven by XTest keys and clicks: navigation,
// focus frames, marks, a drop-down list, the reveal timer and the focus state.
#include "SheetHost.h"
#include "SheetTestElements.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Keys and clicks through XTest, as a user would give them.
class TXInput
{
public:
  TXInput() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TXInput()
  {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool Open() const { return FDisplay != nullptr; }

  void Key(KeySym AKey, std::initializer_list<KeySym> AModifiers = {})
  {
    for (KeySym m : AModifiers)
      Send(m, true);
    Send(AKey, true);
    Send(AKey, false);
    for (KeySym m : AModifiers)
      Send(m, false);
    XSync(FDisplay, False);
  }
  void Click(const QPoint& AGlobal, std::initializer_list<KeySym> AModifiers = {})
  {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), AGlobal.x(), AGlobal.y(), CurrentTime);
    for (KeySym m : AModifiers)
      Send(m, true);
    XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
    for (KeySym m : AModifiers)
      Send(m, false);
    XSync(FDisplay, False);
  }

  void Button(const QPoint& AGlobal, bool ADown)
  {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), AGlobal.x(), AGlobal.y(), CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, ADown, CurrentTime);
    XSync(FDisplay, False);
  }

private:
  Display* FDisplay;
  void Send(KeySym AKey, bool ADown)
  {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, AKey), ADown, CurrentTime);
  }
};

QString ShotPath(const QString& AName)
{
  const QString dir = QDir::current().filePath("sheet-shots");
  QDir().mkpath(dir);
  return dir + "/" + AName + ".png";
}

// Dark pixels along the top edge of a frame rectangle (in window coordinates), corners left out.
int DarkOnTopEdge(const QImage& AShot, const QRect& ARect, int ARow = 0)
{
  int dark = 0;
  for (int x = ARect.left() + 3; x <= ARect.right() - 3; ++x)
    if (qGray(AShot.pixel(x, ARect.top() + ARow)) < 60) ++dark;
  return dark;
}

class SheetX11 : public testing::Test
{
protected:
  QStringList Played;
  std::unique_ptr<ISoundSink> PreviousSink;
  // The program's own theme paints the sheet.
  TSheetSettings Settings;
  std::unique_ptr<TSheetFixture> F;
  std::unique_ptr<TSheetHost> Host;
  std::unique_ptr<TXInput> Input;
  TElement_SheetItem *A = nullptr, *B = nullptr, *C = nullptr, *F1 = nullptr, *F2 = nullptr;
  TElement_SheetFrame* Frame = nullptr;
  TElement_SheetChoice* Choice = nullptr;
  QList<TElement_SheetItem*> Tail;

  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X11 fixture display";
    Input = std::make_unique<TXInput>();
    ASSERT_TRUE(Input->Open());
    PreviousSink = SetSoundSink(std::make_unique<TRecordingSoundSink>(&Played));
    F = std::make_unique<TSheetFixture>(&Settings, false);
    TElement_SheetRoot* root = F->Root();
    A = root->Add<TElement_SheetItem>("a");
    B = root->Add<TElement_SheetItem>("b");
    Frame = root->Add<TElement_SheetFrame>("frame");
    F1 = Frame->AddItem("f1");
    F2 = Frame->AddItem("f2");
    F2->FrameStyle = TVisualElement::ffDoubleFrame;
    Choice = root->Add<TElement_SheetChoice>("choice");
    Choice->SetValue("red");
    C = root->Add<TElement_SheetItem>("c");
    C->FrameStyle = TVisualElement::ffCaret;
    for (int i = 0; i < 20; ++i)
      Tail.append(root->Add<TElement_SheetItem>(QString("t%1").arg(i)));
    Host = std::make_unique<TSheetHost>(F->Sheet.get());
    Host->setWindowTitle("sheet");
    Host->resize(260, 260);
    Host->show();
    Host->raise();
    Host->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Host->hasFocus() && F->Sheet->Active; }, 10000))
        << "the window got no focus";
    F->Sheet->ActivateFirst();
    ASSERT_EQ(F->Sheet->Focused, A);
  }
  void TearDown() override
  {
    Host.reset();
    F.reset();
    SetSoundSink(std::move(PreviousSink));
  }

  TVisualElement* Focused() const { return F->Sheet->Focused; }
  // Presses a key and waits until the focus is AExpected.
  bool KeyTo(KeySym AKey, TVisualElement* AExpected, std::initializer_list<KeySym> AModifiers = {})
  {
    Input->Key(AKey, AModifiers);
    return WaitUntil([&] { return Focused() == AExpected; }, 3000);
  }
  QPoint Global(TVisualElement* AElement, QPoint AAt = QPoint(30, 10)) const
  {
    return Host->mapToGlobal(AElement->ToSheet(AAt) - Host->Scroll);
  }
  QImage Shot(const QString& AName)
  {
    QCoreApplication::processEvents();
    QImage shot = Host->Shot();
    shot.save(ShotPath(AName));
    return shot;
  }
  QRect FrameInWindow() const { return F->Sheet->FocusFrameRect.translated(-Host->Scroll); }
};

} // namespace

TEST_F(SheetX11, ArrowsTabHomeAndEndMoveTheFocusAndFramesShowWhereAsked)
{
  // Down walks the sheet in order, into the frame and out again.
  ASSERT_TRUE(KeyTo(XK_Down, B));
  ASSERT_TRUE(KeyTo(XK_Down, F1));
  ASSERT_TRUE(KeyTo(XK_Down, F2));
  ASSERT_TRUE(KeyTo(XK_Right, Choice));
  ASSERT_TRUE(KeyTo(XK_Up, F2));
  // A single frame, a double frame, and none for the caret style.
  ASSERT_TRUE(WaitUntil([&] { return F->Sheet->FocusFrameStyle == TVisualElement::ffDoubleFrame; }));
  QImage shot = Shot("focus-double");
  const QRect f2 = FrameInWindow();
  EXPECT_GT(DarkOnTopEdge(shot, f2, 0), f2.width() / 4);
  EXPECT_GT(DarkOnTopEdge(shot, f2, 1), f2.width() / 4) << "the inner line of the double frame";
  ASSERT_TRUE(KeyTo(XK_Left, F1));
  shot = Shot("focus-single");
  const QRect f1 = FrameInWindow();
  EXPECT_GT(DarkOnTopEdge(shot, f1, 0), f1.width() / 4);
  EXPECT_EQ(DarkOnTopEdge(shot, f1, 1), 0);
  EXPECT_EQ(DarkOnTopEdge(shot, f2, 0), 0) << "the old frame is gone";
  // Tab goes on in sheet order; Shift does not move the sheet's focus by itself.
  ASSERT_TRUE(KeyTo(XK_Tab, F2));
  ASSERT_TRUE(KeyTo(XK_Tab, Choice));
  ASSERT_TRUE(KeyTo(XK_Tab, C));
  EXPECT_EQ(F->Sheet->FocusFrameStyle, TVisualElement::ffCaret);
  shot = Shot("focus-caret");
  EXPECT_EQ(DarkOnTopEdge(shot, FrameInWindow().adjusted(0, 0, 20, 0)), 0)
      << "the caret style draws no frame";
  // Home and End reach the ends; a collapsed frame is passed over.
  ASSERT_TRUE(KeyTo(XK_End, Tail.last()));
  ASSERT_TRUE(KeyTo(XK_Home, A));
  Frame->SetCollapsed(true);
  ASSERT_TRUE(KeyTo(XK_Down, B));
  ASSERT_TRUE(KeyTo(XK_Down, Choice));
  ASSERT_TRUE(KeyTo(XK_Up, B));
}

TEST_F(SheetX11, ClicksFocusAndShiftAndCtrlMark)
{
  Input->Click(Global(C));
  ASSERT_TRUE(WaitUntil([&] { return Focused() == C; }));
  EXPECT_EQ(F->Sheet->Hot, C);
  Input->Click(Global(A), {XK_Control_L});
  ASSERT_TRUE(WaitUntil([&] { return Focused() == A; }));
  Input->Click(Global(Choice), {XK_Control_L});
  ASSERT_TRUE(WaitUntil([&] { return Focused() == Choice; }));
  EXPECT_EQ(F->Sheet->Marked, (QList<TVisualElement*>{A, Choice}));
  // Ctrl on a marked item takes its mark away.
  Input->Click(Global(A), {XK_Control_L});
  ASSERT_TRUE(WaitUntil([&] { return F->Sheet->Marked.size() == 1; }));
  // A plain click on an unmarked item clears the marks; Shift marks the run up to the click.
  Input->Click(Global(B));
  ASSERT_TRUE(WaitUntil([&] { return Focused() == B && F->Sheet->Marked.isEmpty(); }));
  Input->Click(Global(C), {XK_Shift_L});
  ASSERT_TRUE(WaitUntil([&] { return Focused() == C; }));
  EXPECT_EQ(F->Sheet->Marked, (QList<TVisualElement*>{B, Frame, Choice, C}));
  // Shift with Down marks by keys.
  ASSERT_TRUE(KeyTo(XK_Down, Tail[0], {XK_Shift_L}));
  EXPECT_TRUE(F->Sheet->Marked.contains(Tail[0]));
  const QImage shot = Shot("marks");
  // The mark shows at the right end of each marked item.
  for (TElement_SheetItem* e : QList<TElement_SheetItem*>{B, Choice, C, Tail[0]}) {
    const QPoint p = e->ToSheet(QPoint(e->Width - 10, e->Height / 2)) - Host->Scroll;
    EXPECT_EQ(QColor(shot.pixel(p)), QColor(230, 160, 0)) << e->Name.toStdString();
  }
  const QPoint unmarked = A->ToSheet(QPoint(A->Width - 10, A->Height / 2)) - Host->Scroll;
  EXPECT_NE(QColor(shot.pixel(unmarked)), QColor(230, 160, 0));
}

TEST_F(SheetX11, ADropDownListIsChosenByKeysAndByMouse)
{
  ASSERT_TRUE(KeyTo(XK_Down, B));
  ASSERT_TRUE(KeyTo(XK_Down, F1));
  ASSERT_TRUE(KeyTo(XK_Down, F2));
  ASSERT_TRUE(KeyTo(XK_Down, Choice));
  Played.clear();
  Input->Key(XK_Return);
  ASSERT_TRUE(WaitUntil([&] { return Host->ListView && Host->ListView->isVisible(); }));
  EXPECT_EQ(Played, QStringList{Sounds::DropDown});
  TDropDownList* list = F->Sheet->DropDown;
  ASSERT_EQ(list->Current->Value, "red");
  Input->Key(XK_Down);
  Input->Key(XK_Down);
  ASSERT_TRUE(WaitUntil([&] { return list->Current && list->Current->Value == "more"; }));
  Input->Key(XK_space);
  ASSERT_TRUE(WaitUntil([&] { return list->Current->Expanded; }));
  Input->Key(XK_Down);
  ASSERT_TRUE(WaitUntil([&] { return list->Current->Value == "cyan"; }));
  Shot("dropdown-keys");
  Input->Key(XK_Return);
  ASSERT_TRUE(WaitUntil([&] { return Choice->Value == "cyan"; }));
  EXPECT_EQ(F->Sheet->DropDown, nullptr);
  EXPECT_EQ(Played, (QStringList{Sounds::DropDown, Sounds::Value}));
  EXPECT_EQ(Focused(), Choice);

  // By mouse: open, click the triangle of More, then a sub row.
  Input->Key(XK_Return);
  ASSERT_TRUE(WaitUntil([&] { return Host->ListView && Host->ListView->isVisible(); }));
  list = F->Sheet->DropDown;
  const QList<TDropDownItem*> rows = list->ShownRows();
  EXPECT_EQ(list->Current->Value, "cyan") << "the row of the value is current and its way open";
  ASSERT_EQ(rows.size(), 7);
  const QImage open = Shot("dropdown-open");
  // The current row is highlighted in the window.
  const QRect currentRow =
      Host->ListView->RowRect(int(rows.indexOf(list->Current))).translated(Host->ListView->pos());
  EXPECT_EQ(QColor(open.pixel(currentRow.right() - 3, currentRow.center().y())),
            Host->palette().color(QPalette::Highlight));
  const QRect moreRow = Host->ListView->RowRect(2);
  Input->Click(Host->ListView->mapToGlobal(QPoint(moreRow.left() + 8, moreRow.center().y())));
  ASSERT_TRUE(WaitUntil([&] { return !rows[2]->Expanded; }));
  EXPECT_NE(F->Sheet->DropDown, nullptr) << "the triangle does not choose";
  // The disabled row cannot be chosen; Blue can.
  const QList<TDropDownItem*> shown = list->ShownRows();
  ASSERT_EQ(shown.size(), 5);
  const QRect black = Host->ListView->RowRect(4);
  Input->Click(Host->ListView->mapToGlobal(QPoint(black.left() + 40, black.center().y())));
  ASSERT_TRUE(WaitUntil([&] { return list->Current == shown[4]; }));
  EXPECT_EQ(F->Sheet->DropDown, list);
  const QRect blue = Host->ListView->RowRect(3);
  Input->Click(Host->ListView->mapToGlobal(QPoint(blue.left() + 40, blue.center().y())));
  ASSERT_TRUE(WaitUntil([&] { return Choice->Value == "blue"; }));
  EXPECT_EQ(F->Sheet->DropDown, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !Host->ListView; }));
  // Escape closes without a choice.
  Input->Key(XK_Return);
  ASSERT_TRUE(WaitUntil([&] { return F->Sheet->DropDown != nullptr; }));
  Input->Key(XK_Down);
  Input->Key(XK_Escape);
  ASSERT_TRUE(WaitUntil([&] { return F->Sheet->DropDown == nullptr; }));
  EXPECT_EQ(Choice->Value, "blue");
  EXPECT_EQ(Choice->Chosen, 2);
}

TEST_F(SheetX11, TheRevealTimerScrollsAHiddenFocusIntoView)
{
  ASSERT_EQ(Host->Scroll, QPoint());
  ASSERT_FALSE(
      Host->ViewRect().intersects(Tail.last()->BoundsRect().translated(F->Root()->Left, F->Root()->Top)));
  Host->Notes.clear();
  Host->NoteParams.clear();
  ASSERT_TRUE(KeyTo(XK_End, Tail.last()));
  // The view does not jump at once; it follows when the reveal timer fires.
  EXPECT_EQ(Host->Scroll, QPoint());
  ASSERT_TRUE(WaitUntil([&] { return Host->ViewRect().contains(F->Sheet->FocusFrameRect); }, 3000));
  EXPECT_EQ(Host->Notes.count(TSheet::snRevealFocus), 1);
  EXPECT_EQ(Host->NoteParams.at(Host->Notes.indexOf(TSheet::snRevealFocus)), 1) << "sent by the timer";
  const QImage shot = Shot("revealed");
  const QRect frame = FrameInWindow();
  EXPECT_GT(DarkOnTopEdge(shot, frame), frame.width() / 4) << "the focus frame is on the screen";
  EXPECT_EQ(F->Sheet->ScreenPos, Host->Scroll);
  // Back to the top the same way.
  ASSERT_TRUE(KeyTo(XK_Home, A));
  EXPECT_TRUE(WaitUntil([&] { return Host->Scroll == QPoint(); }, 3000));
}

TEST_F(SheetX11, TheViewStaysWhileTheLeftButtonIsHeld)
{
  // The last item is cut by the window's bottom edge; pressing it focuses it.
  TElement_SheetItem* cut = Tail[3];
  ASSERT_GT(cut->ToSheet(QPoint(0, cut->Height)).y(), Host->height());
  ASSERT_LT(cut->ToSheet(QPoint()).y(), Host->height());
  Input->Button(Global(cut, QPoint(30, 4)), true);
  ASSERT_TRUE(WaitUntil([&] { return Focused() == cut; }));
  // Two rounds of 400 ms: the reveal would have come by now.
  QTimer probe;
  int rounds = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++rounds; });
  probe.start(400);
  ASSERT_TRUE(WaitUntil([&] { return rounds >= 2; }, 5000));
  EXPECT_EQ(Host->Scroll, QPoint());
  EXPECT_TRUE(F->Sheet->RevealTimer);
  Input->Button(Global(cut, QPoint(30, 4)), false);
  EXPECT_TRUE(WaitUntil([&] { return Host->ViewRect().contains(F->Sheet->FocusFrameRect); }, 3000));
  EXPECT_GT(Host->Scroll.y(), 0);
}

TEST_F(SheetX11, FocusStateIsSavedAndLoaded)
{
  ASSERT_TRUE(KeyTo(XK_End, Tail.last()));
  ASSERT_TRUE(KeyTo(XK_Up, Tail[18]));
  ASSERT_TRUE(WaitUntil([&] { return Host->Scroll.y() > 0 && !F->Sheet->RevealTimer; }, 3000));
  const QPoint scrolled = Host->Scroll;
  TKnot state("FocusState");
  F->Sheet->SaveFocusState(&state);
  ASSERT_TRUE(KeyTo(XK_Home, A));
  ASSERT_TRUE(WaitUntil([&] { return Host->Scroll == QPoint(); }, 3000));
  F->Sheet->LoadFocusState(&state);
  EXPECT_EQ(Focused(), Tail[18]);
  EXPECT_TRUE(WaitUntil([&] { return Host->Scroll == scrolled; }));
  Shot("focus-state-loaded");
  // The element named is gone: the one now at its index, of the same class, takes the focus.
  ASSERT_TRUE(KeyTo(XK_Home, A));
  delete Tail[18];
  Tail.removeAt(18);
  ASSERT_TRUE(WaitUntil([&] { return Host->Scroll == QPoint() && !F->Sheet->RevealTimer; }, 3000));
  F->Sheet->LoadFocusState(&state);
  EXPECT_EQ(Focused(), Tail[18]) << "the next item now stands at the old index and has the same class";
  EXPECT_TRUE(WaitUntil([&] { return Host->Scroll == scrolled; }));
}
