#pragma once
// The settings groups of the sheet form and the palette form.
#include "markup/Props.h"

namespace Keyquill {

class TSheetFormSettings : public TProperty
{
  KQ_OBJECT(TSheetFormSettings, TProperty)
public:
  TBooleanProperty* ShowHints;
  TSheetFormSettings();
};

class TPaletteFormSettings : public TProperty
{
  KQ_OBJECT(TPaletteFormSettings, TProperty)
public:
  TBooleanProperty* ShowHeaders;
  TBooleanProperty* ShowCaptions;
  TBooleanProperty* ShowHints;
  TPaletteFormSettings();
};

// The program-wide groups, created without parent and attached under the settings root at start.
TSheetFormSettings& SheetFormSettings();
TPaletteFormSettings& PaletteFormSettings();

} // namespace Keyquill
