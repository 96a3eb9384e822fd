/*
 * Arranges an element's title parts and containers in rows and sizes the element around them.
 * BuildTitle lists the wanted items in a TTitleWriter; Arrange runs Pass over that list twice,
 * first to measure and then to place, and IsSubVisible hides whatever the list leaves out. Changes
 * in the children come back through SubMessage, SubBoundsChanged and SubVisibilityChanged and lead
 * to Arrange again. The tsArranging bit and FArrangeWanted keep this circle from recursing: a
 * request made during an arrangement is only noted. The text container reports its natural size
 * from AfterLayout, and an expand button decides which items a descendant lists.
 */
#include "Titled.h"

#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "document/Sounds.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"
#include "text/Paragraph.h"
#include "text/Portion.h"
#include "text/Rows.h"

#include <QFontMetrics>

#include <climits>

namespace Keyquill {

KQ_DEFINE_ELEMENT(TTitledTextContainer, TTextorElement)
KQ_DEFINE_ELEMENT(TCustomDescribedElement, TVisualElement)
KQ_DEFINE_ELEMENT(TCustomTitledElement, TCustomDescribedElement)
KQ_DEFINE_ELEMENT(TTitledElement, TCustomTitledElement)
KQ_DEFINE_ELEMENT(TTitledElementWithContent, TTitledElement)
KQ_DEFINE_CLASS(TCollapsedPaletteItem, TSchemePaletteItem)

namespace {

// The palette entries shared by all titled elements, filled once by RegisterTitledElements.
struct TTitledRegistry
{
  bool Done = false;
  TCollapsedPaletteItem* Collapsed = nullptr;
  TSchemePaletteItem* Description = nullptr;
};

TTitledRegistry& Registry()
{
  static TTitledRegistry registry;
  return registry;
}

// Through the undo manager when there is one, so that the change is one step of the history.
void SetButtonExpanded(TExpandButton* AButton, bool AExpanded)
{
  // An unchanged state posts nothing, which keeps empty steps out of the undo history.
  if (!AButton || AButton->Expanded == AExpanded) return;
  if (!AButton->Scheme) {
    AButton->SetExpanded(AExpanded);
    return;
  }
  (new TExpandButtonOperation(AButton, AExpanded))->Post();
}

// While held, the element counts as arranging; a bracket that finds it set leaves it set.
class TArrangingHold
{
public:
  // FOwn is settled from the bit before the body sets it. Of nested holds only the outermost one
  // finds the bit clear, so only its destructor clears it again.
  explicit TArrangingHold(uint8_t& AState)
      : FState(AState), FOwn(!(AState & TCustomTitledElement::tsArranging))
  {
    FState |= TCustomTitledElement::tsArranging;
  }
  ~TArrangingHold()
  {
    if (FOwn) FState &= ~TCustomTitledElement::tsArranging;
  }
  TArrangingHold(const TArrangingHold&) = delete;
  TArrangingHold& operator=(const TArrangingHold&) = delete;

private:
  uint8_t& FState;
  bool FOwn;
};

int Half(int AValue)
{
  // Truncated toward zero, as the row metrics want.
  return AValue / 2;
}

} // namespace

// --- title writer

TTitleItem& TTitleWriter::Add(uint8_t AKind)
{
  // The list grows by ten items at a time, and FCount, not the size of FItems, tells how many are
  // in use. Growing may move the items, so a reference from Add must not be kept past the next
  // Add.
  if (size_t(FCount) == FItems.size()) FItems.resize(FItems.size() + 10);
  TTitleItem& item = FItems[size_t(FCount++)];
  item = TTitleItem();
  item.Kind = AKind;
  return item;
}

void TTitleWriter::AddSpacing(int AWidth)
{
  Add(TTitleItem::tkSpacing).Value = AWidth;
}

void TTitleWriter::AddExpandButton(TExpandButton* AButton)
{
  TTitleItem& item = Add(TTitleItem::tkExpandButton);
  item.Element = AButton;
  // Alignment 1 centres the button in the head of its row; see RowMetrics and Pass.
  item.Alignment = 1;
}

void TTitleWriter::AddField(TVisualElement* AElement, uint8_t AAlignment)
{
  TTitleItem& item = Add(TTitleItem::tkField);
  item.Element = AElement;
  item.Alignment = AAlignment;
}

void TTitleWriter::AddContainer(TVisualElement* AContainer)
{
  TTitleItem& item = Add(TTitleItem::tkContainer);
  item.Element = AContainer;
  // A container closes its row, so it is the last item there and Pass can stretch it to the right
  // edge.
  item.EndsRow = true;
}

void TTitleWriter::EndRow()
{
  // With nothing added yet there is no row to end, and the call does nothing.
  if (FCount > 0) FItems[size_t(FCount - 1)].EndsRow = true;
}

bool TTitleWriter::Places(const TVisualElement* AElement) const
{
  for (int i = 0; i < FCount; ++i)
    if (FItems[size_t(i)].Element == AElement && FItems[size_t(i)].Kind != TTitleItem::tkSpacing) return true;
  return false;
}

// Two margins that meet overlap instead of adding up: 4 and 6 give 6. If either is negative they
// are summed, but never below zero: 6 and -2 give 4, 2 and -5 give 0.
int CombineMargins(int A, int B)
{
  if (A >= 0 && B >= 0) return qMax(A, B);
  return qMax(0, A + B);
}

// Asks for a layout only if the text has no rows yet and its layout is not locked; a text that
// already has rows is left alone.
void EnsureTextLaidOut(TTextorElement* AText)
{
  if (AText && AText->Sheet && !AText->IsDestroying() && !AText->Textor->FirstRow() &&
      AText->Textor->LayoutLock() == 0)
    AText->Textor->InvalidateAllLayout();
}

// Clears the read mark of the direct subknots only; deeper knots are not visited.
void MarkContentUnread(TKnot* AKnot)
{
  for (auto* k = static_cast<TKnot*>(AKnot->FirstSub); k; k = static_cast<TKnot*>(k->Next))
    k->SetRead(false);
}

// Invalidates the paragraph that holds an embedded element after its size or baseline has changed.
// A mere move is ignored, because the text's own layout moves its elements and would otherwise
// trigger itself. The portion must belong to this very text.
void RelayoutEmbeddedElement(TTextorElement* AText, TVisualElement* ASub, const QRect& AOldBounds,
                             int AOldBaseline)
{
  if (!AText || !ASub || AText->IsDestroying() || ASub->IsDestroying()) return;
  TElementPortion* portion = ASub->Portion();
  if (!portion || portion->Textor() != AText->Textor.get()) return;
  if (AOldBounds.size() == QSize(ASub->Width, ASub->Height) && AOldBaseline == ASub->Baseline) return;
  if (TParagraph* paragraph = portion->Paragraph()) paragraph->InvalidateLayout();
}

// --- text container

TTitledTextContainer::TTitledTextContainer(const TElementContext& AContext) : inherited(AContext)
{
  ValueOptions = voAnyText;
  TextOptions |= toElements;
}

TCustomTitledElement* TTitledTextContainer::TitledOwner() const
{
  return dynamic_cast<TCustomTitledElement*>(ParentElement());
}

void TTitledTextContainer::GetMargins(QMargins& ARect)
{
  if (Sheet && Sheet->Canvas)
    ARect = Sheet->Canvas->Theme().GetElements(steContainer).MarginsScaled;
  else
    inherited::GetMargins(ARect);
}

QMargins TTitledTextContainer::Padding()
{
  if (Sheet && Sheet->Canvas) return Sheet->Canvas->Theme().GetElements(steContainer).PaddingScaled;
  return inherited::Padding();
}

// Works out the natural size from the laid out rows and has the owner arrange itself only if that
// size changed. This ends the circle: the arrangement sets new bounds, a layout that follows finds
// the same natural size, and no further arrangement is asked for.
void TTitledTextContainer::AfterLayout()
{
  bool changed = false;
  if (Sheet && IsVisible() && !IsDestroying() && Textor->LayoutLock() == 0) {
    // Stored before the bounds change, so that the arrangement it causes reads the new size.
    const QMargins padding = Padding();
    int width = Textor->ContentWidth();
    // An empty text with toMinWidth stays wide enough to be seen: a content height of 18 gives a
    // width of at least 12, before padding.
    if ((TextOptions & toMinWidth) && Textor->IsEmpty()) width = qMax(width, Textor->ContentHeight() * 2 / 3);
    width = qMax(width + padding.left() + padding.right(), MinWidth());
    const int height = qMax(Textor->ContentHeight() + padding.top() + padding.bottom(), MinHeight());
    const TRow* last = Textor->LastRow();
    // Counted upward from the bottom edge: a bottom padding of 3 and a last row with descent 4
    // give 7. Without rows only the padding remains.
    StoredBaseOffset = padding.bottom() + (last ? last->Descent : 0);
    changed = width != NaturalWidth || height != NaturalHeight;
    NaturalWidth = width;
    NaturalHeight = height;
  }
  inherited::AfterLayout();
  // Asked again after the inherited call, which may have run other code in between.
  if (changed && !IsDestroying())
    if (TCustomTitledElement* owner = TitledOwner()) owner->Arrange();
}

void TTitledTextContainer::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  // The frame goes first, so that the text is drawn over it.
  if (PaintsFrame()) ACanvas->DrawThemeElement(steContainer, ClientRect());
  inherited::Paint(ACanvas, AFlags);
}

