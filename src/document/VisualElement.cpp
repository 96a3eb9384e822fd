/*
 * Gives elements their visual side: a chain of visual children, bounds relative to the visual
 * parent, and cached bits for visible, effectively disabled and in selection. Those bits flow
 * downwards: an update recomputes a bit through a virtual method, and if it differs stores it and
 * runs a hook that updates the children. Painting and hit testing also go down the tree, with an
 * index of child bounds once the children are many, while repaint requests climb it, clipped on
 * the way, until the root passes them to the sheet. A visual subtree shares one sheet pointer,
 * which SetSheet replaces throughout before it runs the layout. Work that depends on the old
 * parent or sheet must therefore happen before the links are changed.
 */
#include "VisualElement.h"

#include "Element_Unaccepted.h"
#include "MessagesSignElement.h"
#include "Palette.h"
#include "PanelElement.h"
#include "Scheme.h"
#include "SchemeOperation.h"
#include "Sheet.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace Keyquill {

KQ_DEFINE_CLASS(TFindData, TObject)
KQ_DEFINE_ELEMENT(TVisualElement, TElement)

namespace {

// Undoes a canvas offset on every exit.
class TCanvasOffset
{
public:
  TCanvasOffset(TCustomSheetCanvas* ACanvas, int ADX, int ADY) : FCanvas(ACanvas), FDX(ADX), FDY(ADY)
  {
    FCanvas->Offset(FDX, FDY);
  }
  ~TCanvasOffset() { FCanvas->Offset(-FDX, -FDY); }

private:
  // Borrowed; it must outlive this object, because the destructor calls it once more.
  TCustomSheetCanvas* FCanvas;
  int FDX;
  int FDY;
};

// Below this many children a walk of the chain costs less than keeping an index.
constexpr int IndexedChildren = 32;

} // namespace

// --- TFindData ---

bool TFindData::Matches(const QString& AText) const
{
  // The whole text has to be equal, not a part of it: without MatchCase "Total" matches "total"
  // but not "Totals".
  return AText.compare(Text, MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

QString TFindData::NotFoundText() const
{
  return FormatStr(sid::CouldNotFind, {Text});
}

void TFindData::NotFound()
{
  // The handler is optional; without one a failed search ends silently.
  if (OnShowInformation) OnShowInformation(NotFoundText());
}

// --- construction and destruction ---

TVisualElement::TVisualElement(const TElementContext& AContext) : TElement(AContext)
{
  // The plain assignment also clears the other bits, so the updates below start from visible,
  // enabled and not in selection, and call a hook only where the computed value differs from that.
  VisualState = vsVisible;
  Baseline = 3;
  UpdateEffectivelyDisabled();
  UpdateInSelection();
  UpdateVisible();
}

void TVisualElement::AfterConstruction()
{
  inherited::AfterConstruction();
  // The class's own computations exist only now.
  UpdateEffectivelyDisabled();
  UpdateInSelection();
  UpdateVisible();
}

void TVisualElement::BeforeDestruction()
{
  inherited::BeforeDestruction();
  // Done here rather than in the destructor because the object is still complete: the virtual
  // hooks that SetVisualParent runs can still reach the overrides of derived classes.
  if (VisualParent) SetVisualParent(nullptr, nullptr);
  // Children are detached, not deleted. Each call takes the last child out of the chain, which
  // moves LastVisual on until it is null.
  while (LastVisual)
    LastVisual->SetVisualParent(nullptr, nullptr);
  if (TMessagesSignElement* sign = MessagesSign) {
    // Cleared before the delete, so that anything the sign's destruction sets off finds no sign
    // here instead of one that is half gone.
    MessagesSign = nullptr;
    delete sign;
  }
}

TVisualElement::~TVisualElement()
{
  // Normally done before destruction began; kept for objects freed half-constructed.
  if (VisualParent) VisualParent->UnlinkVisual(this);
  while (LastVisual) {
    TVisualElement* child = LastVisual;
    // Plain unlinking, without RemoveVisualChild or the change hooks, since the derived parts of
    // this object no longer exist at this point.
    UnlinkVisual(child);
    child->VisualParent = nullptr;
  }
  delete MessagesSign;
}

// The part gets two places: AParent and ABefore in the element tree, AVisualParent and
// AVisualBefore in the visual chain. A part that is not a visual element gets just the first. If
// the visual placing throws, the part is deleted before the exception goes on, so the caller has
// nothing to free.
TElement* TVisualElement::CreatePart(const TElementClass* AClass, TElement* AParent, TElement* ABefore,
                                     TVisualElement* AVisualParent, TVisualElement* AVisualBefore)
{
  TElement* part = TElement::CreatePart(AClass, AParent, ABefore);
  if (auto* visual = dynamic_cast<TVisualElement*>(part)) {
    try {
      visual->SetVisualParent(AVisualParent, AVisualBefore);
    } catch (...) {
      delete part;
      throw;
    }
  }
  return part;
}

// --- overrides of the element ---

bool TVisualElement::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // Set before the parent or the inherited handler sees the message, so that updates and repaint
  // requests made by them already find the element being destroyed and return early.
  if (AMsg == emDestroying) State |= esDestroying;
  // The visual parent is asked first; if it returns true, the element's own handling is skipped.
  if (VisualParent && VisualParent->VisualSubMessage(this, AMsg, AParam1, AParam2)) return true;
  return inherited::Message(AMsg, AParam1, AParam2);
}

bool TVisualElement::IsActive()
{
  // Uses the effective state, so an enabled element inside a disabled container is not active
  // either.
  return !IsEffectivelyDisabled();
}

void TVisualElement::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  if (ASub->InheritsFrom(TMessagesSignElement::StaticClass())) {
    AName = QStringLiteral("MessagesSign");
    return;
  }
  inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TVisualElement::HasValueChanged()
{
  inherited::HasValueChanged();
  UpdateMessagesSign();
  // With this option ComputeVisible depends on esHasValue, which may just have changed.
  if (VisualOptions & voShowWhenNeeded) UpdateVisible();
}

void TVisualElement::ErrorStateChanged()
{
  inherited::ErrorStateChanged();
  UpdateMessagesSign();
  if (VisualOptions & voShowWhenNeeded) UpdateVisible();
}

void TVisualElement::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  // A missing entry reads as false, matching SaveToFiler, which writes it only for disabled
  // elements. SetDisabled is used instead of ToggleDisabled so that loading posts no operation.
  if (VisualOptions & voDisablable) SetDisabled(AKnot->ReadBool(QStringLiteral("Disabled"), false));
  if ((VisualOptions & voPositioned) && !(AFiler->Options & TSchemeFiler::foNoLayout)) {
    int left = AKnot->ReadInteger(QStringLiteral("Left"), 0);
    int top = AKnot->ReadInteger(QStringLiteral("Top"), 0);
    // Only the position is stored; size and baseline are passed on unchanged.
    SetBounds(left, top, Width, Height, Baseline);
  }
}

