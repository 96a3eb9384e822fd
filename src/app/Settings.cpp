/*
 * Builds the tree of preferences with its defaults, decides where the program's files live, and
 * moves values between tree and settings file. TAppPaths supplies the folders, TSettingsFile::Load
 * fills the tree from them and the file, and with automatic writing on, each change notice from
 * the root leads to Write. The session file's knot is only a carrier, filled for a transfer and
 * cleared afterwards. One tree at a time can be the program's, and SetProgram points the other
 * layers at its groups.
 */
#include "Settings.h"

#include "document/SheetSettings.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace Keyquill {

KQ_DEFINE_CLASS(TGeneralSettings, TProperty)
KQ_DEFINE_CLASS(TSearchSettings, TProperty)
KQ_DEFINE_CLASS(TPrintSettings, TProperty)
KQ_DEFINE_CLASS(TMiscSettings, TProperty)
KQ_DEFINE_CLASS(TSettings, TProperty)

TGeneralSettings::TGeneralSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("General"))
{
  Language = new TStringProperty(this, QStringLiteral("Language"), QString());
  AutoStart = new TBooleanProperty(this, QStringLiteral("AutoStart"), false);
  ShowInTray = new TBooleanProperty(this, QStringLiteral("ShowInTray"), true);
  ShowByHotKey = new TBooleanProperty(this, QStringLiteral("ShowByHotKey"), false);
  HotKey = new TStringProperty(this, QStringLiteral("HotKey"), QStringLiteral("Ctrl+Shift+Y"));
  HideByEsc = new TBooleanProperty(this, QStringLiteral("HideByEsc"), true);
  HideToTrayByMinimizeButton =
      new TBooleanProperty(this, QStringLiteral("HideToTrayByMinimizeButton"), false);
  // The path defaults come from the executable's path before the file is read.
  DataFileName = new TStringProperty(this, QStringLiteral("DataFileName"), QString());
  BackupFileName = new TStringProperty(this, QStringLiteral("BackupFileName"), QString());
  DropDownHotKey = new TStringProperty(this, QStringLiteral("DropDownHotKey"), QStringLiteral("Ctrl+B"));
  Method = new TEnumProperty(this, QStringLiteral("Method"), {QStringLiteral("Method1"), QString()});
  // Default 1 and range 1 to 200, the same figures as DefaultInterval, MinInterval and MaxInterval
  // in TSendKeys.
  Interval = new TIntegerProperty(this, QStringLiteral("Interval"), 1, 1, 200);
  // Off until the user agrees: turning the bus on changes every application of the session.
  UseAccessibilityBus = new TBooleanProperty(this, QStringLiteral("UseAccessibilityBus"), false);
}

bool TGeneralSettings::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // TSettingsFile::Load sends this message only when no settings file exists, so a language stored
  // earlier is not replaced by the system's.
  if (AMsg == pmSetDefaults) Language->SetValue(Localization().UserLanguageCode(sid::ProgramName));
  return TProperty::Message(AMsg, AParam1, AParam2);
}

TSearchSettings::TSearchSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Search"))
{
  CaseSensitiveByDefault = new TBooleanProperty(this, QStringLiteral("CaseSensitiveByDefault"), false);
  VisibleOnlyByDefault = new TBooleanProperty(this, QStringLiteral("VisibleOnlyByDefault"), false);
  EnabledOnlyByDefault = new TBooleanProperty(this, QStringLiteral("EnabledOnlyByDefault"), false);
}

TPrintSettings::TPrintSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Print"))
{
  Theme = new TStringProperty(this, QStringLiteral("Theme"), QStringLiteral("Default"));
  FontSize = new TEnumProperty(this, QStringLiteral("FontSize"), TSheetSettings::FontSizeNames());
  Scale = new TIntegerProperty(this, QStringLiteral("Scale"), 50, 1, 500);
}

TMiscSettings::TMiscSettings(TProperty* AParent) : TProperty(AParent, QStringLiteral("Misc"))
{
  BackupOnSave = new TBooleanProperty(this, QStringLiteral("BackupOnSave"), true);
}

namespace {
// Not owned: whoever made the tree deletes it, and its destructor resets this pointer.
TSettings* GProgramSettings = nullptr;
}

TSettings::TSettings() : TProperty(nullptr, QString()), FSounds(std::make_unique<TSoundsSettings>())
{
  General = new TGeneralSettings(this);
  Sheet = new TSheetSettings(this);
  Search = new TSearchSettings(this);
  Print = new TPrintSettings(this);
  Misc = new TMiscSettings(this);
  // Sheet must exist by now, since the element groups become its children, while the form groups
  // hang directly under the root.
  Elements = TElementGroups::AddTo(Sheet);
  Forms = TFormGroups::AddTo(this);
}

TSettings::~TSettings()
{
  // Deleting a mere copy, such as one being edited, must leave the layers attached to the
  // program's tree.
  if (GProgramSettings == this) SetProgram(nullptr);
}

