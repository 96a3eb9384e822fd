/*
 * Runs undoable changes on a scheme and its elements. BeforeAction and AfterAction enclose an
 * action in the scheme's message check. An element operation looks its element up by ID on each
 * run, opens an update bracket on the element's sheet and passes control to DoOnElement or
 * UndoOnElement. The disabling operation extends those two: the inherited part gives the focus
 * back, then the flag is switched and the sheet is asked to reveal the element.
 */
#include "SchemeOperation.h"

#include "Scheme.h"
#include "Sheet.h"
#include "VisualElement.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeOperation, TOperation)
KQ_DEFINE_CLASS(TSchemeGroupingOperation, TGroupingOperation)
KQ_DEFINE_CLASS(TElementOperation, TSchemeOperation)
KQ_DEFINE_CLASS(TVisualElementDisableOperation, TElementOperation)

namespace {

void BeginTracking(TScheme* AScheme, bool ATrack)
{
  // EndTracking tests the same conditions, so Scheme and TrackMessages must not change between the
  // two calls, or the check is left unbalanced.
  if (ATrack && AScheme && AScheme->Messages) AScheme->Messages->BeginCheck();
}

void EndTracking(TScheme* AScheme, bool ATrack)
{
  if (ATrack && AScheme && AScheme->Messages) AScheme->Messages->EndCheck();
}

} // namespace

void TSchemeOperation::BeforeAction()
{
  inherited::BeforeAction();
  BeginTracking(Scheme, TrackMessages);
}

void TSchemeOperation::AfterAction()
{
  // Mirror image of BeforeAction: the check was opened last, so it closes first.
  EndTracking(Scheme, TrackMessages);
  inherited::AfterAction();
}

void TSchemeOperation::Post()
{
  TOperation::Post(Scheme ? Scheme->UndoRedo : nullptr);
}

void TSchemeGroupingOperation::BeforeAction()
{
  inherited::BeforeAction();
  BeginTracking(Scheme, TrackMessages);
}

void TSchemeGroupingOperation::AfterAction()
{
  EndTracking(Scheme, TrackMessages);
  inherited::AfterAction();
}

TElementOperation::TElementOperation(TElement* AElement, bool ATrackMessages)
    : TSchemeOperation(AElement->Scheme, ATrackMessages)
{
  // AElement must not be null. Only its ID is kept, and the focus is recorded now, not when the
  // operation runs.
  ElementID = AElement->ID;
  if (auto* visual = dynamic_cast<TVisualElement*>(AElement)) WasFocused = visual->IsFocused();
}

TElement* TElementOperation::FindElement() const
{
  return Scheme ? Scheme->FindByID(ElementID) : nullptr;
}

void TElementOperation::Run(bool AUndo)
{
  TElement* element = FindElement();
  // An ID that is no longer found makes both do and undo a silent no-op.
  if (!element) return;
  auto* visual = dynamic_cast<TVisualElement*>(element);
  TSheetUpdate update(visual ? visual->Sheet : nullptr);
  if (AUndo)
    UndoOnElement(element);
  else
    DoOnElement(element);
}

void TElementOperation::DoIt()
{
  Run(false);
}

void TElementOperation::UndoIt()
{
  Run(true);
}

void TElementOperation::DoOnElement(TElement* AElement)
{
  if (WasFocused)
    if (auto* visual = dynamic_cast<TVisualElement*>(AElement)) visual->FocusSelf();
}

void TElementOperation::UndoOnElement(TElement* AElement)
{
  if (WasFocused)
    if (auto* visual = dynamic_cast<TVisualElement*>(AElement)) visual->FocusSelf();
}

void TVisualElementDisableOperation::GetCaption(QString& AText)
{
  AText = LoadStr(sid::Disabled);
}

void TVisualElementDisableOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* visual = dynamic_cast<TVisualElement*>(AElement);
  if (!visual) return;
  // Read on each run. Disabling an element that is already disabled stores true, so undo leaves it
  // disabled.
  OldDisabled = visual->IsDisabled();
  visual->SetDisabled(NewDisabled);
  if (visual->Sheet) visual->Sheet->RevealFocus(visual);
}

void TVisualElementDisableOperation::UndoOnElement(TElement* AElement)
{
  inherited::UndoOnElement(AElement);
  auto* visual = dynamic_cast<TVisualElement*>(AElement);
  if (!visual) return;
  visual->SetDisabled(OldDisabled);
  if (visual->Sheet) visual->Sheet->RevealFocus(visual);
}

} // namespace Keyquill