void TVisualElement::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  // Writes the element's own bit, not the effective one: an element disabled merely through its
  // parent must not come back disabled by itself.
  if (IsDisabled()) AKnot->WriteString(QStringLiteral("Disabled"), QStringLiteral("1"));
  if ((VisualOptions & voPositioned) && !(AFiler->Options & TSchemeFiler::foNoLayout)) {
    AKnot->WriteInteger(QStringLiteral("Left"), Left);
    AKnot->WriteInteger(QStringLiteral("Top"), Top);
  }
}

// --- virtual operations ---

void TVisualElement::BoundsChanged(const QRect&, int) {}

bool TVisualElement::IsSubVisible(TVisualElement*)
{
  // Containers that show only some of their children can override this; ComputeVisible and
  // MakeVisible both rely on the answer.
  return true;
}

bool TVisualElement::ComputeEffectivelyDisabled()
{
  // Reads the parent's cached bit instead of walking to the root, so a parent has to store its new
  // value before its children are updated. UpdateEffectivelyDisabled keeps that order.
  return IsDisabled() || (VisualParent && VisualParent->IsEffectivelyDisabled());
}

bool TVisualElement::ComputeInSelection()
{
  return (VisualState & vsSelected) || (VisualParent && VisualParent->IsInSelection());
}

bool TVisualElement::ComputeVisible()
{
  bool visible = !VisualParent || (VisualParent->IsVisible() && VisualParent->IsSubVisible(this));
  // The option can only hide an element that its parent would show. An unchecked element stays
  // hidden; a checked one shows while it has a value or the focus. For example, checked, empty and
  // unfocused gives hidden, and focusing it gives visible, which is why FocusChanged updates the
  // bit.
  if (visible && (VisualOptions & voShowWhenNeeded))
    visible = (Options & eoChecked) && ((State & esHasValue) || (VisualState & vsFocusing) || IsFocused());
  return visible;
}

void TVisualElement::CaptureChanged() {}

void TVisualElement::SubBoundsChanged(TVisualElement*, const QRect&, int) {}

void TVisualElement::SubDisabledChanged(TVisualElement*) {}

void TVisualElement::SubVisibilityChanged(TVisualElement*) {}

void TVisualElement::SubContentChanged(TVisualElement*)
{
  // While the lock bit is set, any number of changes leave just one pending mark and the sheet is
  // not told.
  if (VisualState & vsChangeLocked) {
    VisualState |= vsChangePending;
    return;
  }
  if ((VisualOptions & voStructureTracked) && Sheet) Sheet->StructureChanged(this);
}

void TVisualElement::DisabledChanged()
{
  UpdateEffectivelyDisabled();
}

bool TVisualElement::ExecutePaletteItem(TVisualElement*, TPaletteItem* AItem, bool AParam)
{
  if (AItem == DisablePaletteItem() && (VisualOptions & voDisablable)) {
    // An unchanged value is still reported as handled, but starts no toggle, so no operation is
    // posted for it.
    if (AParam != IsDisabled()) ToggleDisabled(AParam);
    return true;
  }
  return false;
}

void TVisualElement::GetPaletteItems(TPaletteItemList& AList)
{
  if (VisualOptions & voDisablable) AList.append(DisablePaletteItem());
  TElementClassList accepted;
  AcceptedClasses(accepted);
  // Depth first: an entry is taken for its class or for any sub-entry taken.
  auto visit = [&](auto&& self, TNode* ANode) -> bool {
    // Sub-entries are visited before the entry itself, so in the list they come ahead of the entry
    // that contains them. The lambda receives itself as its first argument because it cannot name
    // itself.
    bool taken = false;
    for (TNode* sub = ANode->FirstSub; sub; sub = sub->Next)
      if (self(self, sub)) taken = true;
    auto* item = dynamic_cast<TPaletteItem*>(ANode);
    // A node that is no palette item reports false even if something below it was taken: the
    // entries below are already in the list, but nodes above are not taken on their account.
    if (!item) return false;
    if (auto* elementItem = dynamic_cast<TElementPaletteItem*>(item))
      if (elementItem->ElementClass && accepted.contains(elementItem->ElementClass)) taken = true;
    // The check for duplicates matters because the list may already hold the item, such as the
    // disable item added at the start.
    if (taken && !AList.contains(item)) AList.append(item);
    return taken;
  };
  for (TNode* group = Palette().FirstSub; group; group = group->Next)
    visit(visit, group);
}

void TVisualElement::GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState)
{
  // For other items the state is left as the caller filled it.
  if (AItem == DisablePaletteItem()) AState.Checked = IsDisabled();
}

bool TVisualElement::ContainsPoint(const QPoint& APoint)
{
  // The point is in the element's own coordinates. Hit margins are taken off the client rectangle,
  // so margins of 2 on all sides leave a ring two pixels wide that does not count as a hit.
  QMargins margins;
  GetHitMargins(margins);
  return ClientRect().marginsRemoved(margins).contains(APoint);
}

bool TVisualElement::Paste()
{
  return false;
}

void TVisualElement::ExternalEditingChanged() {}

void TVisualElement::FocusChanged()
{
  if (VisualOptions & voShowWhenNeeded) UpdateVisible();
}

void TVisualElement::BeforeFocusChange()
{
  if (VisualState & vsFocusRefresh) RefreshFocusState();
}

void TVisualElement::GetFocusFrame(int& AStyle, QRect& ARect)
{
  AStyle = ffNone;
  ARect = QRect();
}

bool TVisualElement::HasSelection()
{
  return false;
}

void TVisualElement::GetFieldMargins(QMargins& ARect)
{
  // Without a sheet or a canvas the margins are zero, so the call is valid for a detached element.
  ARect = Sheet && Sheet->Canvas ? Sheet->Canvas->FieldMargins() : QMargins();
}

void TVisualElement::GetHitMargins(QMargins& ARect)
{
  ARect = QMargins();
}

