/*
 * Builds the sheet and sounds settings groups and keeps a theme holder in step with the theme and
 * font size chosen there. The holder is brought up to date whenever it is asked for and on each
 * change notice, so values set without a notice still reach it. The program's groups are reached
 * through one shared pair of pointers.
 */
#include "SheetSettings.h"

#include "render/SheetTheme.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TSheetSettings, TProperty)
KQ_DEFINE_CLASS(TSoundsSettings, TProperty)

QStringList TSheetSettings::FontSizeNames()
{
  return {QString(), QStringLiteral("Large"), QStringLiteral("Great")};
}

TSheetSettings::TSheetSettings(TProperty* AParent)
    : TProperty(AParent, QStringLiteral("Sheet")), FThemeHolder(std::make_unique<TSheetThemeHolder>())
{
  Theme = new TStringProperty(this, QStringLiteral("Theme"), QStringLiteral("Default"));
  FontSize = new TEnumProperty(this, QStringLiteral("FontSize"), FontSizeNames());
  NonPrintingCharacters = new TBooleanProperty(this, QStringLiteral("NonPrintingCharacters"), false);
  // The width of a thin window border.
  CaretSize = new TIntegerProperty(this, QStringLiteral("CaretSize"), 1, 1, 20);
  FocusNew = new TBooleanProperty(this, QStringLiteral("FocusNew"), false);
  DropDownOnFocusNew = new TBooleanProperty(this, QStringLiteral("DropDownOnFocusNew"), true);
  IncreaseWorkspaceHeight = new TBooleanProperty(this, QStringLiteral("IncreaseWorkspaceHeight"), false);
}

// Defined here because the header only declares TSheetThemeHolder, and the unique_ptr needs the
// complete type to delete it.
TSheetSettings::~TSheetSettings() = default;

TSheetThemeHolder& TSheetSettings::ThemeHolder()
{
  FThemeHolder->SetName(Theme->Value);
  if (FThemeHolder->SizeStep() != FontSize->Value) FThemeHolder->SetSizeStep(FontSize->Value);
  return *FThemeHolder;
}

bool TSheetSettings::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  if (AMsg == pmChanged) {
    // The holder takes over the new name and size first, so the callbacks below already find it up
    // to date.
    ThemeHolder();
    // Told that the theme changed, even to the same name, the theme is read again from its files.
    if (AParam1 == reinterpret_cast<intptr_t>(Theme)) FThemeHolder->Drop();
    if (AParam1 == reinterpret_cast<intptr_t>(Theme) && OnThemeChanged)
      OnThemeChanged(this);
    else if (AParam1 == reinterpret_cast<intptr_t>(FontSize) && OnFontSizeChanged)
      OnFontSizeChanged(this);
  }
  // The notice goes on to the base class in every case, after the callbacks have run.
  return TProperty::Message(AMsg, AParam1, AParam2);
}

TSoundsSettings::TSoundsSettings() : TProperty(nullptr, QStringLiteral("Sounds"))
{
  Enabled = new TBooleanProperty(this, QStringLiteral("Enabled"), true);
}

namespace {
TSheetGroups GProgramGroups;
}

const TSheetGroups& SheetGroups()
{
  return GProgramGroups;
}

void SetSheetGroups(const TSheetGroups& AGroups)
{
  // Copies the pointers only; the groups stay owned by whoever made them.
  GProgramGroups = AGroups;
}

} // namespace Keyquill