void TTitledTextContainer::SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline)
{
  inherited::SubBoundsChanged(ASub, AOldBounds, AOldBaseline);
  RelayoutEmbeddedElement(this, ASub, AOldBounds, AOldBaseline);
}

void TTitledTextContainer::VisibilityChanged()
{
  inherited::VisibilityChanged();
  // A hidden text measures nothing; shown again, it takes its size from the rows it has.
  if (IsVisible() && Sheet && !IsDestroying()) AfterLayout();
}

void TTitledTextContainer::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                        bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  // Attaching gives the text a sheet, without which EnsureTextLaidOut does nothing.
  if (AAttached) EnsureTextLaidOut(this);
}

void TTitledTextContainer::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  // The marks are cleared before the inherited loading goes through the knot, not after it.
  MarkContentUnread(AKnot);
  inherited::LoadFromFiler(AFiler, AKnot);
}

// --- described element

void TCustomDescribedElement::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  // The null test matters: without a description, a null ASub would otherwise match and get this
  // name.
  if (ASub && ASub == Description) {
    AName = QStringLiteral("Description");
    return;
  }
  inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TCustomDescribedElement::GetPaletteItems(TPaletteItemList& AList)
{
  inherited::GetPaletteItems(AList);
  // The entry is shared by all described elements, so it is added only if the list does not have
  // it yet.
  if (Description)
    if (TSchemePaletteItem* item = DescriptionPaletteItem(); item && !AList.contains(item))
      AList.append(item);
}