void TVisualElement::GetMargins(QMargins& ARect)
{
  ARect = QMargins();
}

void TVisualElement::GetPaintRect(QRect& ARect)
{
  ARect = ClientRect();
}

TVisualElement* TVisualElement::NextVisualChild(TVisualElement* APrev, bool, bool AForward)
{
  // A null APrev starts the walk, at the first child going forward or at the last going back. The
  // chain order serves both directions of AHorizontal here; a layout with rows and columns needs
  // an override.
  if (APrev) return AForward ? APrev->NextVisual : APrev->PrevVisual;
  return AForward ? FirstVisual : LastVisual;
}

TVisualElement* TVisualElement::NavigationParent()
{
  // Ends the climb in FindNeighbour below the sheet root, so by default a search does not pass
  // from one child of the root to the next.
  if (VisualParent && VisualParent->IsSheetRoot()) return nullptr;
  return VisualParent;
}

void TVisualElement::InsertVisualChild(TVisualElement* AChild, TVisualElement* ABefore)
{
  LinkVisual(AChild, ABefore);
  // Comes after linking because SetSheet runs the child's layout, which should find the child
  // already in this chain.
  AChild->SetSheet(Sheet);
}

void TVisualElement::EffectivelyDisabledChanged()
{
  // The parent hears of the change first, then the children inherit it, and last a checked element
  // is evaluated again, since IsActive follows this bit.
  if (VisualParent) VisualParent->SubDisabledChanged(this);
  UpdateChildrenDisabled();
  if (Options & eoChecked) Evaluate();
}

void TVisualElement::InSelectionChanged()
{
  UpdateChildrenInSelection();
}

void TVisualElement::VisibilityChanged()
{
  if (VisualParent) VisualParent->SubVisibilityChanged(this);
  UpdateChildrenVisible();
  UpdateMessagesSign();
  // Told last, when the bits of the children and the messages sign already match the new state.
  if (!IsVisible() && Sheet) Sheet->ElementHidden(this);
}

void TVisualElement::RevealSub(TVisualElement*) {}

void TVisualElement::MoveVisualChild(TVisualElement* AChild, TVisualElement* ABefore)
{
  TBidirectionalList::MoveBefore<TVisualLinks>(AChild, ABefore, LastVisual, FirstVisual);
  // A move changes no bounds, but the index also records each child's place in the chain.
  FChildIndexStale = true;
}

bool TVisualElement::ShouldSaveVisualSub(TSchemeFiler* AFiler, TVisualElement* ASub)
{
  // A child is left out when an option and the matching property meet. IsDisabled is the child's
  // own bit, so a child disabled just through its parent is still saved.
  if ((AFiler->Options & TSchemeFiler::foSkipDisabled) && ASub->IsDisabled()) return false;
  if ((AFiler->Options & TSchemeFiler::foSkipComments) && (ASub->Options & eoComment)) return false;
  if ((AFiler->Options & TSchemeFiler::foSkipUnaccepted) && (ASub->Options & eoUnaccepted)) return false;
  return true;
}

void TVisualElement::PaintSub(TCustomSheetCanvas* ACanvas, int AFlags, TVisualElement* ASub)
{
  ASub->PaintElement(ACanvas, AFlags);
}

void TVisualElement::PaintSubs(TCustomSheetCanvas* ACanvas, int AFlags)
{
  // Both branches paint in chain order, so a later sibling covers an earlier one. ElementAt relies
  // on this when it asks the last child first.
  if (FVisualCount < IndexedChildren) {
    for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
      if (child->IsVisible() && ACanvas->IsVisible(child->BoundsRect())) PaintSub(ACanvas, AFlags, child);
    return;
  }
  std::vector<TVisualElement*> shown;
  VisibleChildrenIn(ACanvas->ClipRect(), shown);
  for (TVisualElement* child : shown)
    PaintSub(ACanvas, AFlags, child);
}

void TVisualElement::Paint(TCustomSheetCanvas*, int) {}

void TVisualElement::PaintDisabled(TCustomSheetCanvas* ACanvas)
{
  ACanvas->DisabledVeil(ClientRect());
}

void TVisualElement::PaintExternalEditing(TCustomSheetCanvas* ACanvas)
{
  ACanvas->DrawThemeElement(steExternalEditingMode, ClientRect());
}

void TVisualElement::PaintMark(TCustomSheetCanvas* ACanvas)
{
  ACanvas->DrawThemeElement(steMark, ClientRect());
}

void TVisualElement::PositionChanged()
{
  // The children keep their Left and Top, but their place on the sheet moves with this element.
  // Signs and the focus frame are placed by sheet position, so the whole subtree has to be told.
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    child->PositionChanged();
  PlaceMessagesSign();
  if (Sheet && IsFocused()) Sheet->UpdateFocusFrame();
}

void TVisualElement::RefreshFocusState() {}

bool TVisualElement::VisualSubMessage(TVisualElement*, int, intptr_t, intptr_t)
{
  return false;
}

void TVisualElement::RemoveVisualChild(TVisualElement* AChild)
{
  // During this call AChild->VisualParent still points here; SetVisualParent clears it afterwards.
  UnlinkVisual(AChild);
  AChild->SetSheet(nullptr);
  if ((VisualOptions & voStructureTracked) && (AChild->VisualState & vsSelected) && Sheet)
    Sheet->StructureChanged(this);
}

void TVisualElement::SelectedChanged()
{
  UpdateInSelection();
}

void TVisualElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  // Attaching or a new style reaches hidden children as well; a mere change of size is passed on
  // to visible ones only.
  const bool all = AAttached || AStyleChanged;
  // The next child is taken after the call: a layout may free messages signs, which are siblings.
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    if (all || child->IsVisible())
      child->UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  if (all && (Options & eoChecked) && Messages) RunCheck();
  UpdateMessagesSign();
}

void TVisualElement::DetachFromSheet()
{
  if (TMessagesSignElement* sign = MessagesSign) {
    MessagesSign = nullptr;
    delete sign;
  }
  // Needs the old sheet, which is why SetSheet calls this method before it replaces any pointer.
  if (Sheet) Sheet->ElementGone(this);
  // As in UpdateLayout, the next child is read after the call, because the call may delete a sign
  // that is a sibling in this chain.
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    child->DetachFromSheet();
}

void TVisualElement::FilterPaletteItems(TPaletteItemList&) {}

