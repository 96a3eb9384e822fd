#pragma once
// The window of a tray application: the document editor in its client area, the menu bar, the tray
// icon with its menu, the show-window hotkey, import and export, the help commands, and the
// settings change handler that applies every setting and keeps the autostart entry in line.
// TAppMainForm (AppMainForm.h) is the one the program makes.
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QMenu;

namespace Ui {
class MainForm;
}

namespace Keyquill {

class TAppDocument;
class TAutoSave;
class TGlobal;
class TItfObject;
class TKnot;
class TLogRoot;
class TOpenSaveDialog;
class TWeb;
struct TDesktopServices;

// Made the application's style before the first window: the desktop's style, with the standard
// pictures a start asks for drawn here. Qt's own are files whose format its picture reader finds by
// asking every image plugin, so a menu bar alone would load them all.
void InstallProgramStyle();

class TMainForm : public QMainWindow
{
  Q_OBJECT
public:
  // The ids under which the hotkeys are registered with the desktop.
  static constexpr int ShowHotKeyId = 1;
  static constexpr int DropDownHotKeyId = 2;
  // A left click on the tray icon this soon after the window lost the focus still hides it: the
  // click itself may have taken the focus away.
  static constexpr int TrayClickGraceMs = 500;

  // The document, made by CreateDocument during Create.
  std::unique_ptr<TAppDocument> Document;
  bool Created = false;
  bool BalloonShown = false;
  // The text of the last balloon shown at the tray icon.
  QString LastBalloon;
  QDateTime LastDeactivation;
  // The registered show-window hotkey; empty when none.
  QString ShowHotKeyText;

  // Opens the settings dialog; the Settings command is disabled while it is unset.
  std::function<void()> OnShowSettings;
  // Runs the open (ASave false) or save dialog; tests answer it themselves.
  std::function<bool(TOpenSaveDialog& ADialog, bool ASave)> RunFileDialog;

  TMainForm(TGlobal* AGlobal, TDesktopServices* AServices, QWidget* AParent = nullptr);
  ~TMainForm() override;

  // The creation steps: the document loaded, the handlers registered, the tray icon added. A data
  // file that could not be read is reported in a message box; the program starts with what was read.
  virtual void Create();
  // Later starts with the tray icon on begin in the tray; the first start shows the window, and
  // so does every start on a desktop without a tray (TrayAvailable answers whether it has one).
  bool StartsHidden() const;
  std::function<bool()> TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

  virtual std::unique_ptr<TAppDocument> CreateDocument() = 0;
  // The handler registered on the settings root.
  virtual void SettingsChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  virtual void GetTrayTip(QString& AText);

  // The editor takes the client area; the Edit and View menus then run the editor's actions, by
  // the names of the menu items (miUndo, miRedo, miCut, miCopy, miCopyText, miPaste, miDelete,
  // miFind, miFindNext, miReplace, miSelectAll, miPalette, miNonPrintingCharacters).
  void SetEditForm(QWidget* AEditForm, const std::map<QString, QAction*>& AActions = {});
  // Null after a start in the tray until the window first shows.
  QWidget* EditForm() const { return FEditForm; }
  // The window's first show makes the editor, with the layout from the session.
  void setVisible(bool AVisible) override;

  TAutoSave* AutoSave() const { return FAutoSave.get(); }
  QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
  QMenu* TrayMenu() const { return FTrayMenu; }
  // The menu commands by their names (FileImport, HelpAbout, miApp ...); null for an unknown name.
  QAction* Action(const QString& AName) const;
  TGlobal* Global() const { return FGlobal; }
  TDesktopServices* Services() const { return FServices; }
  TWeb* Web() const { return FWeb; }

  bool TrayIconShown() const;
  void AddTrayIcon();
  void RemoveTrayIcon();
  void RefreshTrayIcon();
  void ShowBalloon(const QString& AText);
  // What a left click on the tray icon does.
  void TrayIconClicked();

  void ShowMainWindow();
  void HideToTray();

  // "HotKey", registered when "ShowByHotKey" is on.
  void SetShowHotKey(const QString& AText);

  // Writes the data file (the backup by its rule) and the sheet's state; raises on failure.
  void SaveDocument();
  // Ctrl+S: a failure is reported and the document stays modified.
  bool SaveNow();
  // Replaces every snippet with those of AFileName as one undoable edit; a file that is not a data
  // file is refused with a message and changes nothing. Answers whether it replaced them.
  bool ImportFrom(const QString& AFileName);
  // Writes the document to AFileName in the data file's format, without a backup; raises on failure.
  void ExportTo(const QString& AFileName);
  // The name the export proposes: today's date.
  static QString ExportFileName(const QDate& ADate);

  // What closing the program does: the modified document, the window's placement and the sheet's
  // state in the session, the session file, the settings when they changed. Runs once.
  void Finish();
  // Ends the program like the tray menu's Exit.
  void Exit();

  // A later start of the same program asks this one to show itself.
  void ShowRequested();

  // Sets every caption from the string tables (at creation and when the language changes).
  virtual void SetCaptions();
  // The close button is greyed when it could only hide the window while minimizing hides it too.
  void UpdateSystemMenu();
  // The data file as this program last read or wrote it: a later save over a file another
  // program changed meanwhile keeps that version beside it and says so.
  void MarkDataFile();
  void KeepChangedDataFile();

protected:
  // A registered hotkey was pressed.
  virtual void HotKeyPressed(int AId);
  // Registers AText under AId when AWanted, or drops what AId had; ARegistered follows. A hotkey
  // that cannot be had is reported once, until its text changes. Answers whether ARegistered changed.
  bool SetHotKey(int AId, const QString& AText, bool AWanted, QString& ARegistered);
  void ActionsExecute();
  // The knot of this window in the session file.
  TKnot* PlacementKnot() const;

  void closeEvent(QCloseEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

  TGlobal* FGlobal;
  TDesktopServices* FServices;
  std::unique_ptr<Ui::MainForm> FUi;

private:
  void CreateActions();
  void CreateTray();
  void CreateEditForm();
  void LoadEditFormLayout();
  void Import();
  void Export();
  void ShowAboutBox();
  void OpenPage(const QString& APageKey);
  void ApplyTheme();
  void ApplyAutoStart();
  void LanguageChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void ReportHotKeyProblem(int AId, const QString& AText);

  std::unique_ptr<TAutoSave> FAutoSave;
  std::unique_ptr<TOpenSaveDialog> FOpenSaveDialog;
  TWeb* FWeb;
  QSystemTrayIcon* FTrayIcon = nullptr;
  QMenu* FTrayMenu = nullptr;
  QPointer<QWidget> FEditForm;
  // The problem last reported for each hotkey id, so that a settings change does not repeat it.
  std::map<int, QString> FReportedHotKeys;
  QString FAppliedTheme;
  int FAppliedFontSize = 0;
  bool FFirstStart = false;
  QString FMarkedFile;
  qint64 FMarkedSize = -1;
  QDateTime FMarkedTime;
  // The first start's place is kept whole on the work area once the window manager's frame is known.
  bool FFrameFitted = false;
  bool FExiting = false;
  bool FFinished = false;
};

} // namespace Keyquill
