/*
 * Tests the base classes for drop-down, small-image, button and expand-button elements on a real
 * sheet. Small subclasses supply preset answers to the virtual calls and record what they are
 * asked, while the fixture ties a scheme, a theme picture, an undo list and a sound sink together.
 * Drop-down choices and sounds go into one shared log, so their relative order can be checked.
 * Input arrives either through the sheet's mouse, key and focus calls or directly at the element,
 * and painting is checked by sampling single pixels.
 */
#include "FakeSoundSink.h"
#include "TestElements.h"
#include "document/DropDownList.h"
#include "document/SheetCursors.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "elements/CustomElements.h"
#include "elements/SimpleElements.h"
#include "markup/Knot.h"
#include "render/ImageList.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// 13 and 32 are both the key code and the character code, so one constant serves KeyDown and,
// wrapped in a QChar, KeyPress.
constexpr int VkReturn = 13;
constexpr int VkSpace = 32;
constexpr int VkA = 65;

// Offers its rows, preselects one when asked and logs the choices it is given.
class TElement_TestDropDown : public TCustomDropDownElement
{
  KQ_ELEMENT(TElement_TestDropDown, TCustomDropDownElement)
public:
  QStringList Rows;
  // -1 matches no row index, so FindDropDownItem returns null and the list picks its own starting
  // row.
  int Preselect = -1;
  // The answer DropDownItemChosen gives back; false makes the choice count as refused, which the
  // tests hear as a beep.
  bool Accept = true;
  // Not owned. While it is null, choices are answered but not recorded.
  QStringList* Log = nullptr;

  explicit TElement_TestDropDown(const TElementContext& AContext) : inherited(AContext)
  {
    IncludeVisualOptions(voFocusable | voClickFocus);
    // This size reappears in the anchor rectangle (5, 27, 60, 18) that the list test expects.
    Width = 60;
    Height = 18;
  }
  // Touches the voDropDown bit alone, so the focus options set in the constructor survive
  // switching the list on and off.
  void SetHasDropDown(bool AOn)
  {
    SetVisualOptions(AOn ? VisualOptions | voDropDown : VisualOptions & ~voDropDown);
  }

  // Fills the list and names the starting row in one pass. The loop runs on after a match because
  // every row has to be added; with rows a, b, c and Preselect 2 it returns the item for "c".
  TDropDownItem* FindDropDownItem(TDropDownItem* AItems) override
  {
    TDropDownItem* found = nullptr;
    for (int i = 0; i < Rows.size(); ++i) {
      TDropDownItem* row = AItems->Add(-1, QString(), Rows[i]);
      if (i == Preselect) found = row;
    }
    return found;
  }
  bool DropDownItemChosen(TDropDownItem* AItem) override
  {
    // Logged before the answer is given, so a refused choice leaves its entry too, ahead of the
    // beep.
    if (Log) Log->append("chosen " + AItem->Value);
    return Accept;
  }
};

class TElement_TestImage : public TCustomSmallImageElement
{
  KQ_ELEMENT(TElement_TestImage, TCustomSmallImageElement)
public:
  // Read afresh at every ImageIndex call, so a test can change it between two paints without
  // telling the element.
  int Index = 0;
  int ImageIndex() override { return Index; }
};

// Answers its cursor with the point's x, so a test sees in whose coordinates it was asked.
class TElement_TestCursorOwner : public TVisualElement
{
  KQ_ELEMENT(TElement_TestCursorOwner, TVisualElement)
public:
  int16_t GetCursor(const QPoint& APoint) override { return int16_t(100 + APoint.x()); }
};

class TElement_TestButton : public TCustomButtonElement
{
  KQ_ELEMENT(TElement_TestButton, TCustomButtonElement)
public:
  int Clicks = 0;
  explicit TElement_TestButton(const TElementContext& AContext) : inherited(AContext)
  {
    IncludeVisualOptions(voFocusable);
    Width = 20;
    Height = 20;
  }
  void Click() override { ++Clicks; }
};

// The owner of an expand button, as a titled element is: names the button's attribute and hears
// its state changes.
class TElement_TestFrame : public TVisualElement
{
  KQ_ELEMENT(TElement_TestFrame, TVisualElement)
public:
  // Stays null until AddFrame stores the result of TExpandButton::Create, so a message sent while
  // the button is being created would pass on to the inherited handler.
  TExpandButton* Button = nullptr;
  int StateChanges = 0;
  bool AnswerNotEmpty = false;

