#pragma once
// Operations of a scheme: they bracket the scheme's message list, and element operations find their
// element again by its identity (never by a pointer, which undo may outlive).
#include "UndoRedo.h"

namespace Keyquill {

class TElement;
class TScheme;
class TVisualElement;

class TSchemeOperation : public TOperation
{
  KQ_OBJECT(TSchemeOperation, TOperation)
public:
  TScheme* Scheme = nullptr;
  bool TrackMessages = false;

  TSchemeOperation() = default;
  TSchemeOperation(TScheme* AScheme, bool ATrackMessages) : Scheme(AScheme), TrackMessages(ATrackMessages) {}

  void BeforeAction() override;
  void AfterAction() override;

  void Post();
};

class TSchemeGroupingOperation : public TGroupingOperation
{
  KQ_OBJECT(TSchemeGroupingOperation, TGroupingOperation)
public:
  TScheme* Scheme = nullptr;
  bool TrackMessages = false;

  TSchemeGroupingOperation() = default;
  explicit TSchemeGroupingOperation(const QString& ACaption) : TGroupingOperation(ACaption) {}

  void BeforeAction() override;
  void AfterAction() override;
};

class TElementOperation : public TSchemeOperation
{
  KQ_OBJECT(TElementOperation, TSchemeOperation)
public:
  int32_t ElementID = 0;
  bool WasFocused = false;

  TElementOperation() = default;
  TElementOperation(TElement* AElement, bool ATrackMessages);

  void DoIt() override;
  void UndoIt() override;
  // Both give the focus back to the element when it had it; concrete operations then change it.
  virtual void DoOnElement(TElement* AElement);
  virtual void UndoOnElement(TElement* AElement);

  TElement* FindElement() const;

private:
  void Run(bool AUndo);
};

class TVisualElementDisableOperation : public TElementOperation
{
  KQ_OBJECT(TVisualElementDisableOperation, TElementOperation)
public:
  bool NewDisabled = false;
  bool OldDisabled = false;

  using TElementOperation::TElementOperation;

  void GetCaption(QString& AText) override;
  void DoOnElement(TElement* AElement) override;
  void UndoOnElement(TElement* AElement) override;
};

} // namespace Keyquill
