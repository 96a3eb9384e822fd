/*
 * Opens a choice list from an element and applies what the user picks. Enter, a double click or
 * activation leads to ShowDropDown, which builds the list, lets FindDropDownItem preselect a row
 * and gives the list to the sheet. The choice comes back through DropDownChoose to
 * DropDownItemChosen, which derived elements can override.
 */
#include "DropDownElement.h"

#include "DropDownList.h"
#include "Sheet.h"
#include "SheetSettings.h"
#include "Sounds.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TCustomDropDownElement, TVisualElement)

namespace {

constexpr int VkReturn = 13;

bool DropDownOnFocusNew()
{
  const TSheetSettings* settings = SheetGroups().Sheet;
  // Without settings, new elements open their lists.
  return !settings || settings->DropDownOnFocusNew->Value;
}

} // namespace

bool TCustomDropDownElement::IsEnterKey(int AKey)
{
  return AKey == VkReturn || AKey == Qt::Key_Return || AKey == Qt::Key_Enter;
}

bool TCustomDropDownElement::DropDownItemChosen(TDropDownItem*)
{
  return false;
}

bool TCustomDropDownElement::HasDropDown()
{
  return VisualOptions & voDropDown;
}

TDropDownItem* TCustomDropDownElement::FindDropDownItem(TDropDownItem*)
{
  return nullptr;
}

void TCustomDropDownElement::ShowDropDown()
{
  if (!Sheet) return;
  auto list = std::make_unique<TDropDownList>(
      Sheet, TDropDownList::TChooseEvent::Of<&TCustomDropDownElement::DropDownChoose>(this));
  TDropDownItem* current = FindDropDownItem(list->Root);
  // Set before the list is opened, so opening the way to a nested row sends the sheet no
  // notification; the width is measured afterwards, over the rows then shown.
  list->SetCurrent(current ? current : list->Root->FirstItem());
  const QPoint origin = ToSheet(QPoint(0, 0));
  list->SetAnchor(QRect(origin.x(), origin.y(), Width, Height));
  list->UpdateItemHeight();
  list->UpdateWidth();
  Sheet->OpenDropDown(list.release());
}

void TCustomDropDownElement::DropDownChoose(TDropDownList* AList)
{
  if (AList->Current && !DropDownItemChosen(AList->Current)) MessageBeep();
}

void TCustomDropDownElement::Activate()
{
  inherited::Activate();
  if (IsFocused() && DropDownOnFocusNew() && !(VisualState & vsFocusRefresh) && HasDropDown()) ShowDropDown();
}

void TCustomDropDownElement::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (IsEnterKey(AKey) && !(AShift & Qt::ControlModifier)) {
    if (HasDropDown()) ShowDropDown();
    // The inherited handler sees key 0 for Enter without Ctrl, even when there is no list, while
    // Ctrl+Enter reaches it unchanged.
    AKey = 0;
  }
  inherited::KeyDown(AKey, AShift);
}

void TCustomDropDownElement::KeyPress(QChar& AKey)
{
  if (AKey.unicode() == VkReturn && HasDropDown()) {
    AKey = QChar(0);
    return;
  }
  inherited::KeyPress(AKey);
}

void TCustomDropDownElement::DblClick()
{
  inherited::DblClick();
  if (HasDropDown()) ShowDropDown();
}

} // namespace Keyquill
