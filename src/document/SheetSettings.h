#pragma once
// The "Sheet" settings group, and the interface sounds switch that is never stored.
#include "markup/Props.h"

#include <functional>
#include <memory>

namespace Keyquill {

class TSheetThemeHolder;

class TSheetSettings : public TProperty
{
  KQ_OBJECT(TSheetSettings, TProperty)
public:
  TStringProperty* Theme;
  TEnumProperty* FontSize;
  TBooleanProperty* NonPrintingCharacters;
  TIntegerProperty* CaretSize;
  TBooleanProperty* FocusNew;
  TBooleanProperty* DropDownOnFocusNew;
  TBooleanProperty* IncreaseWorkspaceHeight;

  // Filled in by the theme code: drop the loaded theme (and the text attributes made from it),
  // or apply a new font size to it.
  std::function<void(TSheetSettings*)> OnThemeChanged;
  std::function<void(TSheetSettings*)> OnFontSizeChanged;

  explicit TSheetSettings(TProperty* AParent = nullptr);
  ~TSheetSettings() override;
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;

  // The theme this group names, loaded on first use and kept in step with "Theme" and "FontSize"
  // (also after values were read without notice, as a settings file is). A change notice of
  // "Theme" drops the loaded theme, so the next use reads the theme files again. The program's
  // sheets paint with the holder of the program's group.
  TSheetThemeHolder& ThemeHolder();

  // Index 0 "Normal" (stored empty), 1 "Large", 2 "Great" (shown as "Extra large").
  static QStringList FontSizeNames();

private:
  std::unique_ptr<TSheetThemeHolder> FThemeHolder;
};

// "Sounds": kept apart from the stored tree, so it is neither loaded nor saved.
class TSoundsSettings : public TProperty
{
  KQ_OBJECT(TSoundsSettings, TProperty)
public:
  TBooleanProperty* Enabled;
  TSoundsSettings();
};

// The sheet's groups of the program's settings, handed in by the program when it makes the tree;
// both null before that and after the tree is gone.
struct TSheetGroups
{
  TSheetSettings* Sheet = nullptr;
  TSoundsSettings* Sounds = nullptr;
};

const TSheetGroups& SheetGroups();
void SetSheetGroups(const TSheetGroups& AGroups);

} // namespace Keyquill
