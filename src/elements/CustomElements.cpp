/*
 * Supplies the shared behaviour of elements drawn as one small image and of elements that act as
 * push buttons. The first takes its size from the image list and asks its parent for the cursor;
 * the second turns key codes into Click, which derived classes implement.
 */
#include "CustomElements.h"

#include "render/ImageList.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TCustomSmallImageElement, TVisualElement)
KQ_DEFINE_ELEMENT(TCustomButtonElement, TVisualElement)

namespace {

constexpr int VkReturn = 13;
constexpr int VkSpace = 32;

} // namespace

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
  // The point is converted by way of sheet coordinates, because the parent measures from its own
  // corner.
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
    // Zero marks the key as used.
    AKey = 0;
    return;
  }
  inherited::KeyDown(AKey, AShift);
}

void TCustomButtonElement::KeyPress(QChar& AKey)
{
  // KeyDown has done the click already; the character that follows is dropped without a second
  // one.
  if (AKey.unicode() == VkReturn || AKey.unicode() == VkSpace) {
    AKey = QChar(0);
    return;
  }
  inherited::KeyPress(AKey);
}

} // namespace Keyquill