  // The one name serves both forms of storage: in file mode it is an attribute of the frame's
  // knot, in snapshot mode the name of a child knot.
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override
  {
    if (ASub == Button)
      AName = QStringLiteral("Expanded");
    else
      inherited::GetSubKnotName(ASub, AFiler, AName);
  }
  // Returning true marks the message as answered. Anything not from the button, or not one of the
  // two messages handled here, goes on to the base class.
  bool SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2) override
  {
    if (ASub == Button && AMsg == TExpandButton::emExpandStateChanged) {
      ++StateChanges;
      return true;
    }
    // AParam1 carries the address of a bool that holds the emptiness answer, so writing false
    // means "not empty". Without AnswerNotEmpty the question is left to the inherited handler.
    if (ASub == Button && AMsg == TExpandButton::emQueryEmpty && AnswerNotEmpty) {
      *reinterpret_cast<bool*>(AParam1) = false;
      return true;
    }
    return inherited::SubMessage(ASub, AMsg, AParam1, AParam2);
  }
};

// The base named in each definition has to match the one in the KQ_ELEMENT line of the class.
KQ_DEFINE_ELEMENT(TElement_TestDropDown, TCustomDropDownElement)
KQ_DEFINE_ELEMENT(TElement_TestImage, TCustomSmallImageElement)
KQ_DEFINE_ELEMENT(TElement_TestCursorOwner, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_TestButton, TCustomButtonElement)
KQ_DEFINE_ELEMENT(TElement_TestFrame, TVisualElement)

// Cells of the test theme's picture for the four button pictures, each filled with one colour.
struct TButtonPicture
{
  TSheetThemeElement Element;
  QRect Cut;
  QRgb Color;
};
// The order matters: LooksAndSizesByTheTheme picks the colours by index 0 to 3. The 9 by 9 cells
// start 10 pixels apart, so one free column separates neighbours and no colour runs into the next
// cell.
const TButtonPicture ButtonPictures[] = {{steCollapsed, QRect(0, 110, 9, 9), qRgb(255, 0, 0)},
                                         {steCollapsedData, QRect(10, 110, 9, 9), qRgb(0, 255, 0)},
                                         {steExpanded, QRect(20, 110, 9, 9), qRgb(0, 0, 255)},
                                         {steExpandedData, QRect(30, 110, 9, 9), qRgb(255, 255, 0)}};

// A document on a sheet with undo and a sound log.
struct TElementsFixture : TDocumentFixture
{
  // Declared before Sounds, which keeps a pointer to it; members are destroyed in reverse order,
  // so the log outlives the sink.
  QStringList Log;
  TFakeSoundSink Sounds{&Log};
  TUndoRedo Undo;

  TElementsFixture()
  {
    // With an undo list attached, a click on an expand button becomes an operation that can be
    // undone and redone.
    Scheme->UndoRedo = &Undo;
    // The sheet's background from a clear corner of the picture.
    Theme.GetElements(steSheet).Cut = QRect(0, 0, 5, 5);
    QPainter painter(&Theme.Picture);
    for (const TButtonPicture& p : ButtonPictures) {
      // The cut and the fill use the same rectangle, so a pixel sampled from a painted button
      // tells which of the four pictures was drawn.
      Theme.GetElements(p.Element).Cut = p.Cut;
      painter.fillRect(p.Cut, QColor(p.Color));
    }
    // Four different values, so that two sides mixed up on the way to GetMargins would show.
    Theme.GetElements(steCollapsed).Margins = QMargins(1, 2, 3, 4);
    Theme.ApplySizeStep(0, 100);
  }
  // Undo is a member of this struct and is destroyed before the base fixture's Scheme, so the
  // scheme's pointer has to be cleared first.
  ~TElementsFixture() { Scheme->UndoRedo = nullptr; }

