#pragma once
// Stands for a knot that no accepted class claims, keeping it as markup text so that the document
// saves it back unchanged.
#include "VisualElement.h"

#include <QStringList>

namespace Keyquill {

class TElement_Unaccepted : public TVisualElement
{
  KQ_ELEMENT(TElement_Unaccepted, TVisualElement)
public:
  static constexpr int MaxShownLine = 100;
  static constexpr int TabWidth = 8;

  // The stored knot as markup lines, and its name.
  QStringList Lines;
  QString StoredKnotName;

  explicit TElement_Unaccepted(const TElementContext& AContext);

  bool HasValue() override;
  void Check() override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void VisibilityChanged() override;

  // A line as it is shown: tabs widened, overlong lines cut.
  static QString DisplayLine(const QString& ALine);
  void Measure();
};

} // namespace Keyquill
