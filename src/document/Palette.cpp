/*
 * Builds the program's one tree of commands, works out which of them apply to an element or to its
 * selected visual children, and runs them. CollectPaletteItems gathers entries from the elements
 * themselves and narrows them by flags; StateOn combines an element's answer with the flags of one
 * entry. Execute and ExecuteList play the entry's sound and lead to ExecuteOn, which hands the
 * work back to the element. The tree sits in a function-local static, so the first call of an
 * accessor creates it.
 */
#include "Palette.h"

#include "SchemeImages.h"
#include "Sheet.h"
#include "Sounds.h"
#include "VisualElement.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_CLASS(TPalette, TNode)
KQ_DEFINE_CLASS(TPaletteNode, TNode)
KQ_DEFINE_CLASS(TPaletteGroup, TPaletteNode)
KQ_DEFINE_CLASS(TPaletteItem, TPaletteNode)
KQ_DEFINE_CLASS(TSchemePaletteItem, TPaletteItem)
KQ_DEFINE_CLASS(TElementPaletteItem, TSchemePaletteItem)
KQ_DEFINE_CLASS(TSubExecutablePaletteItem, TSchemePaletteItem)
KQ_DEFINE_CLASS(TDisablePaletteItem, TSchemePaletteItem)

namespace {

struct TDocumentPalette
{
  TPalette Root;
  TPaletteGroup* Actions;
  TPaletteGroup* Options;
  TPaletteGroup* Insert;
  TPaletteGroup* State;
  TPaletteGroup* Additional;
  TDisablePaletteItem* Disable;

  TDocumentPalette()
  {
    Actions = new TPaletteGroup(&Root, 1000, sid::PaletteActions);
    Options = new TPaletteGroup(&Root, 800, sid::PaletteOptions);
    Insert = new TPaletteGroup(&Root, 700, sid::PaletteInsert);
    State = new TPaletteGroup(&Root, 150, sid::PaletteState);
    Additional = new TPaletteGroup(&Root, 100, sid::PaletteAdditional);
    // State has to exist by now, because the entry attaches itself to it. Asking for the image
    // base loads the program's image strips if nothing has done so yet; the entry uses the cell
    // right after that base.
    Disable =
        new TDisablePaletteItem(State, 10, sid::Disabled, sid::DisabledHint, ClassesImageBases().Large + 1,
                                TPaletteItem::pfSelectionOnly | TPaletteItem::pfReadOnlyDisabled |
                                    TPaletteItem::pfLarge | TPaletteItem::pfToggle);
    Disable->Letter = QStringLiteral("D");
  }
};

TDocumentPalette& DocumentPalette()
{
  static TDocumentPalette palette;
  return palette;
}

// The element's own entries: what it offers, and for an inner part what its owner adds.
TPaletteItemList OwnEntries(TVisualElement* AElement)
{
  TPaletteItemList list;
  AElement->GetPaletteItems(list);
  if (AElement->IsInner())
    if (TElement* parent = AElement->ParentElement()) parent->GetSubPaletteItems(AElement, list);
  return list;
}

void RemoveFlagged(TPaletteItemList& AList, uint16_t AFlag)
{
  AList.removeIf([AFlag](TPaletteItem* AItem) { return AItem->Flags & AFlag; });
}

// Drops every entry with sub-entries of which none is in the list.
void Prune(TPaletteItemList& AList)
{
  AList.removeIf([&AList](TPaletteItem* AItem) {
    if (!AItem->FirstSub) return false;
    // The cast relies on every sub of an entry being an entry too. One sub still in the list is
    // enough to keep the parent.
    for (TNode* sub = AItem->FirstSub; sub; sub = sub->Next)
      if (AList.contains(static_cast<TPaletteItem*>(sub))) return false;
    return true;
  });
}

} // namespace

QString TPaletteNode::Caption() const
{
  return CaptionId ? LoadStr(CaptionId) : QString();
}

TPaletteGroup::TPaletteGroup(TPalette* APalette, int32_t AWeight, int32_t ACaptionId)
{
  Weight = AWeight;
  CaptionId = ACaptionId;
  MoveTo(APalette, nullptr);
}