  // Creates the element in the scheme, hangs it visually under Root and arranges at once, so that
  // the tests can rely on its coordinates straight away.
  template <class T> T* Add()
  {
    T* element = TElement::Create<T>(Scheme.get(), nullptr, Root());
    element->SetVisualParent(Root(), nullptr);
    Root()->Arrange();
    return element;
  }
  TElement_TestDropDown* AddDropDown(bool AHasDropDown = true)
  {
    auto* element = Add<TElement_TestDropDown>();
    element->Rows = {"a", "b", "c"};
    element->Log = &Log;
    element->SetHasDropDown(AHasDropDown);
    return element;
  }
  // The button is created with the frame as its owner, which is how the frame comes to hear its
  // sub-messages. The frame then gets a fixed 40 by 20 size at its present place, and Root is
  // arranged again because the size changed.
  TElement_TestFrame* AddFrame(bool AInitiallyExpanded)
  {
    auto* frame = Add<TElement_TestFrame>();
    frame->Button = TExpandButton::Create(frame, AInitiallyExpanded, nullptr, frame);
    frame->SetBounds(frame->Left, frame->Top, 40, 20, frame->Baseline);
    Root()->Arrange();
    return frame;
  }
  // The sheet painted into a picture of its own size.
  QImage Painted()
  {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The focus frame is left out so that it cannot cover a sampled pixel when the element has the
    // focus.
    Sheet->Paint(&painter, QRect(0, 0, 200, 200), TVisualElement::pfNoFocusFrame);
    return image;
  }
};

TEST(DropDownElement, EnterOpensTheListAndIsConsumed)
{
  struct TCase
  {
    bool HasDropDown;
    int Key;
    Qt::KeyboardModifiers Shift;
    bool Consumed;
    bool Opened;
  };
  // Plain Enter is consumed even without a list to open, and Shift makes no difference. Ctrl+Enter
  // and other keys stay untouched for someone else to handle.
  const TCase cases[] = {{true, VkReturn, Qt::NoModifier, true, true},
                         {false, VkReturn, Qt::NoModifier, true, false},
                         {true, VkReturn, Qt::ShiftModifier, true, true},
                         {true, VkReturn, Qt::ControlModifier, false, false},
                         {true, VkA, Qt::NoModifier, false, false}};
  for (const TCase& c : cases) {
    // A new fixture for each case, so that a list left open by one case cannot count as opened in
    // the next.
    TElementsFixture f;
    TElement_TestDropDown* element = f.AddDropDown(c.HasDropDown);
    // KeyDown takes the key by reference and sets it to 0 when it consumes it, so it gets a copy
    // and the zero is the test's evidence.
    int key = c.Key;
    element->KeyDown(key, c.Shift);
    EXPECT_EQ(key == 0, c.Consumed) << c.HasDropDown << " " << c.Key << " " << c.Shift;
    EXPECT_EQ(f.Sheet->DropDown != nullptr, c.Opened) << c.HasDropDown << " " << c.Key << " " << c.Shift;
  }
  // The character Enter is consumed only with a list.
  for (bool hasDropDown : {true, false}) {
    TElementsFixture f;
    TElement_TestDropDown* element = f.AddDropDown(hasDropDown);
    // KeyPress reports in the same way as KeyDown, with a null character in place of the zero.
    QChar enter(VkReturn);
    element->KeyPress(enter);
    EXPECT_EQ(enter.isNull(), hasDropDown);
    QChar letter('x');
    element->KeyPress(letter);
    EXPECT_EQ(letter, QChar('x'));
    EXPECT_EQ(f.Sheet->DropDown, nullptr) << "the character never opens the list";
  }
}