bool TCustomDescribedElement::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  if (AItem && AItem == DescriptionPaletteItem() && Description) {
    Description->FocusSelf();
    return true;
  }
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam);
}

// Puts the description just outside the right edge, keeping its own size: an element 200 wide and
// a left margin of 8 place it at 208. A negative top margin counts as 0. It depends on Width, so
// it must run again whenever the element's bounds change.
void TCustomDescribedElement::PlaceDescription()
{
  TVisualElement* d = Description;
  if (!d || IsDestroying()) return;
  QMargins m;
  d->GetMargins(m);
  d->SetBounds(Width + m.left(), qMax(0, m.top()), d->Width, d->Height, d->Baseline);
}

void TCustomDescribedElement::PositionChanged()
{
  inherited::PositionChanged();
  PlaceDescription();
}

void TCustomDescribedElement::VisibilityChanged()
{
  inherited::VisibilityChanged();
  PlaceDescription();
}

void TCustomDescribedElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                           bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  if (AAttached) PlaceDescription();
}

// --- titled element: arrangement

TCustomTitledElement::~TCustomTitledElement()
{
  // A text part frees its embedded elements through its portions, so it goes whole before the
  // node's clearing would take its subs apart under the portions' feet.
  for (TElement* sub = static_cast<TElement*>(LastSub); sub;) {
    // Taken before the delete, after which sub can no longer be read.
    TElement* previous = static_cast<TElement*>(sub->Prev);
    if (sub->InheritsFrom(TTextorElement::StaticClass())) delete sub;
    sub = previous;
  }
}

struct TCustomTitledElement::TItemMetrics
{
  // The occupied size and the effective margins.
  int Width = 0;
  int Height = 0;
  int Head = 0;
  QMargins Margins;
};

// Describes one row. End is the index of its last item, inclusive. Head is the height of the
// tallest item head, within which centred items are placed. The margins are what the row as a
// whole needs above and below, and they may be negative.
struct TCustomTitledElement::TRowMetrics
{
  int End = 0;
  int Height = 0;
  int Head = 0;
  int TopMargin = 0;
  int BottomMargin = 0;
};

