#include "CustomElements.h"

#include "document/DropDownList.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "render/ImageList.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TCustomDropDownElement, TVisualElement)
KQ_DEFINE_ELEMENT(TCustomSmallImageElement, TVisualElement)
KQ_DEFINE_ELEMENT(TCustomButtonElement, TVisualElement)

namespace {

constexpr int VkReturn = 13;
constexpr int VkSpace = 32;

bool DropDownOnFocusNew()
{
  const TSheetSettings* settings = SheetGroups().Sheet;
  return !settings || settings->DropDownOnFocusNew->Value;
}

} // namespace

// --- drop-down elements ---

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
  if (AKey == VkReturn && !(AShift & Qt::ControlModifier)) {
    if (HasDropDown()) ShowDropDown();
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

// --- small-image elements ---

TCustomSmallImageElement::TCustomSmallImageElement(const TElementContext& AContext) : inherited(AContext)
{
  IncludeVisualOptions(voDisablable);
  Width = SmallImages().CellSize().width();
  Height = SmallImages().CellSize().height();
}

void TCustomSmallImageElement::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  ACanvas->DrawImage(TCustomSheetCanvas::ilSmall, 0, 0, ImageIndex());
}

int16_t TCustomSmallImageElement::GetCursor(const QPoint& APoint)
{
  if (auto* owner = dynamic_cast<TVisualElement*>(ParentElement()))
    return owner->GetCursor(owner->FromSheet(ToSheet(APoint)));
  return inherited::GetCursor(APoint);
}

// --- button elements ---

TCustomButtonElement::TCustomButtonElement(const TElementContext& AContext) : inherited(AContext)
{
  IncludeVisualOptions(voClickFocus);
}

void TCustomButtonElement::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (AKey == VkReturn || AKey == VkSpace) {
    Click();
    AKey = 0;
    return;
  }
  inherited::KeyDown(AKey, AShift);
}

void TCustomButtonElement::KeyPress(QChar& AKey)
{
  if (AKey.unicode() == VkReturn || AKey.unicode() == VkSpace) {
    AKey = QChar(0);
    return;
  }
  inherited::KeyPress(AKey);
}

} // namespace Keyquill