TEST(DropDownElement, ListOpensUnderTheElementWithARowSelected)
{
  TElementsFixture f;
  f.Root()->AddItem("above");
  TElement_TestDropDown* element = f.AddDropDown();
  // Moves Root away from the sheet's corner so that Root and sheet coordinates differ. The element
  // sits 20 below Root's top, after the "above" item, which gives the anchor x = 0 + 5 and y = 20
  // + 7.
  f.Root()->SetBounds(5, 7, f.Root()->Width, f.Root()->Height, f.Root()->Baseline);
  element->ShowDropDown();
  TDropDownList* list = f.Sheet->DropDown;
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->Opened);
  ASSERT_NE(list->Current, nullptr);
  EXPECT_EQ(list->Current, list->Root->FirstItem()) << "nothing preselected: the first row";
  EXPECT_EQ(list->Anchor, QRect(5, 27, 60, 18)) << "the element's rectangle on the sheet";
  EXPECT_GE(list->ItemHeight, 12);
  EXPECT_GT(list->Width, 32);
  EXPECT_EQ(f.Log, QStringList({"diClassesDropDownSound"}));

  // The rows are asked for again at each opening, so the new Preselect takes effect without
  // further notice.
  element->Preselect = 2;
  element->ShowDropDown();
  ASSERT_NE(f.Sheet->DropDown, nullptr);
  EXPECT_EQ(f.Sheet->DropDown->Current->Value, "c");
  EXPECT_EQ(f.Log, QStringList({"diClassesDropDownSound", "diClassesDropDownSound"}))
      << "the first list closed without a choice";

  // A double click opens it too.
  f.Sheet->CloseDropDown(false);
  // The list was closed just before, so a list found afterwards can only come from this click. The
  // point lies inside the anchor, which spans 5 to 64 across and 27 to 44 down; the second flag
  // makes it a double click.
  f.Sheet->MouseDown(QPoint(10, 35), true, true, false, false, false, false, false);
  EXPECT_NE(f.Sheet->DropDown, nullptr);
}

TEST(DropDownElement, ChoosingAppliesTheRowOrBeeps)
{
  for (bool accept : {true, false}) {
    TElementsFixture f;
    TElement_TestDropDown* element = f.AddDropDown();
    element->Accept = accept;
    element->Preselect = 1;
    element->ShowDropDown();
    // True applies the current row, here "b" from Preselect 1. The value sound comes before the
    // element is asked, so a refusal adds its beep after "chosen b" and takes nothing back.
    f.Sheet->CloseDropDown(true);
    EXPECT_EQ(f.Sheet->DropDown, nullptr);
    QStringList expected{"diClassesDropDownSound", "diClassesValueSound", "chosen b"};
    if (!accept) expected.append("beep");
    EXPECT_EQ(f.Log, expected);

    // Closed without a choice: nothing is applied and nothing sounds.
    f.Log.clear();
    element->ShowDropDown();
    f.Sheet->CloseDropDown(false);
    EXPECT_EQ(f.Log, QStringList({"diClassesDropDownSound"}));
  }
}

TEST(DropDownElement, FocusAsNewElementOpensTheList)
{
  // Shared by all the cases, so each one sets the option itself before the element is activated.
  TSheetSettings settings;
  struct TCase
  {
    bool HasDropDown;
    bool Setting;
    bool PendingChange;
    bool Opened;
  };
  // The list opens only if the element has one, the setting is on and no change is pending; each
  // of the last three rows breaks one of these conditions.
  const TCase cases[] = {{true, true, false, true},
                         {false, true, false, false},
                         {true, false, false, false},
                         {true, true, true, false}};
  for (const TCase& c : cases) {
    TElementsFixture f;
    settings.DropDownOnFocusNew->SetValue(c.Setting);
    SetSheetGroups({&settings, nullptr});
    TElement_TestDropDown* element = f.AddDropDown(c.HasDropDown);
    element->SetFocusRefresh(c.PendingChange);
    element->Activate();
    // The registered pointer leads to a local object, so it is withdrawn before the checks and
    // well before the object goes.
    SetSheetGroups({});
    // The element takes the focus in each case, including those in which the list stays closed.
    EXPECT_EQ(f.Sheet->Focused, element);
    EXPECT_EQ(f.Sheet->DropDown != nullptr, c.Opened)
        << c.HasDropDown << " " << c.Setting << " " << c.PendingChange;
  }
}

TEST(DropDownElement, ListOfAnElementThatGoesIsClosedWithoutChoice)
{
  TElementsFixture f;
  f.Root()->AddItem("focused");
  TElement_TestDropDown* element = f.AddDropDown();
  // Another item gets the focus before the list opens, so the test does not start from a focused
  // drop-down element.
  f.Sheet->SetFocused(f.Root()->Item(0));
  element->ShowDropDown();
  ASSERT_NE(f.Sheet->DropDown, nullptr);
  delete element;
  EXPECT_EQ(f.Sheet->DropDown, nullptr);
  // Closing with acceptance once the list has gone must do nothing. A "chosen" entry here would
  // mean that the deleted element had been called.
  f.Sheet->CloseDropDown(true);
  EXPECT_EQ(f.Log, QStringList({"diClassesDropDownSound"}));
}