// Stores the raw size and the signed margins in the item; Metrics turns them into effective
// values. The element pointer is used unchecked for every kind but spacing.
void TCustomTitledElement::Measure(PTitleItem AItem, bool AArranging)
{
  TVisualElement* e = AItem->Element;
  AItem->Margins = QMargins();
  AItem->HeadHeight = 0;
  switch (AItem->Kind) {
  case TTitleItem::tkSpacing:
    AItem->Width = AItem->Value;
    AItem->Height = 0;
    return;
  case TTitleItem::tkExpandButton:
    AItem->Width = e->Width;
    // The button takes at least one line of the stfStone font in height, so a row that holds
    // nothing else is still as tall as a line.
    AItem->Height = qMax(e->Height, Sheet && Sheet->Canvas ? Sheet->Canvas->LineHeight(stfStone) : 0);
    e->GetMargins(AItem->Margins);
    return;
  default:
    break;
  }
  QSize size(e->Width, e->Height);
  // While arranging, a container is asked for its natural size. Its present bounds were stretched
  // by an earlier Pass, and measuring them would keep it from ever shrinking.
  if (AItem->Kind == TTitleItem::tkContainer && AArranging)
    if (auto* container = dynamic_cast<ITitledElementContainer*>(e)) size = container->NaturalSize();
  AItem->Width = size.width();
  AItem->Height = size.height();
  e->GetMargins(AItem->Margins);
  // Stays 0 if the element does not answer, and Metrics then takes the full height as the head.
  int32_t head = 0;
  e->Message(TTextorElement::emHeadHeight, reinterpret_cast<intptr_t>(&head), 0);
  AItem->HeadHeight = head;
}

TCustomTitledElement::TItemMetrics TCustomTitledElement::Metrics(PTitleItem AItem, bool AArranging)
{
  // Measured values stay in the item, so the placing Pass works with the sizes of the measuring
  // one even though bounds have changed meanwhile. A width of 0 counts as not measured and is read
  // again.
  if (AItem->Width == 0) Measure(AItem, AArranging);
  TItemMetrics m;
  m.Width = AItem->Width;
  m.Height = AItem->Height;
  m.Head = AItem->HeadHeight ? AItem->HeadHeight : AItem->Height;
  m.Margins = AItem->Margins;
  // A negative margin lets the item reach into its neighbour by that much.
  if (m.Margins.left() < 0) {
    // The sign is turned first and the size reduced by the result: a width of 50 with a left
    // margin of -4 becomes a width of 46 with a margin of 4. Pass later shifts the element back by
    // the raw margin.
    m.Margins.setLeft(-m.Margins.left());
    m.Width -= m.Margins.left();
  }
  if (m.Margins.right() < 0) {
    m.Margins.setRight(-m.Margins.right());
    m.Width -= m.Margins.right();
  }
  if (m.Margins.top() < 0) {
    m.Margins.setTop(-m.Margins.top());
    m.Height -= m.Margins.top();
    m.Head -= m.Margins.top();
  }
  if (m.Margins.bottom() < 0) {
    m.Margins.setBottom(-m.Margins.bottom());
    m.Height -= m.Margins.bottom();
    m.Head -= m.Margins.bottom();
  }
  return m;
}

// Finds the end of the row that starts at AStart and combines its items. It takes two loops, since
// the margins depend on the row's final Height and Head. AStart must be a valid index.
TCustomTitledElement::TRowMetrics TCustomTitledElement::RowMetrics(TTitleWriter& AWriter, int AStart,
                                                                   bool AArranging)
{
  TRowMetrics r;
  r.End = AStart;
  // The last item of the list ends its row even without EndsRow.
  while (r.End < AWriter.Count() - 1 && !AWriter.GetItems(r.End)->EndsRow)
    ++r.End;
  for (int i = AStart; i <= r.End; ++i) {
    const TItemMetrics m = Metrics(AWriter.GetItems(i), AArranging);
    r.Height = qMax(r.Height, m.Height);
    r.Head = qMax(r.Head, m.Head);
  }
  // Starting from the lowest value lets negative margins survive the maximum; the row has at least
  // one item, which replaces it.
  r.TopMargin = INT_MIN;
  r.BottomMargin = INT_MIN;
  for (int i = AStart; i <= r.End; ++i) {
    PTitleItem item = AWriter.GetItems(i);
    const TItemMetrics m = Metrics(item, AArranging);
    int offset = 0;
    if (r.Head > m.Height) {
      const bool centred = item->Kind == TTitleItem::tkSpacing ||
                           ((item->Kind == TTitleItem::tkExpandButton || item->Kind == TTitleItem::tkField) &&
                            item->Alignment == 1);
      if (centred) offset = Half(r.Head - m.Height);
    }
    // A centred item has free space around it that counts towards its margins. With a head and row
    // height of 30, an item 20 high is offset by 5: a top margin of 8 then needs only 3 above the
    // row, and a bottom margin of 2 gives 5 + 20 + 2 - 30 = -3.
    r.TopMargin = qMax(r.TopMargin, m.Margins.top() - offset);
    r.BottomMargin = qMax(r.BottomMargin, offset + m.Height + m.Margins.bottom() - r.Height);
  }
  return r;
}

