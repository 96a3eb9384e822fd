#pragma once
// The settings tree: every user preference, loaded from the settings file at start and written
// back after every change.
#include "editor/FormSettings.h"
#include "elements/ElementSettings.h"
#include "markup/Props.h"

#include <QString>

#include <memory>

namespace Keyquill {

class TKnot;
class TSessionFile;
class TSheetSettings;
class TSoundsSettings;

class TGeneralSettings : public TProperty
{
  KQ_OBJECT(TGeneralSettings, TProperty)
public:
  // "Method": index 0 sends character messages, index 1 (the default) injects key events.
  static constexpr int tmMethod1 = 0, tmMethod2 = 1;

  TStringProperty* Language;
  TBooleanProperty* AutoStart;
  TBooleanProperty* ShowInTray;
  TBooleanProperty* ShowByHotKey;
  TStringProperty* HotKey;
  TBooleanProperty* HideByEsc;
  TBooleanProperty* HideToTrayByMinimizeButton;
  TStringProperty* DataFileName;
  TStringProperty* BackupFileName;
  TStringProperty* DropDownHotKey;
  TEnumProperty* Method;
  TIntegerProperty* Interval;
  TBooleanProperty* UseAccessibilityBus;

  explicit TGeneralSettings(TProperty* AParent = nullptr);
  // At the first start the language follows the user's system language.
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
};

class TSearchSettings : public TProperty
{
  KQ_OBJECT(TSearchSettings, TProperty)
public:
  TBooleanProperty* CaseSensitiveByDefault;
  TBooleanProperty* VisibleOnlyByDefault;
  TBooleanProperty* EnabledOnlyByDefault;
  explicit TSearchSettings(TProperty* AParent = nullptr);
};

class TPrintSettings : public TProperty
{
  KQ_OBJECT(TPrintSettings, TProperty)
public:
  TStringProperty* Theme;
  TEnumProperty* FontSize;
  TIntegerProperty* Scale;
  explicit TPrintSettings(TProperty* AParent = nullptr);
};

class TMiscSettings : public TProperty
{
  KQ_OBJECT(TMiscSettings, TProperty)
public:
  TBooleanProperty* BackupOnSave;
  explicit TMiscSettings(TProperty* AParent = nullptr);
};

// The root: its own five groups, then the groups of other layers, which it makes and owns as well
// ("Data", "Naming" and "Log" under "Sheet", then "SheetForm" and "PaletteForm"), and "Sounds" held
// apart from the stored tree. Every tree is whole and independent, so the settings dialog can edit
// a copy and assign it back.
class TSettings : public TProperty
{
  KQ_OBJECT(TSettings, TProperty)
public:
  TGeneralSettings* General;
  TSheetSettings* Sheet;
  TSearchSettings* Search;
  TPrintSettings* Print;
  TMiscSettings* Misc;
  TElementGroups Elements;
  TFormGroups Forms;

  TSettings();
  // Hands the layers null groups when this is the program's tree.
  ~TSettings() override;

  TSoundsSettings* Sounds() const { return FSounds.get(); }
  // The stored tree, then "Sounds".
  void Assign(TProperty* ASource) override;

  // Makes ASettings (or none) the program's tree: the layers reach their groups in it from now on.
  static void SetProgram(TSettings* ASettings);
  static TSettings* Program();

private:
  std::unique_ptr<TSoundsSettings> FSounds;
};

// Where the program keeps its files: beside the executable, named after it, or in the user's XDG
// folders when the executable's folder is not writable.
struct TAppPaths
{
  QString Executable;   // full path
  QString BaseName;     // the executable's name without extension
  QString ConfigFolder; // settings and session
  QString DataFolder;   // data and backup
  bool BesideExecutable = true;

  static TAppPaths ForExecutable(const QString& AExecutable);
  QString SettingsFileName() const { return ConfigFolder + u'/' + BaseName + QStringLiteral(".settings"); }
  QString SessionFileName() const { return ConfigFolder + u'/' + BaseName + QStringLiteral(".session"); }
  QString DefaultDataFileName() const { return DataFolder + u'/' + BaseName + QStringLiteral(".tpt"); }
  QString DefaultBackupFileName() const
  {
    return DataFolder + u'/' + BaseName + QStringLiteral("Backup.tpt");
  }
};

// Reads the settings tree from its file and writes it back after every change.
class TSettingsFile
{
public:
  TSettingsFile(TSettings* ASettings, const TAppPaths& APaths);
  ~TSettingsFile();

  // The first start (no file) sends pmSetDefaults through the tree and sets Modified.
  void Load();
  // Errors leave the settings in memory and the old file whole; answers whether it was written.
  bool Write();
  bool FirstStart() const { return FFirstStart; }
  bool Modified = false;
  // Write after every change that reaches the root.
  void SetAutoWrite(bool AValue);
  TSessionFile* File() const { return FFile.get(); }

private:
  void RootChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  TSettings* FSettings;
  TAppPaths FPaths;
  std::unique_ptr<TSessionFile> FFile;
  bool FFirstStart = false;
  bool FAutoWrite = false;
  bool FWriting = false;
};

} // namespace Keyquill
