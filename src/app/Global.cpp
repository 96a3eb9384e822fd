/*
 * Holds the program-wide paths, settings, session file and themes in one object, reachable through
 * Instance while it lives. Construction loads the settings before the session and then applies the
 * language. Documents go to the files named in the settings, their sheet data to a knot of the
 * session file, so SaveSession has to follow SaveDocument for that data to reach the disk.
 */
#include "app/Global.h"

#include "app/AppDocument.h"

#include "document/SheetSettings.h"
#include "foundation/Localization.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include <QFileInfo>

namespace Keyquill {

namespace {
TGlobal* GInstance = nullptr;
}

// Themes is initialised from the holder inside Settings, so the class must declare Settings first.
TGlobal::TGlobal(const QString& AExecutable)
    : Paths(TAppPaths::ForExecutable(AExecutable)), Settings(std::make_unique<TSettings>()),
      SessionFile(std::make_unique<TSessionFile>()), Themes(Settings->Sheet->ThemeHolder())
{
  GInstance = this;
  Localization().StartUp();
  TSettings::SetProgram(Settings.get());
  Themes.ThemesFolder = QFileInfo(Paths.Executable).absolutePath() + QStringLiteral("/Themes");
  if (!Paths.BesideExecutable) Themes.ThemesFolder = TSheetThemeHolder::DefaultThemesFolder();

  SettingsFile = std::make_unique<TSettingsFile>(Settings.get(), Paths);
  SettingsFile->Load();
  SessionFile->CommandLineSearchExt = QStringLiteral("session");
  SessionFile->SetFileName(Paths.SessionFileName());
  // A damaged session file gives empty layouts; it is replaced at the next close.
  SessionFile->Load();

  const auto handler = TItfNotifyEvent::Of<&TGlobal::LanguageChanged>(this);
  Settings->AddNotifyEvent(handler);
  // The handler was added after loading, so the loaded language is applied here by hand.
  LanguageChanged(nullptr, TProperty::pnChanged, 0, 0);
}

TGlobal::~TGlobal()
{
  Settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TGlobal::LanguageChanged>(this));
  // Goes before Settings, whose raw pointer it was given.
  SettingsFile.reset();
  TSettings::SetProgram(nullptr);
  Settings.reset();
  // A TGlobal constructed later has taken the pointer over and keeps it.
  if (GInstance == this) GInstance = nullptr;
}

TGlobal* TGlobal::Instance()
{
  return GInstance;
}

TKnot* TGlobal::MainFormKnot()
{
  return SessionFile->Knot()->GetKnot(MainFormKnotName());
}

QString TGlobal::LoadDocument(TAppDocument& ADocument)
{
  const QString problem = ADocument.Load(Settings->General->DataFileName->Value);
  ADocument.LoadSheetData(MainFormKnot());
  return problem;
}

void TGlobal::SaveDocument(TAppDocument& ADocument)
{
  const TGeneralSettings* general = Settings->General;
  ADocument.Save(general->DataFileName->Value, general->BackupFileName->Value);
  ADocument.SaveSheetData(MainFormKnot());
}

void TGlobal::SaveSettings()
{
  SettingsFile->Write();
}

void TGlobal::SaveSession()
{
  SessionFile->Save();
}

void TGlobal::LanguageChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify == TProperty::pnChanged) Localization().ApplyLanguageCode(Settings->General->Language->Value);
}

} // namespace Keyquill
