/*
 * Creates the settings groups of the sheet form and the palette form, with their switches set to
 * true, and keeps one program-wide set of pointers to such groups. SetFormGroups copies pointers
 * and owns nothing, so an empty TFormGroups has to be set before the tree they point into goes.
 */
#include "FormSettings.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TSheetFormSettings, TProperty)
KQ_DEFINE_CLASS(TPaletteFormSettings, TProperty)

TSheetFormSettings::TSheetFormSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("SheetForm"))
{
  ShowHints = new TBooleanProperty(this, QStringLiteral("ShowHints"), true);
}

TPaletteFormSettings::TPaletteFormSettings(TProperty* AParent)
    : TProperty(AParent, QStringLiteral("PaletteForm"))
{
  ShowHeaders = new TBooleanProperty(this, QStringLiteral("ShowHeaders"), true);
  ShowCaptions = new TBooleanProperty(this, QStringLiteral("ShowCaptions"), true);
  ShowHints = new TBooleanProperty(this, QStringLiteral("ShowHints"), true);
}

namespace {
TFormGroups GProgramGroups;
}

TFormGroups TFormGroups::AddTo(TProperty* ARoot)
{
  TFormGroups groups;
  groups.SheetForm = new TSheetFormSettings(ARoot);
  groups.PaletteForm = new TPaletteFormSettings(ARoot);
  return groups;
}

const TFormGroups& FormGroups()
{
  return GProgramGroups;
}

void SetFormGroups(const TFormGroups& AGroups)
{
  GProgramGroups = AGroups;
}

} // namespace Keyquill