TEST(SmallImageElement, SizedPaintedAndAskingItsOwner)
{
  TElementsFixture f;
  QImage strip(32, 16, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::red);
  // The temporary painter ends with this statement, so the strip is finished before it is handed
  // over. It now holds two 16 by 16 pictures, red on the left and blue on the right.
  QPainter(&strip).fillRect(16, 0, 16, 16, Qt::blue);
  // The list is shared by the whole program and may already hold pictures, so indices are counted
  // from the returned base and not from 0.
  const int base = SmallImages().AddStrip(strip);
  ASSERT_EQ(SmallImages().Count(), base + 2);

  f.Root()->AddItem("above");
  auto* image = f.Add<TElement_TestImage>();
  EXPECT_EQ(image->Width, 16);
  EXPECT_EQ(image->Height, 16);
  EXPECT_EQ(image->Baseline, 3);
  image->Index = base + 1;
  QImage painted = f.Painted();
  // The element's top is at 20, below the "above" item, so (8, 28) is the middle of its 16 by 16
  // area.
  EXPECT_EQ(painted.pixel(8, 28), qRgb(0, 0, 255));
  image->Index = base;
  EXPECT_EQ(f.Painted().pixel(8, 28), qRgb(255, 0, 0));

  // Embedded in another element, that element answers for the cursor in its own coordinates.
  auto* owner = f.Add<TElement_TestCursorOwner>();
  auto* embedded = TElement::Create<TElement_TestImage>(f.Scheme.get(), nullptr, owner);
  embedded->SetVisualParent(owner, nullptr);
  embedded->SetBounds(10, 0, 16, 16, 3);
  // The point is moved into the owner's coordinates: 1 plus the element's left of 10 gives 11, and
  // the owner answers 100 + 11. Without the shift the answer would be 101.
  EXPECT_EQ(embedded->GetCursor(QPoint(1, 1)), 100 + 11);
  // Without an owner there is nobody to ask, so the cursor is 0. With no scheme or parent either,
  // the test deletes the element itself.
  auto* alone = TElement::Create<TElement_TestImage>(nullptr, nullptr, nullptr);
  EXPECT_EQ(alone->GetCursor(QPoint(1, 1)), 0);
  delete alone;
}

TEST(ButtonElement, EnterSpaceAndClicksPressIt)
{
  TElementsFixture f;
  auto* button = f.Add<TElement_TestButton>();
  for (int key : {VkReturn, VkSpace}) {
    int k = key;
    button->KeyDown(k, Qt::NoModifier);
    EXPECT_EQ(k, 0);
    QChar c(key);
    button->KeyPress(c);
    EXPECT_TRUE(c.isNull());
  }
  // Each of the two keys arrived twice, as a key and as a character. All four calls were consumed,
  // yet only two clicks came of them, so one keystroke does not press the button twice.
  EXPECT_EQ(button->Clicks, 2);
  int other = VkA;
  button->KeyDown(other, Qt::NoModifier);
  QChar letter('a');
  button->KeyPress(letter);
  EXPECT_EQ(other, VkA);
  EXPECT_EQ(letter, QChar('a'));
  EXPECT_EQ(button->Clicks, 2);

  f.Sheet->MouseDown(QPoint(5, 5), true, false, false, false, false, false, false);
  EXPECT_EQ(f.Sheet->Focused, button);
  // The release point differs from the press point but is still inside the 20 by 20 button, and
  // that is enough for a click.
  f.Sheet->MouseUp(QPoint(6, 6), true, false, false, false);
  EXPECT_EQ(button->Clicks, 3);
  f.Sheet->MouseDown(QPoint(5, 5), true, false, false, false, false, false, false);
  f.Sheet->MouseUp(QPoint(150, 150), true, false, false, false);
  EXPECT_EQ(button->Clicks, 3) << "released outside";
}

