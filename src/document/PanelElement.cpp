/*
 * Keeps a panel just large enough for its visible visual children. The change handlers first let
 * the inherited class do its part and then call Measure, which recomputes the extent from all
 * children and sets the bounds. The sheet root differs in taking its available size from the
 * sheet's view.
 */
#include "PanelElement.h"

#include "Sheet.h"
#include "render/SheetCanvas.h"

#include <algorithm>
#include <climits>

namespace Keyquill {

KQ_DEFINE_ELEMENT(TPanelElement, TVisualElement)
KQ_DEFINE_ELEMENT(TSheetElement, TPanelElement)

void TPanelElement::GetAvailableSize(TVisualElement*, QSize& ASize)
{
  // Asks on behalf of the panel itself, not of the sub. INT_MAX stands for unlimited and must stay
  // exact, so margins come off finite sizes only: 300 with margins of 10 and 10 leaves 280.
  inherited::GetAvailableSize(this, ASize);
  QMargins margins;
  GetMargins(margins);
  if (ASize.width() != INT_MAX) ASize.setWidth(ASize.width() - margins.left() - margins.right());
  if (ASize.height() != INT_MAX) ASize.setHeight(ASize.height() - margins.top() - margins.bottom());
}

void TPanelElement::InsertVisualChild(TVisualElement* AChild, TVisualElement* ABefore)
{
  inherited::InsertVisualChild(AChild, ABefore);
  if (AChild->IsVisible()) Measure();
}

void TPanelElement::RemoveVisualChild(TVisualElement* AChild)
{
  inherited::RemoveVisualChild(AChild);
  if (AChild->IsVisible()) Measure();
}

void TPanelElement::SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline)
{
  inherited::SubBoundsChanged(ASub, AOldBounds, AOldBaseline);
  // A change of the baseline alone does not alter the extent, so it causes no new measurement.
  if (ASub->IsVisible() && (AOldBounds.size() != ASub->BoundsRect().size() ||
                            AOldBounds.topLeft() != ASub->BoundsRect().topLeft()))
    Measure();
}

void TPanelElement::SubVisibilityChanged(TVisualElement* ASub)
{
  inherited::SubVisibilityChanged(ASub);
  // Measured whichever way the visibility went, as a sub that has just been hidden must stop
  // counting.
  Measure();
}

void TPanelElement::VisibilityChanged()
{
  inherited::VisibilityChanged();
  Measure();
}

void TPanelElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  Measure();
}

void TPanelElement::Measure()
{
  if (!Sheet || !IsVisible() || IsDestroying()) return;
  int right = 0;
  int bottom = 0;
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual)
    if (child->IsVisible()) {
      right = std::max(right, child->Left + child->Width);
      bottom = std::max(bottom, child->Top + child->Height);
    }
  QMargins margins;
  GetMargins(margins);
  // Only the far margins are added, since the children's positions already include their distance
  // from the near edges: a child at 10 with width 90 and a right margin of 5 gives 105. Without a
  // visible child reaching past 0 the panel keeps its size.
  const int width = right > 0 ? right + margins.right() : Width;
  const int height = bottom > 0 ? bottom + margins.bottom() : Height;
  SetBounds(Left, Top, width, height, Baseline);
}

void TSheetElement::GetAvailableSize(TVisualElement*, QSize& ASize)
{
  if (Sheet)
    ASize = Sheet->ViewSize;
  else
    ASize = QSize(INT_MAX, INT_MAX);
}

void TSheetElement::Paint(TCustomSheetCanvas* ACanvas, int)
{
  ACanvas->DrawThemeElement(steSheet, ClientRect());
}

} // namespace Keyquill