// Walks the rows from top to bottom and returns the size they need, padding included. With ABounds
// null it only measures; otherwise it also sets the bounds of each item's element. The running
// height in size doubles as the top of the current row.
QSize TCustomTitledElement::Pass(TTitleWriter& AWriter, const QMargins& APadding, const QSize* ABounds,
                                 int AExtra)
{
  QSize size(0, 0);
  // The padding acts as the margin of a row above the first, so the two overlap: a padding of 6
  // and a margin of 4 leave 6.
  int previousBottom = APadding.top();
  for (int start = 0; start < AWriter.Count();) {
    const TRowMetrics row = RowMetrics(AWriter, start, true);
    size.rheight() += CombineMargins(previousBottom, row.TopMargin);
    int x = 0;
    int previousRight = APadding.left();
    for (int i = start; i <= row.End; ++i) {
      PTitleItem item = AWriter.GetItems(i);
      const TItemMetrics m = Metrics(item, true);
      x += CombineMargins(previousRight, m.Margins.left());
      if (ABounds && item->Element) {
        TVisualElement* e = item->Element;
        // The raw margins are needed here, as Metrics has already made them positive. With x at 6
        // and a left margin of -4 the element starts at 2, over its neighbour's space.
        const int left = x - (item->Margins.left() < 0 ? -item->Margins.left() : 0);
        int top = size.height() - (item->Margins.top() < 0 ? -item->Margins.top() : 0);
        if (item->Kind == TTitleItem::tkContainer) {
          // A container reaches to the right edge whatever its natural width: in bounds 200 wide,
          // with a left of 6, a right margin of 4 and a right padding of 6, it becomes 188 wide.
          const int width = ABounds->width() - CombineMargins(item->Margins.right(), APadding.right()) - left;
          int height = item->Height;
          // The spare height goes to the content container alone. Adding it to size as well pushes
          // the following rows down. If no such container is placed, the space stays empty below
          // the last row.
          if (e == ContentContainer()) {
            height += AExtra;
            size.rheight() += AExtra;
          }
          auto* container = dynamic_cast<ITitledElementContainer*>(e);
          e->SetBounds(left, top, qMax(0, width), height, container ? container->BaseOffset() : e->Baseline);
        } else {
          // The same centring as in RowMetrics; an item taller than the head stays at the top of
          // the row.
          if (item->Alignment == 1) top += qMax(0, Half(row.Head - m.Height));
          e->SetBounds(left, top, e->Width, e->Height, e->Baseline);
        }
      }
      x += m.Width;
      previousRight = m.Margins.right();
    }
    x += CombineMargins(previousRight, APadding.right());
    size.setWidth(qMax(size.width(), x));
    size.rheight() += row.Height;
    previousBottom = row.BottomMargin;
    start = row.End + 1;
  }
  size.rheight() += CombineMargins(previousBottom, APadding.bottom());
  return size;
}