TEST(ExpandButton, ClickPlaysTheSoundAndChangesTheStateThroughUndo)
{
  TElementsFixture f;
  TElement_TestFrame* frame = f.AddFrame(true);
  TExpandButton* button = frame->Button;
  ASSERT_TRUE(button->Expanded);
  // The sheet passes keys to the focused element, so the button needs the focus before the space
  // is sent through the sheet.
  f.Sheet->SetFocused(button);
  int space = VkSpace;
  f.Sheet->KeyDown(space, Qt::NoModifier);
  EXPECT_FALSE(button->Expanded);
  EXPECT_EQ(frame->StateChanges, 1);
  EXPECT_EQ(f.Log, QStringList({"diExpandButtonCollapseSound"}));
  ASSERT_TRUE(f.Undo.CanUndo());
  // Expanding and collapsing is an operation that does not count as a change of content, which is
  // why CanUndo(true) still allows it.
  EXPECT_FALSE(f.Undo.NextUndo()->GetFlags() & TOperation::ofChangesContent);
  EXPECT_TRUE(f.Undo.CanUndo(true)) << "a read-only document may still expand and collapse";

  f.Undo.Undo();
  EXPECT_TRUE(button->Expanded);
  EXPECT_EQ(frame->StateChanges, 2);
  EXPECT_EQ(f.Log.size(), 1) << "undo plays nothing";
  f.Undo.Redo();
  EXPECT_FALSE(button->Expanded);

  button->Click();
  EXPECT_TRUE(button->Expanded);
  EXPECT_EQ(f.Log, QStringList({"diExpandButtonCollapseSound", "diExpandButtonExpandSound"}));

  // Setting the state it has changes nothing.
  button->SetExpanded(true);
  // The count runs 1 for the space key, 2 for undo, 3 for redo and 4 for the click. Setting the
  // same state again sends no message, so it stays at 4.
  EXPECT_EQ(frame->StateChanges, 4);
}

TEST(ExpandButton, StoresItsStateOnlyWhenItDiffersFromTheInitialOne)
{
  struct TCase
  {
    bool Initially;
    bool Expanded;
    const char* Stored; // null: no attribute
  };
  const TCase cases[] = {
      {true, true, nullptr}, {true, false, "0"}, {false, false, nullptr}, {false, true, "1"}};
  for (const TCase& c : cases) {
    TElementsFixture f;
    TElement_TestFrame* frame = f.AddFrame(c.Initially);
    frame->Button->SetExpanded(c.Expanded);
    TKnot knot;
    frame->SaveToKnot(&knot, TSchemeFiler::fmFile, 0);
    if (c.Stored) {
      ASSERT_NE(knot.FindParam("Expanded"), nullptr) << c.Initially << c.Expanded;
      EXPECT_EQ(knot.ReadString("Expanded"), c.Stored);
    } else {
      EXPECT_EQ(knot.FindParam("Expanded"), nullptr) << c.Initially << c.Expanded;
    }

    // Read back into a button in the other state; without the attribute the initial state.
    TElement_TestFrame* other = f.AddFrame(c.Initially);
    // Starting from the opposite state makes sure the load does the work. With the pair (true,
    // true) no attribute was stored, and the collapsed button must still come back expanded.
    other->Button->SetExpanded(!c.Expanded);
    TSchemeLoader loader(f.Scheme.get(), nullptr, &knot, 0, TSchemeFiler::fmFile);
    other->LoadFromFiler(&loader, &knot);
    loader.Finish();
    EXPECT_EQ(other->Button->Expanded, c.Expanded) << c.Initially << c.Expanded;

    // A filer that leaves layout alone neither reads nor writes the state.
    TKnot none;
    frame->SaveToKnot(&none, TSchemeFiler::fmFile, TSchemeFiler::foNoLayout);
    EXPECT_EQ(none.FindParam("Expanded"), nullptr);
    // The loader takes the options before the mode, while SaveToKnot takes the mode before the
    // options.
    TSchemeLoader layoutless(f.Scheme.get(), nullptr, &knot, TSchemeFiler::foNoLayout, TSchemeFiler::fmFile);
    // Set against the stored state once more: a load that respected the attribute would flip it,
    // and this one must leave it alone.
    other->Button->SetExpanded(!c.Expanded);
    other->LoadFromFiler(&layoutless, &knot);
    layoutless.Finish();
    EXPECT_EQ(other->Button->Expanded, !c.Expanded);
  }

  // An undo snapshot keeps the state in a knot of the button's own.
  TElementsFixture f;
  TElement_TestFrame* frame = f.AddFrame(true);
  frame->Button->SetExpanded(false);
  TKnot snapshot;
  frame->SaveToKnot(&snapshot, TSchemeFiler::fmSnapshot, 0);
  TKnot* own = snapshot.FindKnot("Expanded");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ReadString("Value"), "0");
  // Changed after the snapshot was taken, so a collapsed button at the end can only have come from
  // the snapshot.
  frame->Button->SetExpanded(true);
  TSchemeLoader loader(f.Scheme.get(), nullptr, &snapshot, 0, TSchemeFiler::fmSnapshot);
  frame->LoadFromFiler(&loader, &snapshot);
  loader.Finish();
  EXPECT_FALSE(frame->Button->Expanded);
}

