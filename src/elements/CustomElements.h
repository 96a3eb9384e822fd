#pragma once
// The small bases of the element kinds: an element drawn as one small image and an element that
// behaves like a push button. The drop-down base lives with the document model, where text fields
// can derive from it.
#include "document/DropDownElement.h"

namespace Keyquill {

class TCustomSmallImageElement : public TVisualElement
{
  KQ_ELEMENT(TCustomSmallImageElement, TVisualElement)
public:
  // Sized as a cell of the small image list.
  explicit TCustomSmallImageElement(const TElementContext& AContext);

  // Into the small image list.
  virtual int ImageIndex() = 0;

  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  // The element that embeds this one answers for it.
  int16_t GetCursor(const QPoint& APoint) override;
};

class TCustomButtonElement : public TVisualElement
{
  KQ_ELEMENT(TCustomButtonElement, TVisualElement)
public:
  explicit TCustomButtonElement(const TElementContext& AContext);

  // Enter, Space and a mouse click press the button.
  void Click() override = 0;

  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
};

} // namespace Keyquill