// Lists the items, shows or hides the children, measures, places, and last sets the element's own
// bounds. A hidden element is skipped, since VisibilityChanged arranges it once it is shown.
void TCustomTitledElement::Arrange()
{
  if (IsArranging()) {
    FArrangeWanted = true;
    return;
  }
  if (!Sheet || !Sheet->Canvas || IsDestroying() || !IsVisible()) return;
  TSheetUpdate update(Sheet);
  TTitleWriter writer;
  BuildTitle(writer);
  QSize final;
  QMargins padding;
  {
    TArrangingHold hold(TitledState);
    // A child that is not placed is hidden, so a collapsed frame hides its content.
    UpdateChildrenVisible();
    padding = Padding();
    const QSize needed = Pass(writer, padding, nullptr, 0);
    const QSize minimum = MinimumSize();
    // If the rows need 40 and the minimum height is 60, the second Pass hands out the remaining
    // 20.
    const int extra = needed.height() < minimum.height() ? minimum.height() - needed.height() : 0;
    final = QSize(qMax(minimum.width(), needed.width()), qMax(minimum.height(), needed.height()));
    Pass(writer, padding, &final, extra);
  }
  // Requests noted during the passes came from changes this arrangement made itself, so they are
  // dropped. It must happen after the placing Pass, which causes them.
  FArrangeWanted = false;
  // The baseline is counted from the bottom edge and is at least the padding plus the descent of
  // the value font. The last visible child can raise it: with a padding of 6 and a descent of 4 it
  // starts at 10, and a child baseline of 7 with a bottom margin of 3 makes it 13.
  int base = padding.bottom() + QFontMetrics(Sheet->Canvas->Font(stfValue)).descent();
  for (TVisualElement* child = LastVisual; child; child = child->PrevVisual)
    if (child->IsVisible()) {
      QMargins m;
      child->GetMargins(m);
      base = qMax(base, child->Baseline + CombineMargins(padding.bottom(), m.bottom()));
      break;
    }
  SetBounds(Left, Top, final.width(), final.height(), base);
}

// Updates the buttons that show AShown. If no button does, or AShown is null, all expand buttons
// among the children are updated, because the change may concern any of them.
void TCustomTitledElement::RefreshExpandButtons(TVisualElement* AShown)
{
  bool any = false;
  if (AShown)
    for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
      if (auto* button = dynamic_cast<TExpandButton*>(child); button && button->Containers.contains(AShown)) {
        any = true;
        break;
      }
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    if (auto* button = dynamic_cast<TExpandButton*>(child))
      if (!any || button->Containers.contains(AShown)) {
        button->Evaluate();
        button->UpdateSize();
        button->Invalidate();
      }
}

// --- titled element: virtual operations

void TCustomTitledElement::BuildTitle(TTitleWriter&) {}

void TCustomTitledElement::ExpandStateChanged(TExpandButton*)
{
  Arrange();
}

TVisualElement* TCustomTitledElement::ContentContainer()
{
  return nullptr;
}

QSize TCustomTitledElement::MinimumSize()
{
  return {0, 0};
}

void TCustomTitledElement::PaintBackground(TCustomSheetCanvas*, const QRect&) {}

QMargins TCustomTitledElement::Padding()
{
  return {};
}

// Visibility follows from BuildTitle: a child is visible exactly when the title places it.
// BuildTitle is run anew on each question, so it must be cheap and change nothing. During
// destruction it is not run at all.
bool TCustomTitledElement::IsSubVisible(TVisualElement* ASub)
{
  if (IsDestroying()) return true;
  TTitleWriter writer;
  BuildTitle(writer);
  return writer.Places(ASub);
}

// Reacts to the messages that affect the arrangement or the buttons, then passes every message on,
// so the owners above still receive it.
bool TCustomTitledElement::SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  if (!IsDestroying()) switch (AMsg) {
    case emHasValueChanged:
    case TTextorElement::emHeadHeightChanged:
      Arrange();
      break;
    case TExpandButton::emExpandStateChanged:
      if (auto* button = dynamic_cast<TExpandButton*>(ASub)) ExpandStateChanged(button);
      break;
    case emEmptyChanged:
      RefreshExpandButtons(dynamic_cast<TVisualElement*>(ASub));
      break;
    default:
      break;
    }
  return inherited::SubMessage(ASub, AMsg, AParam1, AParam2);
}

void TCustomTitledElement::SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline)
{
  inherited::SubBoundsChanged(ASub, AOldBounds, AOldBaseline);
  // A hidden child takes no room, so its bounds do not matter.
  if (IsDestroying() || !ASub->IsVisible()) return;
  bool again = AOldBounds.size() != QSize(ASub->Width, ASub->Height);
  // A changed baseline alone matters only for the last visible child, the one from which Arrange
  // takes its own baseline.
  if (!again && AOldBaseline != ASub->Baseline) {
    TVisualElement* last = LastVisual;
    while (last && !last->IsVisible())
      last = last->PrevVisual;
    again = last == ASub;
  }
  if (again) Arrange();
}

void TCustomTitledElement::SubVisibilityChanged(TVisualElement* ASub)
{
  inherited::SubVisibilityChanged(ASub);
  if (!IsDestroying()) Arrange();
}