void TSettings::Assign(TProperty* ASource)
{
  inherited::Assign(ASource);
  // Sounds is no child of the tree, so the inherited copy does not reach it. A source that is not
  // a TSettings leaves the sounds unchanged.
  if (auto* source = dynamic_cast<TSettings*>(ASource)) FSounds->Assign(source->FSounds.get());
}

void TSettings::SetProgram(TSettings* ASettings)
{
  GProgramSettings = ASettings;
  // With a null tree each layer gets an empty set of groups, so none keeps pointers into a tree
  // about to be deleted.
  SetSheetGroups(ASettings ? TSheetGroups{ASettings->Sheet, ASettings->Sounds()} : TSheetGroups());
  SetElementGroups(ASettings ? ASettings->Elements : TElementGroups());
  SetFormGroups(ASettings ? ASettings->Forms : TFormGroups());
}

TSettings* TSettings::Program()
{
  return GProgramSettings;
}

TAppPaths TAppPaths::ForExecutable(const QString& AExecutable)
{
  TAppPaths paths;
  const QFileInfo info(AExecutable);
  paths.Executable = info.absoluteFilePath();
  // Only the last extension is dropped: an executable "notes.v2.bin" gives "notes.v2", and so the
  // settings file "notes.v2.settings".
  paths.BaseName = info.completeBaseName();
  const QString folder = info.absolutePath();
  // Permission bits do not tell (root, read-only mounts): try to create a file there.
  QTemporaryFile probe(folder + QStringLiteral("/.keyquill-XXXXXX"));
  // The probe file removes itself when this function returns; only the success of creating it
  // matters.
  paths.BesideExecutable = probe.open();
  if (paths.BesideExecutable) {
    paths.ConfigFolder = paths.DataFolder = folder;
  } else {
    paths.ConfigFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/keyquill");
    paths.DataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/keyquill");
  }
  return paths;
}

TSettingsFile::TSettingsFile(TSettings* ASettings, const TAppPaths& APaths)
    : FSettings(ASettings), FPaths(APaths), FFile(std::make_unique<TSessionFile>())
{
  FFile->FileName = FPaths.SettingsFileName();
}

TSettingsFile::~TSettingsFile()
{
  // The tree is not owned and may live longer, so the handler holding this object must be taken
  // off it. The tree therefore has to be still alive here if automatic writing is on.
  SetAutoWrite(false);
}

void TSettingsFile::Load()
{
  TGeneralSettings* general = FSettings->General;
  // The paths are in place before the file is read, so a stored path can override them. With base
  // name "notes" and data folder "/home/u/kq" they are "/home/u/kq/notes.tpt" and
  // "/home/u/kq/notesBackup.tpt".
  general->DataFileName->Default = FPaths.DefaultDataFileName();
  general->BackupFileName->Default = FPaths.DefaultBackupFileName();
  general->DataFileName->ResetToDefault();
  general->BackupFileName->ResetToDefault();

  QDir().mkpath(FPaths.ConfigFolder);
  FFile->Load();
  FFirstStart = FFile->LoadState == TSessionFile::lsNoFile;
  if (FFirstStart) {
    FSettings->SendToSubs(TProperty::pmSetDefaults, 0, 0, true, true);
    Modified = true;
  } else {
    // Whatever could be read is used; a file that could not be read gives the defaults.
    FSettings->LoadFromKnot(FFile->Knot());
  }
  // A path stored as empty would leave the program without a file to work on, so it falls back to
  // the default set above.
  if (general->DataFileName->Value.isEmpty()) general->DataFileName->SetValue(general->DataFileName->Default);
  if (general->BackupFileName->Value.isEmpty())
    general->BackupFileName->SetValue(general->BackupFileName->Default);
  // The user may have chosen folders outside the data folder, so the folder of each final path is
  // created, not just the default one.
  for (const QString& path : {general->DataFileName->Value, general->BackupFileName->Value})
    QDir().mkpath(QFileInfo(path).absolutePath());
  FFile->Knot()->Clear();
}

bool TSettingsFile::Write()
{
  // A change notice raised while saving would come back here through RootChanged; the inner call
  // answers false instead of clearing the knot the outer one is still using.
  if (FWriting) return false;
  FWriting = true;
  TKnot* knot = FFile->Knot();
  knot->Clear();
  FSettings->SaveToKnot(knot);
  const bool ok = FFile->Save();
  knot->Clear();
  // After a failed save Modified keeps its value, so unsaved changes stay marked.
  if (ok) Modified = false;
  FWriting = false;
  return ok;
}

void TSettingsFile::SetAutoWrite(bool AValue)
{
  // Repeating the current state does nothing, which keeps the handler from being added twice and
  // the file from being written twice per change.
  if (AValue == FAutoWrite) return;
  FAutoWrite = AValue;
  const auto handler = TItfNotifyEvent::Of<&TSettingsFile::RootChanged>(this);
  if (AValue)
    FSettings->AddNotifyEvent(handler);
  else
    FSettings->RemoveNotifyEvent(handler);
}

void TSettingsFile::RootChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify == TProperty::pnChanged) Write();
}

} // namespace Keyquill
