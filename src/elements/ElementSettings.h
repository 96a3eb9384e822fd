#pragma once
// The settings groups of the element kinds: external editors of pictures, naming, the log.
#include "markup/Props.h"

namespace Keyquill {

class TExternalEditorSettings : public TProperty
{
  KQ_OBJECT(TExternalEditorSettings, TProperty)
public:
  static constexpr int eaShell = 0, eaCustomEditor = 1, eaNone = 2;

  TEnumProperty* DefaultAction;
  TStringProperty* CustomEditor;

  TExternalEditorSettings() : TExternalEditorSettings(nullptr, QString()) {}
  TExternalEditorSettings(TProperty* AParent, const QString& AName);
};

// "Data": one external-editor group per kind of picture.
class TDataElementSettings : public TProperty
{
  KQ_OBJECT(TDataElementSettings, TProperty)
public:
  TExternalEditorSettings* ExternalEditorBitmaps;
  TExternalEditorSettings* ExternalEditorIcons;
  TExternalEditorSettings* ExternalEditorCursors;
  TExternalEditorSettings* ExternalEditorMetafiles;
  TExternalEditorSettings* ExternalEditorOther;

  explicit TDataElementSettings(TProperty* AParent = nullptr);
  // At the first start the bitmap editor is a paint program found on the system, if any.
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
};

class TNamingSettings : public TProperty
{
  KQ_OBJECT(TNamingSettings, TProperty)
public:
  TBooleanProperty* FillEnabled;
  TEnumProperty* FillMode; // "", "Upper", "Lower", "Extra"
  TBooleanProperty* FillNumberFirst;
  TBooleanProperty* FillUnderscore;
  TIntegerProperty* FillDigits;

  explicit TNamingSettings(TProperty* AParent = nullptr);
};

class TLogSettings : public TProperty
{
  KQ_OBJECT(TLogSettings, TProperty)
public:
  TBooleanProperty* WriteInformation;
  TBooleanProperty* WriteHints;
  TBooleanProperty* WriteWarnings;

  explicit TLogSettings(TProperty* AParent = nullptr);
};

// The element kinds' groups of one settings tree, which owns them.
struct TElementGroups
{
  TDataElementSettings* Data = nullptr;
  TNamingSettings* Naming = nullptr;
  TLogSettings* Log = nullptr;

  // Makes "Data", "Naming" and "Log" at the end of ASheet, in this order.
  static TElementGroups AddTo(TProperty* ASheet);
};

// The groups of the program's settings tree, handed in by the program when it makes the tree;
// all null before that and after the tree is gone.
const TElementGroups& ElementGroups();
void SetElementGroups(const TElementGroups& AGroups);

} // namespace Keyquill