void TCustomTitledElement::VisibilityChanged()
{
  inherited::VisibilityChanged();
  if (IsVisible() && !IsDestroying()) Arrange();
}

void TCustomTitledElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                        bool AHeightChanged)
{
  {
    // The children's own layouts do not arrange this element one by one.
    TArrangingHold hold(TitledState);
    inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  }
  // Within an outer hold the request stays noted in FArrangeWanted, and whoever opened that hold
  // deals with it.
  if (IsArranging()) return;
  const bool wanted = FArrangeWanted;
  FArrangeWanted = false;
  // A changed view size matters only to kinds with tkViewSizeArrange; the others depend on their
  // content and style alone.
  if (AAttached || AStyleChanged || wanted ||
      ((TitledKind & tkViewSizeArrange) && (AWidthChanged || AHeightChanged)))
    Arrange();
  if (AAttached && Sheet) RefreshExpandButtons(nullptr);
}

void TCustomTitledElement::UpdateChildrenVisible()
{
  if (!Sheet) {
    inherited::UpdateChildrenVisible();
    return;
  }
  // Must be read before the hold below sets the bit. It is false when Arrange itself makes the
  // call, which keeps the two from calling each other without end.
  const bool outermost = !IsArranging();
  TSheetUpdate update(Sheet);
  {
    TArrangingHold hold(TitledState);
    inherited::UpdateChildrenVisible();
  }
  // What the children asked for meanwhile, once.
  if (outermost && FArrangeWanted) {
    FArrangeWanted = false;
    Arrange();
  }
}

// Opens each collapsed button that shows ASub. With a scheme this is an undoable step like a
// click, but without the sound.
void TCustomTitledElement::RevealSub(TVisualElement* ASub)
{
  inherited::RevealSub(ASub);
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    if (auto* button = dynamic_cast<TExpandButton*>(child))
      if (!button->Expanded && button->Containers.contains(ASub)) SetButtonExpanded(button, true);
}

// Takes off the larger of padding and margin on each side: 300 with paddings of 6 and margins of 8
// and 4 leaves 300 - 8 - 6 = 286. INT_MAX means unlimited and stays as it is.
void TCustomTitledElement::GetAvailableSize(TVisualElement* ASub, QSize& ASize)
{
  inherited::GetAvailableSize(ASub, ASize);
  if (!ASub) return;
  const QMargins p = Padding();
  QMargins m;
  ASub->GetMargins(m);
  if (ASize.width() != INT_MAX)
    ASize.setWidth(qMax(0, ASize.width() - qMax(p.left(), m.left()) - qMax(p.right(), m.right())));
  if (ASize.height() != INT_MAX)
    ASize.setHeight(qMax(0, ASize.height() - qMax(p.top(), m.top()) - qMax(p.bottom(), m.bottom())));
}

void TCustomTitledElement::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  PaintBackground(ACanvas, ClientRect());
}

// --- titled element with an expand button

TTitledElement::TTitledElement(const TElementContext& AContext) : inherited(AContext)
{
  IncludeVisualOptions(voDisablable);
}

TSheetThemeElement TTitledElement::ThemeElement()
{
  return steElement;
}

void TTitledElement::SetExpandedByUser(bool AExpanded)
{
  SetButtonExpanded(ExpandButton, AExpanded);
}

void TTitledElement::BuildTitle(TTitleWriter& AWriter)
{
  inherited::BuildTitle(AWriter);
  if (ExpandButton) AWriter.AddExpandButton(ExpandButton);
}

void TTitledElement::ExpandStateChanged(TExpandButton* AButton)
{
  // The inherited call arranges the element first, so the palette is refreshed from the finished
  // state.
  inherited::ExpandStateChanged(AButton);
  // The palette's "Collapsed" follows.
  if (AButton && AButton == ExpandButton && Sheet) Sheet->StateChanged(this);
}

// The theme's zones replace the inherited minimum. The user's size counts only while expanded, so
// a collapsed element can shrink: with zones of 5 and 5 and a user width of 200, the minimum width
// is 200 open and 10 collapsed.
QSize TTitledElement::MinimumSize()
{
  QSize size = inherited::MinimumSize();
  if (Sheet && Sheet->Canvas) {
    const QMargins zones = Sheet->Canvas->Theme().GetElements(ThemeElement()).Zones;
    size = QSize(zones.left() + zones.right(), zones.top() + zones.bottom());
  }
  if (IsExpanded()) size = size.expandedTo(QSize(UserWidth, UserHeight));
  return size;
}

