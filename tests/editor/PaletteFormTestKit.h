#pragma once
// A root element that offers the palette entries a test gives it, answers the states the test
// sets and logs what it runs; and a group of test entries that leaves the palette again.
#include "TestElements.h"
#include "document/Palette.h"

#include <QHash>
#include <QStringList>

namespace Keyquill::Test {

class TElement_PaletteFormRoot : public TElement_TestRoot
{
  KQ_ELEMENT(TElement_PaletteFormRoot, TElement_TestRoot)
public:
  TPaletteItemList Offered;
  QHash<TPaletteItem*, TPaletteItemState> States;
  QStringList* Log = nullptr;

  void GetPaletteItems(TPaletteItemList& AList) override;
  void GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
};

// An item that offers its own entries (for selections) and logs what it runs.
class TElement_PaletteFormItem : public TElement_TestItem
{
  KQ_ELEMENT(TElement_PaletteFormItem, TElement_TestItem)
public:
  TPaletteItemList Offered;
  QStringList* Log = nullptr;

  void GetPaletteItems(TPaletteItemList& AList) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
};

// Logs "sub <value>" for the sub-command it runs.
class TLoggingSubItem : public TSubExecutablePaletteItem
{
public:
  QStringList* Log = nullptr;
  using TSubExecutablePaletteItem::TSubExecutablePaletteItem;
  void ExecuteSub(TVisualElement* AElement, const QString& AValue) override;
  void GetSubCommands(TVisualElement* AElement, QStringList& ACaptions, QStringList& AValues) override;
};

} // namespace Keyquill::Test