TPaletteItem::TPaletteItem(TNode* AParent, int32_t AWeight, int32_t ACaptionId, int32_t AHintId,
                           int32_t AImageIndex, uint16_t AFlags)
{
  Weight = AWeight;
  CaptionId = ACaptionId;
  HintId = AHintId;
  Flags = AFlags;
  // Only one of the two indexes is set; the other keeps its -1.
  if (AFlags & pfLarge)
    LargeImageIndex = AImageIndex;
  else
    SmallImageIndex = AImageIndex;
  GroupIndex = (AFlags & pfRadio) ? 1 : 0;
  MoveTo(AParent, nullptr);
}

QString TPaletteItem::Hint() const
{
  return HintId ? LoadStr(HintId) : QString();
}

bool TPaletteItem::EnabledByFlags(const TVisualElement* AElement) const
{
  if (Flags & pfAlwaysDisabled) return false;
  return !((Flags & pfReadOnlyDisabled) && AElement->IsReadOnly());
}

TPaletteItemState TPaletteItem::StateOn(TVisualElement* AElement)
{
  TPaletteItemState state;
  AElement->GetPaletteItemState(this, state);
  // The flags can only take away: an entry that the element reports as disabled stays disabled
  // even when its flags would allow it.
  if (!EnabledByFlags(AElement)) state.Enabled = false;
  return state;
}

TSchemePaletteItem::TSchemePaletteItem(TNode* AParent, int32_t AWeight, int32_t ACaptionId, int32_t AHintId,
                                       int32_t AImageIndex, uint16_t AFlags)
    : TPaletteItem(AParent, AWeight, ACaptionId, AHintId,
                   AImageIndex >= 0
                       ? AImageIndex
                       : ((AFlags & pfLarge) ? ClassesImageBases().Large : ClassesImageBases().Small),
                   AFlags)
{
}

bool TSchemePaletteItem::ExecuteOn(TVisualElement* AElement, bool AParam)
{
  if (!AElement || !EnabledByFlags(AElement)) return false;
  // The bracket gets the sheet unless the element has none or the entry carries pfNoUpdate. It
  // lives until the function returns, so the whole execution below runs inside it.
  TSheetUpdate update((AElement->Sheet && !(Flags & pfNoUpdate)) ? AElement->Sheet : nullptr);
  return AElement->ExecutePaletteItem(AElement, this, AParam);
}

void TSchemePaletteItem::ExecuteOnList(const TVisualElementList& AList, bool AParam)
{
  // The state is asked again just before each element's turn, so what the entry did to earlier
  // elements can still rule out a later one.
  for (TVisualElement* element : AList)
    if (StateOn(element).Enabled) ExecuteOn(element, AParam);
}

void TSchemePaletteItem::GetSound(bool, QString& AName)
{
  AName = Sounds::Item;
}

bool TSchemePaletteItem::Execute(TVisualElement* AElement, bool AParam)
{
  // Tested here as well as in ExecuteOn, because the sound would otherwise play before ExecuteOn
  // refuses.
  if (!AElement || !EnabledByFlags(AElement)) return false;
  QString sound;
  GetSound(AParam, sound);
  PlayInterfaceSound(sound);
  return ExecuteOn(AElement, AParam);
}

void TSchemePaletteItem::ExecuteList(const TVisualElementList& AList, bool AParam)
{
  // One enabled element is enough to go on, and the sound then plays once for the whole list. An
  // empty list ends here silently.
  if (std::none_of(AList.begin(), AList.end(),
                   [this](TVisualElement* AElement) { return StateOn(AElement).Enabled; }))
    return;
  QString sound;
  GetSound(AParam, sound);
  PlayInterfaceSound(sound);
  ExecuteOnList(AList, AParam);
}

void TSubExecutablePaletteItem::ExecuteSub(TVisualElement*, const QString&) {}

void TSubExecutablePaletteItem::ExecuteSubOnList(const TVisualElementList& AList, const QString& AValue)
{
  for (TVisualElement* element : AList)
    if (StateOn(element).Enabled) ExecuteSub(element, AValue);
}

