/*
 * Draws, logs and steers the elements that sheet tests put on a sheet. An item writes the keys,
 * presses, layouts and focus data it gets into its own fields before acting on them or passing
 * them to its base class, so a test can check both the call and its effect. A change inside a
 * frame restacks the frame and then the root around it. A choice hands a filled list to the sheet
 * and gets the picked row back through a callback. The fixture joins sheet and scheme and takes
 * them apart in a set order.
 */
#include "SheetTestElements.h"

#include "document/Sheet.h"
#include "render/SheetCanvas.h"

#include <QPainter>

namespace Keyquill::Test {

KQ_DEFINE_ELEMENT(TElement_SheetItem, TElement_TestItem)
KQ_DEFINE_ELEMENT(TElement_SheetFrame, TPanelElement)
KQ_DEFINE_ELEMENT(TElement_SheetChoice, TElement_SheetItem)
KQ_DEFINE_ELEMENT(TElement_SheetRoot, TElement_TestRoot)

namespace {

void PaintBox(TCustomSheetCanvas* ACanvas, const QRect& ARect, const QColor& AFill, const QString& AText)
{
  QPainter* p = ACanvas->Painter();
  if (!p) return;
  p->fillRect(ARect.adjusted(2, 2, -2, -2), AFill);
  p->setPen(QColor(90, 90, 110));
  // drawRect outlines one pixel beyond the rectangle's width and height, hence -3 and not -2: in a
  // 160 wide box both fill and outline end at x = 157.
  p->drawRect(ARect.adjusted(2, 2, -3, -3));
  ACanvas->DrawText(ARect.topLeft() + QPoint(6, 4), QColor(20, 20, 20), AText);
}

} // namespace

TElement_SheetItem::TElement_SheetItem(const TElementContext& AContext) : inherited(AContext)
{
  Width = 160;
  Height = 24;
}

// Draws nothing; it only logs the clip, with fractions rounded outwards to whole pixels.
void TElement_SheetItem::PaintFocus(QPainter* ADC)
{
  CaretClips.append(ADC->clipBoundingRect().toAlignedRect());
}

void TElement_SheetItem::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  PaintFlags = AFlags;
  PaintBox(ACanvas, ClientRect(), QColor(236, 240, 248), Name);
}

void TElement_SheetItem::PaintMark(TCustomSheetCanvas* ACanvas)
{
  // Drawn over the item so that marks show without a theme picture.
  if (QPainter* p = ACanvas->Painter())
    p->fillRect(QRect(Width - 14, 6, 8, Height - 12), QColor(230, 160, 0));
}

void TElement_SheetItem::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                      bool AHeightChanged)
{
  Layouts.append(QStringLiteral("%1%2%3%4")
                     .arg(int(AAttached))
                     .arg(int(AStyleChanged))
                     .arg(int(AWidthChanged))
                     .arg(int(AHeightChanged)));
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
}

void TElement_SheetItem::GetFocusFrame(int& AStyle, QRect& ARect)
{
  AStyle = IsFocused() ? FrameStyle : ffNone;
  ARect = AStyle == ffCaret ? QRect(6, 4, 2, Height - 8) : ClientRect();
}

// The key is logged even without a sheet. Setting AKey to 0 marks it as used up; plain arrows
// leave here unchanged for the caller to handle.
void TElement_SheetItem::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  Keys.append(QStringLiteral("down:%1").arg(AKey));
  if (!Sheet) return;
  // Shift with Up or Down marks this item and its neighbour and moves on.
  if ((AKey == Vk::Up || AKey == Vk::Down) && (AShift & Qt::ShiftModifier)) {
    TVisualElement* from = nullptr;
    if (TVisualElement* next = FindNeighbour(false, AKey == Vk::Down, true, false, from)) {
      // Both marks are set before the focus moves, because focusing an unmarked item clears the
      // marks.
      SetMarked(true);
      next->SetMarked(true);
      next->Focus(false, AKey == Vk::Down, std::nullopt, from, QString());
    }
    // Cleared only after Focus has read the direction from it, and also when there is no
    // neighbour.
    AKey = 0;
    return;
  }
  // Home and End go to the first and the last element of the sheet.
  if (AKey == Vk::Home || AKey == Vk::End) {
    TVisualElement* found = nullptr;
    if (Sheet->Root->FindFocusable(true, AKey == Vk::Home, true, false, found) && found)
      found->Focus(true, AKey == Vk::Home, std::nullopt, nullptr, QString());
    AKey = 0;
  }
}

