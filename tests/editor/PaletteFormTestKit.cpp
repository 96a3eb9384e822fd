/*
 * Lets a test choose palette entries and see them run. Both elements add their Offered entries to
 * those of the base class and log a run before passing it on. The root also answers with the
 * states the test has set. Log belongs to the test; while it is null, nothing is logged.
 */
#include "PaletteFormTestKit.h"

namespace Keyquill::Test {

KQ_DEFINE_ELEMENT(TElement_PaletteFormRoot, TElement_TestRoot)

void TElement_PaletteFormRoot::GetPaletteItems(TPaletteItemList& AList)
{
  inherited::GetPaletteItems(AList);
  for (TPaletteItem* item : Offered)
    if (!AList.contains(item)) AList.append(item);
}

void TElement_PaletteFormRoot::GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState)
{
  inherited::GetPaletteItemState(AItem, AState);
  // Replaces the inherited state as a whole, and only for entries the test has set.
  if (States.contains(AItem)) AState = States.value(AItem);
}

bool TElement_PaletteFormRoot::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  if (Log)
    Log->append(
        QStringLiteral("run %1 %2 %3")
            .arg(AItem->Caption(), AParam ? "on" : "off", Sheet && Sheet->IsUpdating() ? "bracket" : "-"));
  // The base class runs first; an offered entry yields true even if that returned false.
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam) || Offered.contains(AItem);
}

KQ_DEFINE_ELEMENT(TElement_PaletteFormItem, TElement_TestItem)

void TElement_PaletteFormItem::GetPaletteItems(TPaletteItemList& AList)
{
  inherited::GetPaletteItems(AList);
  for (TPaletteItem* item : Offered)
    if (!AList.contains(item)) AList.append(item);
}

bool TElement_PaletteFormItem::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  if (Log)
    Log->append(QStringLiteral("run %1 on %2 %3")
                    .arg(AItem->Caption(), Name, Sheet && Sheet->IsUpdating() ? "bracket" : "-"));
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam) || Offered.contains(AItem);
}

void TLoggingSubItem::ExecuteSub(TVisualElement*, const QString& AValue)
{
  if (Log) Log->append("sub " + AValue);
}

void TLoggingSubItem::GetSubCommands(TVisualElement*, QStringList& ACaptions, QStringList& AValues)
{
  // Caption and value belong together by index.
  ACaptions = {"First", "Second"};
  AValues = {"v1", "v2"};
}

} // namespace Keyquill::Test