// The result tells only that the flags let the sub-command run, since ExecuteSub reports nothing
// back.
bool TSubExecutablePaletteItem::RunSub(TVisualElement* AElement, const QString& AValue)
{
  if (!AElement || !EnabledByFlags(AElement)) return false;
  ExecuteSub(AElement, AValue);
  return true;
}

// Whatever the caller passes, an entry that inserts an element is never offered for a selection
// and is disabled on read-only elements.
TElementPaletteItem::TElementPaletteItem(TPaletteGroup* AGroup, int32_t AWeight,
                                         const TElementClass* AElementClass, int32_t ACaptionId,
                                         int32_t AHintId, int32_t AImageIndex, uint16_t AFlags)
    : TSchemePaletteItem(AGroup, AWeight, ACaptionId, AHintId, AImageIndex,
                         AFlags | pfNoSelection | pfReadOnlyDisabled)
{
  ElementClass = AElementClass;
}

void TElementPaletteItem::GetSound(bool, QString& AName)
{
  AName = Sounds::Element;
}

void TDisablePaletteItem::GetSound(bool, QString& AName)
{
  AName = Sounds::Disable;
}

TPalette& Palette()
{
  return DocumentPalette().Root;
}

TPaletteGroup* PaletteGroupActions()
{
  return DocumentPalette().Actions;
}

TPaletteGroup* PaletteGroupOptions()
{
  return DocumentPalette().Options;
}

TPaletteGroup* PaletteGroupInsert()
{
  return DocumentPalette().Insert;
}

TPaletteGroup* PaletteGroupState()
{
  return DocumentPalette().State;
}

TPaletteGroup* PaletteGroupAdditional()
{
  return DocumentPalette().Additional;
}

TDisablePaletteItem* DisablePaletteItem()
{
  return DocumentPalette().Disable;
}

TElementPaletteItem* FindElementItem(const TElementClass* AClass)
{
  TPalette& palette = Palette();
  // The first entry in tree order wins if several name the same class. Classes are compared by the
  // address of their descriptor.
  for (TNode* n = palette.FirstSub; n; n = n->NextInOrder(&palette))
    if (auto* item = dynamic_cast<TElementPaletteItem*>(n))
      if (item->ElementClass == AClass) return item;
  return nullptr;
}

// Fills AList for the selected children of AElement or, failing those, for AElement itself.
// AForSelection works both ways: a caller can pass true to insist on the selection, and it becomes
// true once a selected child offers something; it is never reset here.
void CollectPaletteItems(TVisualElement* AElement, TPaletteItemList& AList, bool& AForSelection)
{
  AList.clear();
  if (AElement->VisualOptions & TVisualElement::voStructureTracked) {
    TPaletteItemList running;
    bool first = true;
    for (TVisualElement* child = AElement->LastVisual; child; child = child->PrevVisual) {
      if (!(child->VisualState & TVisualElement::vsSelected)) continue;
      TPaletteItemList own = OwnEntries(child);
      // The flagged entries must go before the prune, since their removal can leave a parent
      // without any listed sub-entry.
      RemoveFlagged(own, TPaletteItem::pfNoSelection);
      Prune(own);
      if (!own.isEmpty()) AForSelection = true;
      if (first) {
        running = own;
        first = false;
      } else {
        // Keeps what all the selected children so far have in common: after {A, B} and {B, C} only
        // B is left, and B goes too if it is marked pfSingleSelection. The order stays that of the
        // last selected child, where the walk begins.
        running.removeIf([&own](TPaletteItem* AItem) { return !own.contains(AItem); });
        RemoveFlagged(running, TPaletteItem::pfSingleSelection);
        Prune(running);
        // An empty intersection cannot grow again, so the remaining children need no look.
        // AForSelection is already true, which keeps the fallback below from running.
        if (AForSelection && running.isEmpty()) break;
      }
    }
    AList = running;
  }
  // No selected child offered anything and the caller did not insist, so the element's own entries
  // replace the list.
  if (!AForSelection) {
    AList = OwnEntries(AElement);
    RemoveFlagged(AList, TPaletteItem::pfSelectionOnly);
  } else {
    AElement->FilterPaletteItems(AList);
  }
}

} // namespace Keyquill