void TVisualElement::UpdateChildrenDisabled()
{
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    child->UpdateEffectivelyDisabled();
}

void TVisualElement::UpdateChildrenInSelection()
{
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    child->UpdateInSelection();
}

void TVisualElement::UpdateChildrenVisible()
{
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    child->UpdateVisible();
}

void TVisualElement::VisualParentChanged()
{
  // All three computations read the parent's bits, so a new parent, or none, can change each of
  // them.
  UpdateEffectivelyDisabled();
  UpdateInSelection();
  UpdateVisible();
}

void TVisualElement::CancelMode() {}

bool TVisualElement::CanDelete()
{
  return false;
}

bool TVisualElement::CanCopyText()
{
  return false;
}

bool TVisualElement::CanCopy()
{
  return false;
}

bool TVisualElement::CanPaste()
{
  return (VisualOptions & voPastable) && !IsReadOnly();
}

void TVisualElement::Delete() {}

bool TVisualElement::ContextPopup(QObject*, const QPoint&)
{
  return false;
}

void TVisualElement::CopyText() {}

void TVisualElement::Copy() {}

int16_t TVisualElement::GetCursor(const QPoint&)
{
  return 0;
}

bool TVisualElement::DropFiles(const QStringList&)
{
  return false;
}

bool TVisualElement::FindNext(int, TFindData* AFindData, bool AForward, TVisualElement*& ANext,
                              TVisualElement*& AFrom)
{
  // This version looks at no text: it returns false and just names the element to go on with.
  // AFrom is set when that element is a focusable parent, and tells it from which child the search
  // came.
  TVisualElement* next = FindNeighbour(true, AForward, AFindData->VisibleOnly, AFindData->EnabledOnly, AFrom);
  TVisualElement* scope = AFindData->Scope;
  // The scope includes its own top element. A neighbour outside it ends the search, and both
  // results become null.
  bool inScope = next && (!scope || next == scope || scope->IsVisualAncestorOf(next));
  ANext = inScope ? next : nullptr;
  if (!inScope) AFrom = nullptr;
  return false;
}

void TVisualElement::Activate()
{
  TVisualElement* found = nullptr;
  // Hidden elements are skipped but disabled ones are not. The search tests this element before
  // its children, so a focusable element finds itself and takes the focus.
  if (!FindFocusable(true, true, true, false, found)) return;
  if (found == this)
    Focus(true, true, std::nullopt, nullptr, QString());
  else
    found->Activate();
}

const TElementClass* TVisualElement::ClassUnacceptedClass(const TElementClass*)
{
  return TElement_Unaccepted::StaticClass();
}

bool TVisualElement::FindFocusable(bool AHorizontal, bool AForward, bool AVisibleOnly, bool ASkipDisabled,
                                   TVisualElement*& AResult)
{
  // A hidden or, on request, disabled element rules out its whole subtree.
  if (AVisibleOnly && !IsVisible()) return false;
  if (ASkipDisabled && IsEffectivelyDisabled()) return false;
  // An element that takes the focus answers for its subtree: focusable children inside it are not
  // offered. On false AResult is left untouched.
  if (VisualOptions & voFocusable) {
    AResult = this;
    return true;
  }
  for (TVisualElement* child = NextVisualChild(nullptr, AHorizontal, AForward); child;
       child = NextVisualChild(child, AHorizontal, AForward))
    if (child->FindFocusable(AHorizontal, AForward, AVisibleOnly, ASkipDisabled, AResult)) return true;
  return false;
}

void TVisualElement::GetHint(QString& AHint)
{
  // Inner parts leave the hint to the element parent, which need not be the visual one.
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubHint(this, AHint);
}

void TVisualElement::GetAvailableSize(TVisualElement*, QSize& ASize)
{
  // The question climbs until an override answers it or the sheet root gives the view size. A
  // detached tree has no limit, given as INT_MAX; adding to that would overflow an int.
  if (VisualParent)
    VisualParent->GetAvailableSize(this, ASize);
  else if (IsSheetRoot())
    ASize = Sheet->ViewSize;
  else
    ASize = QSize(INT_MAX, INT_MAX);
}

TVisualElement* TVisualElement::FindNeighbour(bool AHorizontal, bool AForward, bool AVisibleOnly,
                                              bool ASkipDisabled, TVisualElement*& AFrom)
{
  AFrom = nullptr;
  TVisualElement* current = this;
  // Searches beside and above the starting element, not inside it. For a plain parent with
  // children A, B and C, where only C is focusable, going forward from A tries B, then returns C.
  // If none of them fits, the parent becomes the current element and the search goes on one level
  // up.
  while (TVisualElement* parent = current->NavigationParent()) {
    const bool parentTakes = (parent->VisualOptions & voFocusable) &&
                             (!AVisibleOnly || parent->IsVisible()) &&
                             (!ASkipDisabled || !parent->IsEffectivelyDisabled());
    // A focusable parent comes before any sibling. AFrom names the branch just left, so the parent
    // can choose what follows it; for every other result AFrom stays null.
    if (parentTakes) {
      AFrom = current;
      return parent;
    }
    for (TVisualElement* child = parent->NextVisualChild(current, AHorizontal, AForward); child;
         child = parent->NextVisualChild(child, AHorizontal, AForward)) {
      TVisualElement* found = nullptr;
      if (child->FindFocusable(AHorizontal, AForward, AVisibleOnly, ASkipDisabled, found)) return found;
    }
    current = parent;
  }
  return nullptr;
}

void TVisualElement::KeyDown(int&, Qt::KeyboardModifiers) {}

void TVisualElement::KeyPress(QChar&) {}

void TVisualElement::KeyUp(int&, Qt::KeyboardModifiers) {}

void TVisualElement::MapKnotName(TSchemeFiler*, TKnot* AKnot, QString& AName)
{
  // CreateSubFromKnot compares this name with those of the accepted classes, so an override can
  // map a differently named knot to one of them.
  AName = AKnot->Name();
}

void TVisualElement::Click() {}

void TVisualElement::DblClick() {}