void TTitledElement::PaintBackground(TCustomSheetCanvas* ACanvas, const QRect& ARect)
{
  ACanvas->DrawThemeElement(ThemeElement(), ARect);
}

QMargins TTitledElement::Padding()
{
  if (Sheet && Sheet->Canvas) return Sheet->Canvas->Theme().GetElements(ThemeElement()).PaddingScaled;
  return {};
}

void TTitledElement::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  if (ASub && ASub == ExpandButton) {
    AName = QStringLiteral("Expanded");
    return;
  }
  inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TTitledElement::GetPaletteItems(TPaletteItemList& AList)
{
  inherited::GetPaletteItems(AList);
  if (ExpandButton)
    if (TCollapsedPaletteItem* item = CollapsedPaletteItem(); item && !AList.contains(item))
      AList.append(item);
}

void TTitledElement::GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState)
{
  if (AItem && AItem == CollapsedPaletteItem()) {
    AState.Checked = !IsExpanded();
    return;
  }
  inherited::GetPaletteItemState(AItem, AState);
}

bool TTitledElement::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  if (AItem && AItem == CollapsedPaletteItem() && ExpandButton) {
    // The entry is called "Collapsed", so its checked state is the opposite of expanded, here as
    // in GetPaletteItemState.
    SetExpandedByUser(!AParam);
    return true;
  }
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam);
}

// Activates the first focusable element found in the children, in visual order. Expand buttons are
// passed over, so that activating the element leads to its content and not to the button.
void TTitledElement::Activate()
{
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual) {
    if (child->InheritsFrom(TExpandButton::StaticClass())) continue;
    TVisualElement* found = nullptr;
    if (child->FindFocusable(true, true, true, false, found)) {
      found->Activate();
      return;
    }
  }
  inherited::Activate();
}

// --- titled element with content

const TElementClass* TTitledElementWithContent::ContainerClass()
{
  return TTitledTextContainer::StaticClass();
}

// The container is made here rather than in a constructor, where a descendant's override of
// ContainerClass would not yet be reached.
void TTitledElementWithContent::AfterConstruction()
{
  inherited::AfterConstruction();
  Container = static_cast<TVisualElement*>(
      TVisualElement::CreatePart(ContainerClass(), this, nullptr, this, nullptr));
}

void TTitledElementWithContent::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  if (ASub && ASub == Container) {
    AName = QStringLiteral("Content");
    return;
  }
  inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TTitledElementWithContent::Activate()
{
  TVisualElement* found = nullptr;
  // Only a container that takes the focus itself is preferred. If the search ends at something
  // inside it, the inherited method goes through the children in order.
  if (Container && Container->FindFocusable(true, true, true, false, found) && found == Container) {
    Container->Activate();
    return;
  }
  inherited::Activate();
}

// --- palette entries

void TCollapsedPaletteItem::GetSound(bool AParam, QString& AName)
{
  // AParam is the new checked state, so true means the element is being collapsed.
  AName = AParam ? Sounds::Collapse : Sounds::Expand;
}

// Creates the two palette entries on the first call and does nothing afterwards. The accessors
// below call it themselves, so no order of start-up has to be kept.
void RegisterTitledElements()
{
  TTitledRegistry& r = Registry();
  if (r.Done) return;
  r.Done = true;
  // The index of the first image of the resource: the collapsed entry uses it, the description
  // entry the one after it.
  const int large = SchemeLargeImages().AddResource(QStringLiteral("diTitledLargeImages"));
  r.Description = new TSchemePaletteItem(
      PaletteGroupActions(), 30, sid::PaletteDescription, sid::PaletteDescriptionHint, large + 1,
      TPaletteItem::pfLarge | TPaletteItem::pfReadOnlyDisabled | TPaletteItem::pfSingleSelection);
  r.Description->Letter = QStringLiteral("M");
  r.Collapsed =
      new TCollapsedPaletteItem(PaletteGroupState(), 20, sid::PaletteCollapsed, sid::PaletteCollapsedHint,
                                large, TPaletteItem::pfLarge | TPaletteItem::pfToggle);
  r.Collapsed->Letter = QStringLiteral("E");
}

TCollapsedPaletteItem* CollapsedPaletteItem()
{
  RegisterTitledElements();
  return Registry().Collapsed;
}

TSchemePaletteItem* DescriptionPaletteItem()
{
  RegisterTitledElements();
  return Registry().Description;
}

} // namespace Keyquill