TEST(ExpandButton, EmptyUnlessAContainerOrAnAncestorSaysSo)
{
  TElementsFixture f;
  TElement_TestFrame* frame = f.AddFrame(true);
  TExpandButton* button = frame->Button;
  EXPECT_TRUE(button->IsEmpty());
  // The container is a child of Root and not of the frame; only AddContainer links it to the
  // button.
  TElement_TestItem* container = f.Root()->AddItem("content");
  button->AddContainer(container);
  EXPECT_TRUE(button->IsEmpty()) << "an empty container";
  container->SetValue("text");
  EXPECT_FALSE(button->IsEmpty());
  button->Evaluate();
  // IsEmpty works out its answer when asked, whereas the state flag is checked here after an
  // Evaluate.
  EXPECT_TRUE(button->State & TElement::esNotEmpty);
  // A container that takes no part in checking does not count.
  container->SetOptions(container->Options & ~TElement::eoChecked);
  EXPECT_TRUE(button->IsEmpty());
  // The container no longer counts at this point, so the answer can come only from the frame's
  // SubMessage.
  frame->AnswerNotEmpty = true;
  EXPECT_FALSE(button->IsEmpty()) << "the owner's answer";
}

TEST(ExpandButton, LooksAndSizesByTheTheme)
{
  TElementsFixture f;
  TElement_TestFrame* frame = f.AddFrame(false);
  TExpandButton* button = frame->Button;
  // The size is that of the picture's cut in the theme, 9 by 9.
  EXPECT_EQ(button->Width, 9);
  EXPECT_EQ(button->Height, 9);
  QMargins margins;
  button->GetMargins(margins);
  EXPECT_EQ(margins, QMargins(1, 2, 3, 4));
  EXPECT_EQ(button->GetCursor(QPoint(1, 1)), TExpandButton::crExpandButton);
  EXPECT_TRUE(IsSheetCursorRegistered(TExpandButton::crExpandButton));
  EXPECT_EQ(SheetCursor(TExpandButton::crExpandButton).shape(), Qt::PointingHandCursor);
  QString hint;
  button->GetHint(hint);
  EXPECT_EQ(hint, "Expand or collapse");

  TElement_TestItem* container = f.Root()->AddItem("content");
  button->AddContainer(container);
  // (4, 4) is the middle of the 9 by 9 picture, turned into the sheet coordinates in which Painted
  // draws.
  const QPoint at = button->ToSheet(QPoint(4, 4));
  struct TCase
  {
    bool Expanded;
    bool Data;
    QRgb Color;
  };
  const TCase cases[] = {{false, false, ButtonPictures[0].Color},
                         {false, true, ButtonPictures[1].Color},
                         {true, false, ButtonPictures[2].Color},
                         {true, true, ButtonPictures[3].Color}};
  for (const TCase& c : cases) {
    button->SetExpanded(c.Expanded);
    container->SetValue(c.Data ? "text" : "");
    // Brings the button's state up to date with the container's new value before the sheet is
    // painted; the picture depends on it.
    button->Evaluate();
    EXPECT_EQ(f.Painted().pixel(at), c.Color) << c.Expanded << c.Data;
  }
}

TEST(ExpandButton, WithoutSchemeTheStateChangesDirectly)
{
  TExpandButton* button = TElement::Create<TExpandButton>(nullptr, nullptr, nullptr);
  // There is no scheme and so no undo list to go through, but one click must still turn the
  // collapsed button into an expanded one.
  button->Click();
  EXPECT_TRUE(button->Expanded);
  delete button;
}

} // namespace