void TVisualElement::MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick,
                               bool AQuadrupleClick, bool AShift, bool ACtrl, bool AAlt)
{
  // Tested before the button and the options, so a double click neither sets the focus nor takes
  // the capture here.
  if (ADoubleClick) {
    DblClick();
    return;
  }
  if (ALeft && (VisualOptions & voClickFocus)) {
    if ((VisualOptions & voFocusable) && !IsFocused()) Focus(true, true, APoint, nullptr, QString());
    // Taken even if the element already had the focus, because MouseUp recognises a click by the
    // capture.
    SetCapture(true);
    return;
  }
  // An unhandled press goes to the visual parent, converted to its coordinates.
  if (VisualParent)
    VisualParent->MouseDown(ToParent(APoint), ALeft, ADoubleClick, ATripleClick, AQuadrupleClick, AShift,
                            ACtrl, AAlt);
}

void TVisualElement::MouseEnter() {}

void TVisualElement::MouseLeave() {}

void TVisualElement::MouseMove(const QPoint&, bool, bool, bool) {}

void TVisualElement::MouseUp(const QPoint& APoint, bool ALeft, bool, bool, bool)
{
  if (ALeft && HasCapture()) {
    // The capture ends before Click runs and also when the button is released outside, in which
    // case there is no click.
    SetCapture(false);
    if (ContainsPoint(APoint)) Click();
  }
}

void TVisualElement::PaintFocus(QPainter*) {}

void TVisualElement::GetFocusData(QString& AText)
{
  AText.clear();
}

void TVisualElement::SelectAll() {}

void TVisualElement::Focus(bool, bool, std::optional<QPoint>, TVisualElement*, const QString&)
{
  if (Sheet) Sheet->SetFocused(this);
}

void TVisualElement::SetVisualParent(TVisualElement* AParent, TVisualElement* ABefore)
{
  // Same parent: only the order can change. ABefore must be a child of that parent, and null means
  // the end of the chain. In the chain A, B, C, putting A before B returns at once, while passing
  // null for A moves it behind C.
  if (AParent == VisualParent) {
    if (!AParent || ABefore == NextVisual || ABefore == this) return;
    AParent->MoveVisualChild(this, ABefore);
    Invalidate();
    return;
  }
  if (TVisualElement* old = VisualParent) {
    // Taken while the child is still linked. The repaint has to be asked of the old parent, since
    // the child itself no longer has a sheet after its removal.
    const QRect area = BoundsRect();
    old->RemoveVisualChild(this);
    VisualParent = nullptr;
    old->InvalidateRect(area);
  }
  // Set before inserting, so that the layout started there can already climb to the new parent. A
  // move between two parents on one sheet also leaves that sheet and enters it again, because
  // RemoveVisualChild sets the child's sheet to null.
  VisualParent = AParent;
  if (AParent) {
    AParent->InsertVisualChild(this, ABefore);
    Invalidate();
  }
  VisualParentChanged();
}

void TVisualElement::TunePaletteItem(TPaletteItem* AItem, TPaletteItemTune& ATune)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->SubTunePaletteItem(this, AItem, ATune);
}

// --- geometry ---

bool TVisualElement::SetBounds(int ALeft, int ATop, int AWidth, int AHeight, int ABaseline)
{
  // The first call covers the old area and must come before the fields change; the one after them
  // covers the new area.
  Invalidate();
  if (ALeft == Left && ATop == Top && AWidth == Width && AHeight == Height && ABaseline == Baseline)
    return false;
  const QRect oldBounds = BoundsRect();
  const int oldBaseline = Baseline;
  Left = ALeft;
  Top = ATop;
  Width = AWidth;
  Height = AHeight;
  Baseline = ABaseline;
  // A change of the baseline alone leaves the rectangle as it was, so the parent's index stays
  // valid.
  if (VisualParent && oldBounds != BoundsRect()) VisualParent->FChildIndexStale = true;
  Invalidate();
  // Growing or shrinking at the same top left does not move the children on the sheet, so just a
  // new position is passed down.
  if (oldBounds.topLeft() != QPoint(ALeft, ATop)) PositionChanged();
  if (VisualParent) VisualParent->SubBoundsChanged(this, oldBounds, oldBaseline);
  if (IsSheetRoot()) Sheet->SizeChanged();
  BoundsChanged(oldBounds, oldBaseline);
  return true;
}

QPoint TVisualElement::ToSheet(const QPoint& APoint) const
{
  QPoint p = APoint;
  for (const TVisualElement* e = this; e; e = e->VisualParent)
    p = e->ToParent(p);
  return p;
}

QPoint TVisualElement::FromSheet(const QPoint& APoint) const
{
  // Works because the mapping to the sheet is a pure shift: if the element's origin maps to 15,25,
  // the sheet point 18,30 becomes 3,5.
  return APoint - ToSheet(QPoint(0, 0));
}

// --- repainting ---

void TVisualElement::Invalidate()
{
  QRect paint;
  GetPaintRect(paint);
  InvalidateRect(paint);
}

void TVisualElement::InvalidateRect(const QRect& ARect)
{
  // Tested again at every level of the climb, so a hidden ancestor ends the request.
  if (IsDestroying() || !Sheet || !IsVisible()) return;
  QRect paint;
  GetPaintRect(paint);
  // Clipped in the element's own coordinates and only then shifted to the parent's: with Left 10
  // and Top 20, an area starting at 0,0 reaches the parent starting at 10,20.
  QRect area = ARect.intersected(paint);
  if (area.isEmpty()) return;
  area.translate(Left, Top);
  if (VisualParent)
    VisualParent->InvalidateRect(area);
  else if (IsSheetRoot())
    Sheet->InvalidateRect(area);
}

// --- state ---

void TVisualElement::SetVisualStateBit(uint16_t ABit, bool AOn)
{
  // Stores the bit and nothing more; comparing with the old value and running the hooks is left to
  // the callers.
  if (AOn)
    VisualState |= ABit;
  else
    VisualState &= ~ABit;
}

void TVisualElement::SetDisabled(bool AValue)
{
  if (AValue == IsDisabled()) return;
  SetVisualStateBit(vsDisabled, AValue);
  // Updates the effective state, here and in the children, before the sheet is told.
  DisabledChanged();
  if (Sheet) Sheet->StateChanged(this);
}

void TVisualElement::ToggleDisabled(bool AValue)
{
  if (!Scheme) {
    // Without a scheme there is no history and no identity to find the element by.
    SetDisabled(AValue);
    return;
  }
  auto* operation = new TVisualElementDisableOperation(this, false);
  // The wanted value has to be in the operation before it is posted.
  operation->NewDisabled = AValue;
  operation->Post();
}

void TVisualElement::SetSelected(bool AValue)
{
  if (AValue == bool(VisualState & vsSelected)) return;
  SetVisualStateBit(vsSelected, AValue);
  SelectedChanged();
}

