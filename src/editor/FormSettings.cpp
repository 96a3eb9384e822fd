#include "FormSettings.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TSheetFormSettings, TProperty)
KQ_DEFINE_CLASS(TPaletteFormSettings, TProperty)

TSheetFormSettings::TSheetFormSettings() : TProperty(nullptr, QStringLiteral("SheetForm"))
{
  ShowHints = new TBooleanProperty(this, QStringLiteral("ShowHints"), true);
}

TPaletteFormSettings::TPaletteFormSettings() : TProperty(nullptr, QStringLiteral("PaletteForm"))
{
  ShowHeaders = new TBooleanProperty(this, QStringLiteral("ShowHeaders"), true);
  ShowCaptions = new TBooleanProperty(this, QStringLiteral("ShowCaptions"), true);
  ShowHints = new TBooleanProperty(this, QStringLiteral("ShowHints"), true);
}

TSheetFormSettings& SheetFormSettings()
{
  static TSheetFormSettings Instance;
  return Instance;
}

TPaletteFormSettings& PaletteFormSettings()
{
  static TPaletteFormSettings Instance;
  return Instance;
}

} // namespace Keyquill
