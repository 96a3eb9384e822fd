#pragma once
// Containers that size themselves to their visible visual children; the sheet root is one.
#include "VisualElement.h"

namespace Keyquill {

class TPanelElement : public TVisualElement
{
  KQ_ELEMENT(TPanelElement, TVisualElement)
public:
  void GetAvailableSize(TVisualElement* ASub, QSize& ASize) override;
  void InsertVisualChild(TVisualElement* AChild, TVisualElement* ABefore) override;
  void RemoveVisualChild(TVisualElement* AChild) override;
  void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline) override;
  void SubVisibilityChanged(TVisualElement* ASub) override;
  void VisibilityChanged() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;

  // Sizes the panel to the extent of its visible children (when on a sheet and visible).
  void Measure();
};

// The root of every sheet: belongs to no scheme and answers the view size.
class TSheetElement : public TPanelElement
{
  KQ_ELEMENT(TSheetElement, TPanelElement)
public:
  void GetAvailableSize(TVisualElement* ASub, QSize& ASize) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
};

} // namespace Keyquill