void TVisualElement::SetExternalEditing(bool AValue)
{
  if (AValue == bool(VisualState & vsExternalEditing)) return;
  SetVisualStateBit(vsExternalEditing, AValue);
  ExternalEditingChanged();
  Invalidate();
}

void TVisualElement::SetFocusRefresh(bool AValue)
{
  SetVisualStateBit(vsFocusRefresh, AValue);
}

void TVisualElement::SetMarked(bool AValue)
{
  if (AValue == bool(State & esMarked)) return;
  if (AValue)
    State |= esMarked;
  else
    State &= ~esMarked;
  Invalidate();
  if (Sheet) Sheet->MarkChanged(this);
}

void TVisualElement::SetVisualOptions(uint16_t AOptions)
{
  if (AOptions == VisualOptions) return;
  // Read before the options change. The sheet or the scheme can make the element read-only too,
  // and then switching voReadOnly makes no difference and is not reported.
  const bool wasReadOnly = IsReadOnly();
  const uint16_t old = VisualOptions;
  VisualOptions = AOptions;
  if ((old ^ AOptions) & voShowWhenNeeded) UpdateVisible();
  if (wasReadOnly != IsReadOnly() && Sheet) Sheet->StateChanged(this);
}

void TVisualElement::SetSheet(TSheet* ASheet)
{
  if (ASheet == Sheet) return;
  // Has to run first, while the elements still know the sheet they are leaving.
  if (Sheet) DetachFromSheet();
  // The whole visual subtree moves to the new sheet.
  for (TVisualElement* e = this; e;) {
    // A walk without recursion: down to the first child, else to the next sibling, else up until
    // an ancestor has one. With children A, holding A1, and B the order is this, A, A1, B.
    // Climbing stops at this element, so its own siblings are not touched.
    e->Sheet = ASheet;
    if (e->FirstVisual) {
      e = e->FirstVisual;
      continue;
    }
    while (e && e != this && !e->NextVisual)
      e = e->VisualParent;
    e = (e && e != this) ? e->NextVisual : nullptr;
  }
  // Stays in force until the end of the method and so spans the whole layout.
  TSheetUpdate update(ASheet);
  // AAttached is true even when the sheet is null, so that hidden children are reached as well;
  // the other flags tell leaving from entering.
  UpdateLayout(true, ASheet != nullptr, ASheet != nullptr, ASheet != nullptr);
}

// --- queries ---

bool TVisualElement::IsReadOnly() const
{
  return (VisualOptions & voReadOnly) || (Sheet && Sheet->ReadOnly) || (Scheme && Scheme->ReadOnly);
}

bool TVisualElement::IsFocused() const
{
  return Sheet && Sheet->Focused == this;
}

bool TVisualElement::IsHot() const
{
  return Sheet && Sheet->Hot == this;
}

bool TVisualElement::HasCapture() const
{
  return Sheet && Sheet->Capture == this;
}

bool TVisualElement::IsVisualAncestorOf(const TVisualElement* AElement) const
{
  for (const TVisualElement* p = AElement ? AElement->VisualParent : nullptr; p; p = p->VisualParent)
    if (p == this) return true;
  return false;
}

TVisualElement* TVisualElement::FirstVisibleChild() const
{
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    if (child->IsVisible()) return child;
  return nullptr;
}

TVisualElement* TVisualElement::NextVisibleSibling() const
{
  for (TVisualElement* sibling = NextVisual; sibling; sibling = sibling->NextVisual)
    if (sibling->IsVisible()) return sibling;
  return nullptr;
}

bool TVisualElement::IsSheetRoot() const
{
  return Sheet && static_cast<const TVisualElement*>(Sheet->Root) == this;
}

// --- focus ---

void TVisualElement::FocusSelf()
{
  if (!IsFocused()) Focus(true, true, std::nullopt, nullptr, QString());
}

void TVisualElement::SetCapture(bool AOn)
{
  if (!Sheet) return;
  if (AOn)
    Sheet->SetCapture(this);
  else if (HasCapture())
    Sheet->SetCapture(nullptr);
}

void TVisualElement::MakeVisible()
{
  // From the top down, each container that hides the way to this element opens it.
  QList<TVisualElement*> chain;
  for (TVisualElement* e = this; e; e = e->VisualParent)
    chain.prepend(e);
  // Each pair is a container and the next element on the way, so this element's own children are
  // left alone. RevealSub does nothing unless a container overrides it.
  for (qsizetype i = 0; i + 1 < chain.size(); ++i)
    if (!chain[i]->IsSubVisible(chain[i + 1])) chain[i]->RevealSub(chain[i + 1]);
}

// --- hit test and painting ---

TVisualElement* TVisualElement::ElementAt(const QPoint& APoint, int AFlags)
{
  // An element in the selection is passed over with its subtree unless the flag asks for it.
  if (IsInSelection() && !(AFlags & htInSelection)) return nullptr;
  if ((VisualOptions & voNoHitTest) && !(AFlags & htNoHitTest)) return nullptr;
  if (!ContainsPoint(APoint)) return nullptr;
  if (AFlags & htChildren) {
    // Without htDeep the children are asked for themselves alone: a point on a grandchild gives
    // the child. With it the search goes on down, and htSelf is added so that the deepest element
    // hit can answer.
    const int childFlags =
        (AFlags & htDeep) ? (AFlags | htSelf) : (htSelf | (AFlags & (htInSelection | htNoHitTest)));
    if (FVisualCount < IndexedChildren) {
      for (TVisualElement* child = LastVisual; child; child = child->PrevVisual)
        if (child->IsVisible())
          if (TVisualElement* found = child->ElementAt(APoint - QPoint(child->Left, child->Top), childFlags))
            return found;
    } else {
      // A child is hit only inside its bounds, so only the children there are asked, last first.
      std::vector<TVisualElement*> under;
      VisibleChildrenIn(QRect(APoint, QSize(1, 1)), under);
      for (auto it = under.rbegin(); it != under.rend(); ++it)
        if (TVisualElement* found = (*it)->ElementAt(APoint - QPoint((*it)->Left, (*it)->Top), childFlags))
          return found;
    }
  }
  // Without htSelf a point that hits no child gives null.
  return (AFlags & htSelf) ? this : nullptr;
}

// --- index of the children's bounds ---

