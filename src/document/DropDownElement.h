#pragma once
// An element with a drop-down list of choices: the list opens on Enter, on a double click and,
// for a newly inserted element, when it is activated. Text fields derive from it, so that every
// field can offer suggestions.
#include "VisualElement.h"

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
  // Enter as the sheet gives it, and as Qt names it (text fields are also driven with Qt's keys).
  static bool IsEnterKey(int AKey);

  void Activate() override;
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
  void DblClick() override;

private:
  void DropDownChoose(TDropDownList* AList);
};

} // namespace Keyquill
