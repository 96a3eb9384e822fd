#pragma once
// The settings groups of the sheet form and the palette form.
#include "markup/Props.h"

namespace Keyquill {

class TSheetFormSettings : public TProperty
{
  KQ_OBJECT(TSheetFormSettings, TProperty)
public:
  TBooleanProperty* ShowHints;
  explicit TSheetFormSettings(TProperty* AParent = nullptr);
};

class TPaletteFormSettings : public TProperty
{
  KQ_OBJECT(TPaletteFormSettings, TProperty)
public:
  TBooleanProperty* ShowHeaders;
  TBooleanProperty* ShowCaptions;
  TBooleanProperty* ShowHints;
  explicit TPaletteFormSettings(TProperty* AParent = nullptr);
};

// The editor windows' groups of one settings tree, which owns them.
struct TFormGroups
{
  TSheetFormSettings* SheetForm = nullptr;
  TPaletteFormSettings* PaletteForm = nullptr;

  // Makes "SheetForm" and "PaletteForm" at the end of ARoot, in this order.
  static TFormGroups AddTo(TProperty* ARoot);
};

// The groups of the program's settings tree, handed in by the program when it makes the tree;
// all null before that and after the tree is gone.
const TFormGroups& FormGroups();
void SetFormGroups(const TFormGroups& AGroups);

} // namespace Keyquill