struct TVisualElement::TChildIndex
{
  struct TEntry
  {
    // Unlinking a child marks the index stale, so the pointer is not used after that. Visibility
    // is not stored but asked at each search, so showing or hiding a child needs no rebuild.
    TVisualElement* Element;
    int64_t Start; // along the axis, first and last pixel
    int64_t End;
    uint32_t Order; // place in the visual chain
  };
  bool Vertical = true;
  // The entries are in the order of the chain (children laid out one after the other).
  bool InChainOrder = true;
  std::vector<TEntry> Entries;
  // The largest end of the entries up to each one: ascending, so it can be searched.
  std::vector<int64_t> ReachEnd;
};

namespace {

// The pixels a rectangle covers along one axis, as QRect::intersects sees them (it turns rectangles
// of negative size around and lets one of width 0 meet its neighbours): every rectangle that meets
// it covers some of them.
std::pair<int64_t, int64_t> Span(const QRect& ARect, bool AVertical)
{
  const int64_t first = AVertical ? ARect.top() : ARect.left();
  const int64_t last = AVertical ? ARect.bottom() : ARect.right();
  // A QRect's last pixel is its first plus the size minus one. With top 10 and height 0 the bottom
  // is 9, so the span becomes 9 to 10 instead of running backwards.
  return {std::min(first, last), std::max(first, last)};
}

} // namespace

const TVisualElement::TChildIndex& TVisualElement::ChildIndex() const
{
  if (!FChildIndex) FChildIndex = std::make_unique<TChildIndex>();
  TChildIndex& index = *FChildIndex;
  // Built on demand and kept until a child is linked, unlinked, moved or given a new rectangle, so
  // many changes in a row cost one rebuild.
  if (!FChildIndexStale) return index;
  // One walk of the chain; the rest works on the copied bounds.
  std::vector<QRect> bounds;
  bounds.reserve(size_t(FVisualCount));
  index.Entries.clear();
  index.Entries.reserve(size_t(FVisualCount));
  uint32_t order = 0;
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual, ++order) {
    if (child->Width == 0 && child->Height == 0) continue; // meets no rectangle
    // Entries and bounds grow together, so the same position in both belongs to the same child
    // until the entries are sorted.
    index.Entries.push_back({child, 0, 0, order});
    bounds.push_back(child->BoundsRect());
  }
  // The axis along which the children spread more, measured in their own sizes: a column of
  // elements is searched by top, a row by left.
  double sumW = 0, sumH = 0;
  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
  for (const QRect& r : bounds) {
    // Rectangles without an area would distort the measure; they are left out of it but stay in
    // the index.
    if (r.width() <= 0 || r.height() <= 0) continue;
    minX = std::min(minX, r.left());
    maxX = std::max(maxX, r.left());
    minY = std::min(minY, r.top());
    maxY = std::max(maxY, r.top());
    sumW += r.width();
    sumH += r.height();
  }
  const double spanX = minX <= maxX ? double(maxX) - minX : 0;
  const double spanY = minY <= maxY ? double(maxY) - minY : 0;
  // Compares the spread divided by the average size on each axis, multiplied out to avoid dividing
  // by zero. Forty rows of 200 by 20 below one another give spanY 780, spanX 0, sumW 8000 and sumH
  // 800: 6240000 is at least 0, so the search goes by top. A tie is vertical as well.
  index.Vertical = spanY * sumW >= spanX * sumH;
  // Must come before the sort, which would separate the entries from their bounds.
  for (size_t i = 0; i < bounds.size(); ++i)
    std::tie(index.Entries[i].Start, index.Entries[i].End) = Span(bounds[i], index.Vertical);
  using TEntry = TChildIndex::TEntry;
  const auto byStart = [](const TEntry& A, const TEntry& B) { return A.Start < B.Start; };
  index.InChainOrder = std::is_sorted(index.Entries.begin(), index.Entries.end(), byStart);
  if (!index.InChainOrder) std::stable_sort(index.Entries.begin(), index.Entries.end(), byStart);
  index.ReachEnd.resize(index.Entries.size());
  // The running maximum turns the ends 10, 50, 30 into 10, 50, 50. The ascending row allows a
  // binary search and still shows that an early, long child reaches past later ones.
  int64_t reach = INT64_MIN;
  for (size_t i = 0; i < index.Entries.size(); ++i)
    index.ReachEnd[i] = reach = std::max(reach, index.Entries[i].End);
  FChildIndexStale = false;
  return index;
}

void TVisualElement::VisibleChildrenIn(const QRect& ARect, std::vector<TVisualElement*>& AResult) const
{
  AResult.clear();
  if (FVisualCount < IndexedChildren) {
    for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
      if (child->IsVisible() && ARect.intersects(child->BoundsRect())) AResult.push_back(child);
    return;
  }
  const TChildIndex& index = ChildIndex();
  // Reduces the search to one axis, the one the index was built for.
  const auto [low, high] = Span(ARect, index.Vertical);
  // Entries before the first that reaches low all end before it.
  const size_t first =
      size_t(std::lower_bound(index.ReachEnd.begin(), index.ReachEnd.end(), low) - index.ReachEnd.begin());
  // Points into the index, so it serves only within this call. The result holds the elements
  // themselves and stays usable if the index is rebuilt while they are painted.
  std::vector<const TChildIndex::TEntry*> met;
  // Starts ascend, so the first one beyond high ends the walk. With entries 0 to 10, 11 to 50 and
  // 21 to 30, a search for 40 to 45 begins at the second, takes it, and tries the third, which the
  // full test rejects.
  for (size_t i = first; i < index.Entries.size() && index.Entries[i].Start <= high; ++i) {
    const TChildIndex::TEntry& entry = index.Entries[i];
    // The index covers one axis only, so the rectangles are still compared in full.
    if (entry.Element->IsVisible() && ARect.intersects(entry.Element->BoundsRect())) met.push_back(&entry);
  }
  // Sorting by start has lost the chain order, which painting and hit testing need in order to
  // agree on which child is on top.
  if (!index.InChainOrder)
    std::sort(met.begin(), met.end(), [](auto* A, auto* B) { return A->Order < B->Order; });
  AResult.reserve(met.size());
  for (const TChildIndex::TEntry* entry : met)
    AResult.push_back(entry->Element);
}

