#pragma once
// The expand/collapse button of titled elements and logic frames, and the undoable operation that
// changes its state.
#include "CustomElements.h"
#include "document/SchemeOperation.h"

#include <QList>

namespace Keyquill {

class TExpandButton : public TCustomButtonElement
{
  KQ_ELEMENT(TExpandButton, TCustomButtonElement)
public:
  // Button flags
  static constexpr uint8_t bfInitiallyExpanded = 1;
  // Element messages
  static constexpr int emExpandStateChanged = 8;
  // AParam1 points to a bool, true when nobody changes it: whether the button counts as empty.
  static constexpr int emQueryEmpty = 9;
  // The cursor the program registers for the button (document/SheetCursors.h).
  static constexpr int16_t crExpandButton = 2;
  // Registers that cursor; done before the button first answers with it.
  static void RegisterCursor();

  uint8_t ButtonFlags = 0;
  bool Expanded = false;
  // The containers the button shows and hides; not owned.
  QList<TVisualElement*> Containers;

  explicit TExpandButton(const TElementContext& AContext);

  // The button as an inner part of AOwner, shown under AVisualParent.
  static TExpandButton* Create(TElement* AOwner, bool AInitiallyExpanded, TElement* ABefore,
                               TVisualElement* AVisualParent, TVisualElement* AVisualBefore = nullptr);

  bool InitiallyExpanded() const { return ButtonFlags & bfInitiallyExpanded; }
  void AddContainer(TVisualElement* AContainer);
  // Directly, without undo: loading and undo use it.
  void SetExpanded(bool AValue);
  void UpdateSize();

  // Plays the collapse or expand sound, then changes the state through the undo manager.
  void Click() override;
  bool IsEmpty() override;
  void OptionsChanged(uint8_t AOldOptions) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void GetHint(QString& AHint) override;
  void GetMargins(QMargins& ARect) override;
  void FocusChanged() override;
  void VisibilityChanged() override;
  void EffectivelyDisabledChanged() override;
  int16_t GetCursor(const QPoint& APoint) override;

private:
  QString StateAttributeName(TSchemeFiler* AFiler, TKnot* AKnot);
};

class TExpandButtonOperation : public TElementOperation
{
  KQ_OBJECT(TExpandButtonOperation, TElementOperation)
public:
  bool NewState = false;
  bool OldState = false;

  TExpandButtonOperation(TExpandButton* AButton, bool ANewState);

  void DoOnElement(TElement* AElement) override;
  void UndoOnElement(TElement* AElement) override;
  // Expanding and collapsing change the view, not the content.
  uint32_t GetFlags() override;
};

} // namespace Keyquill
