/*
 * Builds the settings groups "Data", "Naming" and "Log" out of child properties and keeps the
 * program's current set of pointers to them. AddTo makes the three groups under a sheet and only
 * returns the pointers; SetElementGroups has to store them before ElementGroups can hand them to
 * readers such as the log's message filter.
 */
#include "ElementSettings.h"

#include <QStandardPaths>

namespace Keyquill {

KQ_DEFINE_CLASS(TExternalEditorSettings, TProperty)
KQ_DEFINE_CLASS(TDataElementSettings, TProperty)
KQ_DEFINE_CLASS(TNamingSettings, TProperty)
KQ_DEFINE_CLASS(TLogSettings, TProperty)

TExternalEditorSettings::TExternalEditorSettings(TProperty* AParent, const QString& AName)
    : TProperty(AParent, AName)
{
  // The strings stand in the order of eaShell, eaCustomEditor and eaNone (0, 1, 2), so the empty
  // string takes the place of eaShell. Keep both lists in step.
  DefaultAction = new TEnumProperty(this, QStringLiteral("DefaultAction"),
                                    {QString(), QStringLiteral("CustomEditor"), QStringLiteral("None")});
  CustomEditor = new TStringProperty(this, QStringLiteral("CustomEditor"), QString());
}

TDataElementSettings::TDataElementSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Data"))
{
  ExternalEditorBitmaps = new TExternalEditorSettings(this, QStringLiteral("ExternalEditorBitmaps"));
  ExternalEditorIcons = new TExternalEditorSettings(this, QStringLiteral("ExternalEditorIcons"));
  ExternalEditorCursors = new TExternalEditorSettings(this, QStringLiteral("ExternalEditorCursors"));
  ExternalEditorMetafiles = new TExternalEditorSettings(this, QStringLiteral("ExternalEditorMetafiles"));
  ExternalEditorOther = new TExternalEditorSettings(this, QStringLiteral("ExternalEditorOther"));
}

bool TDataElementSettings::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // The programs are tried in the order listed and the first one found wins: with only mtpaint and
  // gimp installed, the path of mtpaint is set. With none installed, CustomEditor is not touched
  // here.
  if (AMsg == pmSetDefaults)
    for (const char* program : {"kolourpaint", "pinta", "mtpaint", "gimp"}) {
      const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
      if (!path.isEmpty()) {
        ExternalEditorBitmaps->CustomEditor->SetValue(path);
        break;
      }
    }
  return TProperty::Message(AMsg, AParam1, AParam2);
}

TNamingSettings::TNamingSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Naming"))
{
  FillEnabled = new TBooleanProperty(this, QStringLiteral("FillEnabled"), true);
  FillMode = new TEnumProperty(
      this, QStringLiteral("FillMode"),
      {QString(), QStringLiteral("Upper"), QStringLiteral("Lower"), QStringLiteral("Extra")});
  FillNumberFirst = new TBooleanProperty(this, QStringLiteral("FillNumberFirst"), true);
  FillUnderscore = new TBooleanProperty(this, QStringLiteral("FillUnderscore"), false);
  FillDigits = new TIntegerProperty(this, QStringLiteral("FillDigits"), 1, 1, 12);
}

TLogSettings::TLogSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Log"))
{
  WriteInformation = new TBooleanProperty(this, QStringLiteral("WriteInformation"), true);
  WriteHints = new TBooleanProperty(this, QStringLiteral("WriteHints"), true);
  WriteWarnings = new TBooleanProperty(this, QStringLiteral("WriteWarnings"), true);
}

namespace {
// Starts with three null pointers, so a reader has to test a group before using it.
TElementGroups GProgramGroups;
}

TElementGroups TElementGroups::AddTo(TProperty* ASheet)
{
  TElementGroups groups;
  groups.Data = new TDataElementSettings(ASheet);
  groups.Naming = new TNamingSettings(ASheet);
  groups.Log = new TLogSettings(ASheet);
  return groups;
}

const TElementGroups& ElementGroups()
{
  return GProgramGroups;
}

void SetElementGroups(const TElementGroups& AGroups)
{
  // Copies the pointers, not the groups. Storing a default TElementGroups sets all three to null
  // again, which is needed once the tree that owns them goes away.
  GProgramGroups = AGroups;
}

} // namespace Keyquill