void TVisualElement::PaintElement(TCustomSheetCanvas* ACanvas, int AFlags)
{
  // Lasts until the method returns, so the veil, the editing frame and the mark are also drawn in
  // the element's coordinates.
  TCanvasOffset offset(ACanvas, Left, Top);
  Paint(ACanvas, AFlags);
  PaintSubs(ACanvas, AFlags);
  // Drawn after the children, so that it covers them, and only by the topmost disabled element;
  // nested ones would otherwise be veiled twice.
  if (IsEffectivelyDisabled() && !(VisualParent && VisualParent->IsEffectivelyDisabled()))
    PaintDisabled(ACanvas);
  if (VisualState & vsExternalEditing) PaintExternalEditing(ACanvas);
  if (!(AFlags & pfNoMarks) && (State & esMarked)) PaintMark(ACanvas);
}

// --- storage of independent subs ---

TElement* TVisualElement::CreateSubFromKnot(TSchemeFiler* AFiler, TKnot* AKnot, TElement* ABefore,
                                            std::unique_ptr<TElementClassList>& AClasses)
{
  // The caller keeps AClasses between calls, so the accepted classes are collected once for a
  // whole run of knots.
  if (!AClasses) {
    AClasses = std::make_unique<TElementClassList>();
    AcceptedClasses(*AClasses);
  }
  QString name = AKnot->Name();
  MapKnotName(AFiler, AKnot, name);
  const TElementClass* cls = nullptr;
  for (const TElementClass* candidate : *AClasses)
    if (candidate->KnotName() == name) {
      cls = candidate;
      break;
    }
  // A name that no accepted class has does not stop the loading: the knot is read into an element
  // of the unaccepted class instead.
  if (!cls) cls = ClassType()->UnacceptedClass();
  // The element is already attached to this one when it loads, so a failed load has to delete it
  // before the exception goes on.
  TElement* sub = TElement::Create(cls, Scheme, ABefore, this);
  try {
    sub->LoadFromFiler(AFiler, AKnot);
  } catch (...) {
    delete sub;
    throw;
  }
  return sub;
}

TKnot* TVisualElement::SaveSubToKnot(TVisualElement* ASub, TSchemeFiler* AFiler, TKnot* AKnot)
{
  // Null is no error: the child was filtered out, or its replacement was saved in place of its own
  // knot.
  if (!ShouldSaveVisualSub(AFiler, ASub)) return nullptr;
  if ((AFiler->Options & TSchemeFiler::foReplacements) && ASub->SaveReplacement(AFiler, AKnot))
    return nullptr;
  TKnot* knot = AKnot->AddKnot(ASub->ClassType()->KnotName());
  ASub->SaveToFiler(AFiler, knot);
  return knot;
}

// --- messages sign ---

void TVisualElement::UpdateMessagesSign()
{
  // Keeps one rule: a sign exists exactly as long as all these conditions hold. Changes of value,
  // error state, visibility or layout call this method to restore it.
  const bool wanted =
      (Options & eoChecked) && Sheet && Sheet->Root && IsVisible() && !IsDestroying() && !NoErrors();
  if (!wanted) {
    if (TMessagesSignElement* sign = MessagesSign) {
      MessagesSign = nullptr;
      delete sign;
    }
    return;
  }
  if (!MessagesSign) {
    TSheetElement* root = Sheet->Root;
    // The sign belongs to the sheet's root, not to this element, which is why it has to be placed
    // in the root's coordinates and removed explicitly.
    auto* sign = TVisualElement::CreatePart<TMessagesSignElement>(root, nullptr, root, nullptr);
    sign->Owner = this;
    MessagesSign = sign;
  }
  PlaceMessagesSign();
  MessagesSign->Invalidate();
}

void TVisualElement::PlaceMessagesSign()
{
  TMessagesSignElement* sign = MessagesSign;
  if (!sign || !Sheet || !Sheet->Root) return;
  // Subtracting the root's own position turns sheet coordinates into those of the root, the sign's
  // parent.
  const QPoint ownerPos = ToSheet(QPoint(0, 0)) - Sheet->Root->ToSheet(QPoint(0, 0));
  int y = ownerPos.y() - sign->Height / 2;
  // The sign is centred on the owner's top edge, but at most a quarter of it may rise above the
  // root. With height 16, an owner at 100 gives 92; an owner at 0 would give -8 and is held at -4.
  const int highest = -(sign->Height / 4);
  if (y < highest) y = highest;
  sign->SetBounds(ownerPos.x(), y, sign->Width, sign->Height, sign->Baseline);
}

// --- computed bits ---

void TVisualElement::UpdateEffectivelyDisabled()
{
  if (IsDestroying()) return;
  const bool value = ComputeEffectivelyDisabled();
  // An unchanged value ends the cascade here, so subtrees that are not affected are not walked.
  if (value == IsEffectivelyDisabled()) return;
  // Stored before the hook, because the children compute their own value from this bit.
  SetVisualStateBit(vsEffectivelyDisabled, value);
  EffectivelyDisabledChanged();
  Invalidate();
}

void TVisualElement::UpdateInSelection()
{
  if (IsDestroying()) return;
  const bool value = ComputeInSelection();
  if (value == IsInSelection()) return;
  SetVisualStateBit(vsInSelection, value);
  InSelectionChanged();
}

void TVisualElement::UpdateVisible()
{
  if (IsDestroying()) return;
  const bool value = ComputeVisible();
  if (value == IsVisible()) return;
  // Once hidden, the element's own Invalidate would return early, so the parent is asked, with
  // bounds that are in its coordinates.
  SetVisualStateBit(vsVisible, value);
  // The area it showed (or now shows) is repainted by the parent.
  if (VisualParent) VisualParent->InvalidateRect(BoundsRect());
  VisibilityChanged();
}

// --- visual chain ---

void TVisualElement::LinkVisual(TVisualElement* AChild, TVisualElement* ABefore)
{
  // A neighbour from another parent would mix two chains, so it counts as none and the child goes
  // to the end.
  if (ABefore && ABefore->VisualParent != this) ABefore = nullptr;
  TBidirectionalList::InsertBefore<TVisualLinks>(AChild, ABefore, LastVisual, FirstVisual);
  // The count decides between walking the chain and using the index, so it has to change together
  // with the links.
  ++FVisualCount;
  FChildIndexStale = true;
}

void TVisualElement::UnlinkVisual(TVisualElement* AChild)
{
  TBidirectionalList::Extract<TVisualLinks>(AChild, LastVisual, FirstVisual);
  --FVisualCount;
  FChildIndexStale = true;
}

} // namespace Keyquill
