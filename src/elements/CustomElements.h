#pragma once
// The small bases of the element kinds: an element with a drop-down list of choices, an element
// drawn as one small image, and an element that behaves like a push button.
#include "document/VisualElement.h"

namespace Keyquill {

class TDropDownItem;
class TDropDownList;

class TCustomDropDownElement : public TVisualElement
{
  KQ_ELEMENT(TCustomDropDownElement, TVisualElement)
public:
  // Visual options of drop-down elements
  static constexpr uint16_t voDropDown = 256;

  // Apply the chosen row; false refuses it (the user hears a beep).
  virtual bool DropDownItemChosen(TDropDownItem* AItem);
  virtual bool HasDropDown();
  // May add rows under AItems first; the row to preselect, or null for the first.
  virtual TDropDownItem* FindDropDownItem(TDropDownItem* AItems);

  // Fills a list for this element and hands it to the sheet, which keeps it open.
  void ShowDropDown();

  void Activate() override;
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
  void DblClick() override;

private:
  void DropDownChoose(TDropDownList* AList);
};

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
