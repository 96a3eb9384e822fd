#pragma once
// The program-wide data module: the settings tree with its file, the session file and the sheet
// theme. Made first and freed last; every part of the program reaches the settings through it.
#include "app/Settings.h"
#include "render/SheetTheme.h"

#include <memory>

namespace Keyquill {

class TAppDocument;
class TKnot;
class TSessionFile;

class TGlobal
{
public:
  TAppPaths Paths;
  std::unique_ptr<TSettings> Settings;
  std::unique_ptr<TSettingsFile> SettingsFile;
  std::unique_ptr<TSessionFile> SessionFile;
  // The sheet settings' own holder, so that a change of "Theme" or "FontSize" reaches the sheets.
  TSheetThemeHolder& Themes;

  // Chooses the files for AExecutable, reads the settings (defaults at the first start or when the
  // file is damaged) and the session, and applies the language.
  explicit TGlobal(const QString& AExecutable);
  ~TGlobal();
  TGlobal(const TGlobal&) = delete;
  TGlobal& operator=(const TGlobal&) = delete;

  static TGlobal* Instance();

  // The main window's knot of the session file: its placement, the edit form's layout and, under
  // "SheetData", the document sheet's focus state.
  static QString MainFormKnotName() { return QStringLiteral("MainForm"); }
  TKnot* MainFormKnot();

  // Loads the data file ("DataFileName") into ADocument and brings back the document sheet's focus
  // state from the session; answers the message for the user, empty when the file was read.
  QString LoadDocument(TAppDocument& ADocument);
  // Writes ADocument to "DataFileName" (refreshing "BackupFileName" by its rule) and keeps the
  // document sheet's focus state in the session tree; raises when the data file was not written.
  void SaveDocument(TAppDocument& ADocument);

  bool SettingsModified() const { return SettingsFile->Modified; }
  // Errors are ignored: the settings stay in memory and the old file whole.
  void SaveSettings();
  void SaveSession();

private:
  void LanguageChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
};

} // namespace Keyquill
