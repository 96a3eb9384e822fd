#pragma once
// The small sign above an element that has check messages; its hint lists them.
#include "VisualElement.h"

namespace Keyquill {

class TMessagesSignElement : public TVisualElement
{
  KQ_ELEMENT(TMessagesSignElement, TVisualElement)
public:
  // The element whose messages the sign shows; it owns the sign.
  TVisualElement* Owner = nullptr;

  explicit TMessagesSignElement(const TElementContext& AContext);

  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void GetHint(QString& AHint) override;
};

} // namespace Keyquill