void TElement_SheetItem::KeyPress(QChar& AKey)
{
  Keys.append(QStringLiteral("press:%1").arg(AKey.unicode()));
  // Tab goes on to the next element in sheet order.
  if (AKey == QLatin1Char('\t') && Sheet) {
    TVisualElement* from = nullptr;
    if (TVisualElement* next = FindNeighbour(true, true, true, true, from))
      next->Focus(true, true, std::nullopt, from, QString());
    AKey = QChar(0);
  }
}

// Ctrl is tested before Shift, so a left click with both toggles the mark. Clicks that match
// neither case go to the base class.
void TElement_SheetItem::MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick,
                                   bool AQuadrupleClick, bool AShift, bool ACtrl, bool AAlt)
{
  Presses.append(APoint);
  if (ALeft && ACtrl && Sheet) {
    // Ctrl toggles the mark; a marked item also takes the focus (which keeps the marks).
    const bool mark = !(State & esMarked);
    SetMarked(mark);
    if (mark) FocusSelf();
    return;
  }
  // The walk below follows sibling links, so it can reach this item only if both share a visual
  // parent.
  if (ALeft && AShift && Sheet && Sheet->Focused && Sheet->Focused->VisualParent == VisualParent) {
    // Shift marks every item from the focused one to this one.
    TVisualElement* from = Sheet->Focused;
    // Equal tops count as down, so a Shift click on the focused item marks just that item. A frame
    // in the run is marked itself, but not the items inside it.
    const bool down = from->Top <= Top;
    for (TVisualElement* e = from; e; e = down ? e->NextVisual : e->PrevVisual) {
      e->SetMarked(true);
      if (e == this) break;
    }
    FocusSelf();
    return;
  }
  inherited::MouseDown(APoint, ALeft, ADoubleClick, ATripleClick, AQuadrupleClick, AShift, ACtrl, AAlt);
}

void TElement_SheetItem::Focus(bool AHorizontal, bool AForward, std::optional<QPoint> APoint,
                               TVisualElement* AFrom, const QString& AFocusData)
{
  LastFocusData = AFocusData;
  inherited::Focus(AHorizontal, AForward, APoint, AFrom, AFocusData);
}

TElement_SheetItem* TElement_SheetFrame::AddItem(const QString& AName)
{
  auto* item = TElement::Create<TElement_SheetItem>(Scheme, nullptr, this);
  item->Name = AName;
  item->SetVisualParent(this, nullptr);
  Arrange();
  return item;
}

void TElement_SheetFrame::SetCollapsed(bool AValue)
{
  if (AValue == Collapsed) return;
  Collapsed = AValue;
  // Needs the new Collapsed, which IsSubVisible reads; Arrange in turn needs the updated
  // visibility to know which items take up room.
  UpdateChildrenVisible();
  Arrange();
  Invalidate();
}

void TElement_SheetFrame::RevealSub(TVisualElement*)
{
  ++Reveals;
  if (!Stubborn) SetCollapsed(false);
}

// Hidden items get a position but no room. Two items of height 24 stand at 20 and 44 and make the
// frame 70 high; collapsed, it is 22. SubBoundsChanged is empty, so resizing an item later needs a
// new call.
void TElement_SheetFrame::Arrange()
{
  int top = HeaderHeight;
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual) {
    child->SetBounds(16, top, child->Width, child->Height, child->Baseline);
    if (child->IsVisible()) top += child->Height;
  }
  SetBounds(Left, Top, 200, top + 2, Baseline);
  // The frame's height may have changed, so the elements below it must move too.
  if (auto* root = dynamic_cast<TElement_TestRoot*>(VisualParent)) root->Arrange();
}

void TElement_SheetFrame::Paint(TCustomSheetCanvas* ACanvas, int)
{
  QPainter* p = ACanvas->Painter();
  if (!p) return;
  p->setPen(QColor(120, 140, 100));
  p->drawRect(ClientRect().adjusted(0, 0, -1, -1));
  ACanvas->DrawText(QPoint(4, 3), QColor(60, 90, 40),
                    (Collapsed ? QStringLiteral("+ ") : QStringLiteral("- ")) + Name);
}

TDropDownList* TElement_SheetChoice::OpenList()
{
  if (!Sheet) return nullptr;
  auto* list = new TDropDownList(Sheet, TDropDownList::TChooseEvent::Of<&TElement_SheetChoice::Choose>(this));
  // The rows must exist before the list is measured and searched for the current value.
  FillColours(list);
  list->SetAnchor(QRect(ToSheet(QPoint(0, 0)), QSize(Width, Height)));
  list->UpdateItemHeight();
  list->UpdateWidth();
  // Visits sub rows as well, so a value such as cyan is found under More. Without a match no row
  // is set here.
  for (TNode* n = list->Root->NextInOrder(list->Root); n; n = n->NextInOrder(list->Root))
    if (static_cast<TDropDownItem*>(n)->Value == Value) list->SetCurrent(static_cast<TDropDownItem*>(n));
  Sheet->OpenDropDown(list);
  return list;
}

// Counts each call, even one without a current row, which leaves the value as it was.
void TElement_SheetChoice::Choose(TDropDownList* AList)
{
  ++Chosen;
  if (AList->Current) SetValue(AList->Current->Value);
  Invalidate();
}

void TElement_SheetChoice::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (AKey == Vk::Return) {
    // Logged here because Return does not reach the inherited method, which logs the other keys.
    Keys.append(QStringLiteral("down:%1").arg(AKey));
    OpenList();
    AKey = 0;
    return;
  }
  inherited::KeyDown(AKey, AShift);
}

void TElement_SheetChoice::Paint(TCustomSheetCanvas* ACanvas, int)
{
  PaintBox(ACanvas, ClientRect(), QColor(250, 240, 220), Name + QStringLiteral(": ") + Value);
}

// The X11 test relies on this order: five rows with More closed, Blue at index 3 and Black at 4,
// and seven with it open.
void FillColours(TDropDownList* AList)
{
  TDropDownItem* root = AList->Root;
  root->Add(-1, QStringLiteral("Red"), QStringLiteral("red"));
  root->Add(-1, QString(), QStringLiteral("green"));
  TDropDownItem* more = root->Add(-1, QStringLiteral("More"), QStringLiteral("more"));
  more->Add(-1, QStringLiteral("Cyan"), QStringLiteral("cyan"));
  more->Add(-1, QStringLiteral("Magenta"), QStringLiteral("magenta"));
  root->Add(-1, QStringLiteral("Blue"), QStringLiteral("blue"));
  TDropDownItem* black = root->Add(0, QStringLiteral("Black"), QStringLiteral("black"));
  black->Enabled = false;
  black->Selectable = false;
}

// Items and frames each have their own Name, so both types are tried; an element of another type
// stays unnamed.
void TElement_SheetRoot::SetName(TElement* AElement, const QString& AName)
{
  if (auto* item = dynamic_cast<TElement_TestItem*>(AElement)) item->Name = AName;
  if (auto* frame = dynamic_cast<TElement_SheetFrame*>(AElement)) frame->Name = AName;
}

void TElement_SheetRoot::GetAcceptedClasses(TElementClassList& AList)
{
  inherited::GetAcceptedClasses(AList);
  AList.append(TElement_SheetItem::StaticClass());
  AList.append(TElement_SheetFrame::StaticClass());
  AList.append(TElement_SheetChoice::StaticClass());
}

TSheetFixture::TSheetFixture(TSheetSettings* ASettings, bool ATestTheme)
{
  SetUpTestTheme(Theme);
  Sheet = std::make_unique<TSheet>(ASettings, ATestTheme ? &Theme : nullptr);
  Scheme = std::make_unique<TScheme>(TElement_SheetRoot::StaticClass(), QStringLiteral("Keyquill"));
  Scheme->Messages = &Messages;
  // Root() reads the scheme, so this can only follow its creation.
  Root()->SetVisualParent(Sheet->Root, nullptr);
}

// The root leaves the sheet while both still exist. Resetting here also ends the scheme before
// Messages, which it points to; left to member order, Messages would go first.
TSheetFixture::~TSheetFixture()
{
  Root()->SetVisualParent(nullptr, nullptr);
  Scheme.reset();
  Sheet.reset();
}

} // namespace Keyquill::Test
