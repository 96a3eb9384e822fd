#include "app/MainForm.h"

#include "ui_MainForm.h"

#include "app/AboutForm.h"
#include "app/AppDocument.h"
#include "app/AutoSave.h"
#include "app/Global.h"
#include "app/Web.h"
#include "document/BusyCursor.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "editor/EditForm.h"
#include "editor/SheetForm.h"
#include "elements/LogRoot.h"
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/OpenSaveDialog.h"
#include "kit/Placement.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "platform/DesktopServices.h"
#include "render/SheetCanvas.h"
#include "text/TextorElement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QKeyEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace Keyquill {

namespace {

// Runs a Qt callback's body in the guard, so that an error becomes a message and the program goes on.
template <class F> auto GuardedSlot(F AFunction)
{
  return [AFunction] { Guarded(AFunction); };
}

// The chevrons of a tool or menu bar too narrow for its items, drawn at the size asked for.
class TChevronIconEngine : public QIconEngine
{
public:
  explicit TChevronIconEngine(bool AVertical) : FVertical(AVertical) {}

  void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State) override
  {
    const QPalette palette = QGuiApplication::palette();
    const QColor color =
        palette.color(AMode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);
    APainter->setPen(QPen(color, std::max(1.0, ARect.height() / 12.0), Qt::SolidLine, Qt::RoundCap));
    // Two chevrons pointing right (down when vertical), in the middle half of the rectangle.
    const qreal s = std::min(ARect.width(), ARect.height()) / 4.0;
    const QPointF c = QRectF(ARect).center();
    for (qreal offset : {-s / 1.5, s / 1.5}) {
      const QPointF tip = FVertical ? c + QPointF(0, offset + s / 2) : c + QPointF(offset + s / 2, 0);
      const QPointF side = FVertical ? QPointF(s, -s) : QPointF(-s, s);
      APainter->drawLine(tip, tip + side);
      APainter->drawLine(tip, tip + QPointF(-s, -s));
    }
    APainter->restore();
  }
  QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    QPixmap pixmap(ASize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(), ASize), AMode, AState);
    return pixmap;
  }
  QIconEngine* clone() const override { return new TChevronIconEngine(FVertical); }

private:
  bool FVertical;
};

class TProgramStyle : public QProxyStyle
{
public:
  QIcon standardIcon(StandardPixmap AIcon, const QStyleOption* AOption, const QWidget* AWidget) const override
  {
    if (AIcon == SP_ToolBarHorizontalExtensionButton || AIcon == SP_ToolBarVerticalExtensionButton)
      return QIcon(new TChevronIconEngine(AIcon == SP_ToolBarVerticalExtensionButton));
    return QProxyStyle::standardIcon(AIcon, AOption, AWidget);
  }
};

} // namespace

void InstallProgramStyle()
{
  QApplication::setStyle(new TProgramStyle);
}

TMainForm::TMainForm(TGlobal* AGlobal, TDesktopServices* AServices, QWidget* AParent)
    : QMainWindow(AParent), FGlobal(AGlobal), FServices(AServices), FUi(std::make_unique<Ui::MainForm>()),
      FOpenSaveDialog(std::make_unique<TOpenSaveDialog>()), FWeb(new TWeb(this))
{
  FUi->setupUi(this);
  setWindowIcon(ProgramIcon());
  // Its placement is kept in the session file under the window's name, "MainForm".
  new TFormPlace(this, FGlobal->SessionFile.get());
  RunFileDialog = [this](TOpenSaveDialog& ADialog, bool ASave) {
    return ASave ? ADialog.ExecuteSave(this) : ADialog.ExecuteOpen(this);
  };
  CreateActions();
  CreateTray();
  qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
  qApp->removeEventFilter(this);
  if (Created) FGlobal->Settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TMainForm::SettingsChanged>(this));
  Localization().RemoveNotifyEvent(TItfNotifyEvent::Of<&TMainForm::LanguageChanged>(this));
  if (FServices->HotKeys->OnHotKey.Receiver() == static_cast<void*>(this)) FServices->HotKeys->OnHotKey = {};
  if (!ShowHotKeyText.isEmpty()) FServices->HotKeys->UnregisterHotKey(ShowHotKeyId);
  RemoveTrayIcon();
  // The editor shows the document: it goes first.
  delete FEditForm;
  FAutoSave.reset();
  if (Document) Document->LogRoot()->OnMessagesChanged = {};
  Document.reset();
}

void TMainForm::CreateActions()
{
  const auto connectAction = [this](QAction* AAction, auto AHandler) {
    connect(AAction, &QAction::triggered, this, [this, AHandler] {
      Guarded([&] {
        ActionsExecute();
        (this->*AHandler)();
      });
    });
  };
  connectAction(FUi->FileImport, &TMainForm::Import);
  connectAction(FUi->FileExport, &TMainForm::Export);
  connectAction(FUi->FileExit, &TMainForm::Exit);
  connectAction(FUi->HelpAbout, &TMainForm::ShowAboutBox);
  connect(FUi->ToolsSettings, &QAction::triggered, this, GuardedSlot([this] {
            ActionsExecute();
            if (OnShowSettings) OnShowSettings();
          }));
  connect(FUi->miTools, &QMenu::aboutToShow, this,
          [this] { FUi->ToolsSettings->setEnabled(bool(OnShowSettings)); });
  const std::pair<QAction*, QLatin1String> pages[] = {{FUi->HelpOnlineHelp, pg::OnlineHelp},
                                                      {FUi->HelpProgramPage, pg::Home},
                                                      {FUi->HelpForum, pg::Forum},
                                                      {FUi->HelpSendMessage, pg::Community}};
  for (const auto& [action, key] : pages)
    connect(action, &QAction::triggered, this, GuardedSlot([this, key = QString(key)] {
              ActionsExecute();
              OpenPage(key);
            }));
  connect(FUi->HelpCheckUpdates, &QAction::triggered, this, GuardedSlot([this] {
            ActionsExecute();
            FWeb->CheckForUpdates(FGlobal->Settings->General->Language->Value);
          }));
  // Until the editor brings its own, undo and redo work on the document directly.
  connect(FUi->miUndo, &QAction::triggered, this, GuardedSlot([this] {
            if (Document && Document->UndoRedo->CanUndo()) Document->UndoRedo->Undo();
          }));
  connect(FUi->miRedo, &QAction::triggered, this, GuardedSlot([this] {
            if (Document && Document->UndoRedo->CanRedo()) Document->UndoRedo->Redo();
          }));
  connect(FUi->miEdit, &QMenu::aboutToShow, this, [this] {
    if (FEditForm || !Document) return;
    FUi->miUndo->setEnabled(Document->UndoRedo->CanUndo());
    FUi->miRedo->setEnabled(Document->UndoRedo->CanRedo());
  });
  for (QAction* action :
       {FUi->miCut, FUi->miCopy, FUi->miCopyText, FUi->miPaste, FUi->miDelete, FUi->miFind, FUi->miFindNext,
        FUi->miReplace, FUi->miSelectAll, FUi->miPalette, FUi->miNonPrintingCharacters})
    action->setEnabled(false);
  FUi->ToolsSettings->setEnabled(false);
  // Their commands do nothing here.
  FUi->miStayOnTop->setVisible(false);
  FUi->FilePageSetup->setVisible(false);
  FUi->FilePrint->setVisible(false);
}

void TMainForm::CreateTray()
{
  FTrayMenu = new QMenu(this);
  FTrayMenu->setObjectName(QStringLiteral("pmTray"));
  FTrayMenu->addAction(FUi->miApp);
  FTrayMenu->setDefaultAction(FUi->miApp);
  FTrayMenu->addSeparator();
  FTrayMenu->addAction(FUi->FileExit);
  connect(FUi->miApp, &QAction::triggered, this, GuardedSlot([this] { ShowMainWindow(); }));
  FTrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
  FTrayIcon->setContextMenu(FTrayMenu);
  connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
    if (AReason == QSystemTrayIcon::Trigger) Guarded([this] { TrayIconClicked(); });
  });
}

QAction* TMainForm::Action(const QString& AName) const
{
  return findChild<QAction*>(AName);
}

void TMainForm::Create()
{
  TGeneralSettings* general = FGlobal->Settings->General;
  FFirstStart = FGlobal->SessionFile->LoadState == TSessionFile::lsNoFile;
  setWindowTitle(LoadStr(sid::ProgramName));
  FOpenSaveDialog->FileFilters.Add(QStringLiteral("tpt"));
  Localization().AddNotifyEvent(TItfNotifyEvent::Of<&TMainForm::LanguageChanged>(this));
  SetCaptions();

  FAppliedTheme = FGlobal->Settings->Sheet->Theme->Value;
  FAppliedFontSize = FGlobal->Settings->Sheet->FontSize->Value;
  FGlobal->Themes.SetName(FAppliedTheme);
  FGlobal->Themes.SetSizeStep(FAppliedFontSize);
  Document = CreateDocument();
  FAutoSave = std::make_unique<TAutoSave>(Document->UndoRedo.get());
  FAutoSave->SaveDocument = [this] { SaveDocument(); };

  // The data file, and the document sheet's focus state from the session.
  const QString problem = FGlobal->LoadDocument(*Document);
  MarkDataFile();
  // The sheets take the theme at each use, so a new theme in the settings shows at once.
  for (TSheet* sheet : {Document->SchemeSheet.get(), Document->LogSheet.get()}) {
    // The holder drops a theme it replaces: the canvas must not keep the theme itself.
    sheet->Canvas->SetTheme(nullptr);
    sheet->Canvas->SetThemeHolder(&FGlobal->Themes);
  }
  // A start in the tray makes the editor when the window first shows: nothing shows it before.
  const bool editorNow = !StartsHidden();
  if (editorNow) CreateEditForm();
  Document->SchemeSheet->SetActive(true);

  general->AutoStart->SetValue(FServices->AutoStart->Exists());
  Created = true;
  FGlobal->Settings->AddNotifyEvent(TItfNotifyEvent::Of<&TMainForm::SettingsChanged>(this));
  FServices->HotKeys->OnHotKey = TMethod<void(int)>::Of<&TMainForm::HotKeyPressed>(this);

  if (FFirstStart) {
    // A quarter of the screen in the bottom-right corner of the work area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    const int width = full.width() / 2, height = full.height() / 2;
    resize(width, height);
    move(work.left() + work.width() - width, work.top() + work.height() - height);
  }
  // The saved heights are checked against the window's size, so the layout comes after it.
  if (editorNow) LoadEditFormLayout();
  if (general->ShowInTray->Value) AddTrayIcon();
  SetShowHotKey(general->HotKey->Value);
  UpdateSystemMenu();
  if (!problem.isEmpty()) ShowMessageBox(problem, QString(), mb::MB_OK | mb::MB_ICONERROR);
}

void TMainForm::CreateEditForm()
{
  // The editor: palette, the document's sheet and the log, with the menus' edit commands.
  auto* editForm = new TEditForm(this, Document->Scheme.get(), Document->SchemeSheet.get(),
                                 Document->LogSheet.get(), Document->LogRoot());
  const TSheetForm* sheetForm = editForm->DocumentForm();
  SetEditForm(editForm,
              {{QStringLiteral("miUndo"), sheetForm->Action(TSheetForm::eaUndo)},
               {QStringLiteral("miRedo"), sheetForm->Action(TSheetForm::eaRedo)},
               {QStringLiteral("miCut"), sheetForm->Action(TSheetForm::eaCut)},
               {QStringLiteral("miCopy"), sheetForm->Action(TSheetForm::eaCopy)},
               {QStringLiteral("miCopyText"), sheetForm->Action(TSheetForm::eaCopyText)},
               {QStringLiteral("miPaste"), sheetForm->Action(TSheetForm::eaPaste)},
               {QStringLiteral("miDelete"), sheetForm->Action(TSheetForm::eaDelete)},
               {QStringLiteral("miSelectAll"), sheetForm->Action(TSheetForm::eaSelectAll)},
               {QStringLiteral("miNonPrintingCharacters"), sheetForm->Action(TSheetForm::eaNonPrinting)},
               {QStringLiteral("miFind"), editForm->Action(TEditForm::efFind)},
               {QStringLiteral("miFindNext"), editForm->Action(TEditForm::efFindNext)},
               {QStringLiteral("miReplace"), editForm->Action(TEditForm::efReplace)},
               {QStringLiteral("miPalette"), editForm->Action(TEditForm::efViewPalette)}});
}

void TMainForm::LoadEditFormLayout()
{
  if (auto* editForm = qobject_cast<TEditForm*>(FEditForm.data()))
    editForm->LoadLayout(FGlobal->MainFormKnot());
}

void TMainForm::setVisible(bool AVisible)
{
  if (AVisible && Created && !FEditForm && Document)
    Guarded([this] {
      CreateEditForm();
      LoadEditFormLayout();
    });
  QMainWindow::setVisible(AVisible);
}

bool TMainForm::StartsHidden() const
{
  // Without a tray to hold the icon, a hidden window could only be reached by a second start.
  return !FFirstStart && FGlobal->Settings->General->ShowInTray->Value && TrayAvailable && TrayAvailable();
}

void TMainForm::SetCaptions()
{
  struct TCaption
  {
    QAction* Action;
    int Id;
  };
  const TCaption captions[] = {
      {FUi->miApp, sid::ProgramName},
      {FUi->miFile->menuAction(), sid::MenuFile},
      {FUi->miEdit->menuAction(), sid::MenuEdit},
      {FUi->miTools->menuAction(), sid::MenuTools},
      {FUi->miView->menuAction(), sid::MenuView},
      {FUi->miHelp->menuAction(), sid::MenuHelp},
      {FUi->FileImport, sid::FileImport},
      {FUi->FileExport, sid::FileExport},
      {FUi->FilePageSetup, sid::FilePageSetup},
      {FUi->FilePrint, sid::FilePrint},
      {FUi->FileExit, sid::FileExit},
      {FUi->miUndo, sid::Undo},
      {FUi->miRedo, sid::Redo},
      {FUi->miCut, sid::Cut},
      {FUi->miCopy, sid::Copy},
      {FUi->miCopyText, sid::CopyAsText},
      {FUi->miPaste, sid::Paste},
      {FUi->miDelete, sid::Delete},
      {FUi->miFind, sid::FindCommand},
      {FUi->miFindNext, sid::FindNext},
      {FUi->miReplace, sid::ReplaceCommand},
      {FUi->miSelectAll, sid::SelectAll},
      {FUi->ToolsSettings, sid::ToolsSettings},
      {FUi->miPalette, sid::Palette},
      {FUi->miNonPrintingCharacters, sid::NonPrintingCharacters},
      {FUi->HelpOnlineHelp, sid::HelpOnlineHelp},
      {FUi->HelpCheckUpdates, sid::HelpCheckUpdates},
      {FUi->HelpProgramPage, sid::HelpProgramPage},
      {FUi->HelpSendMessage, sid::HelpSendMessage},
      {FUi->HelpForum, sid::HelpForum},
      {FUi->HelpAbout, sid::About},
  };
  // The editor's own actions, which replace some of these in the menus, keep the captions it gives them.
  for (const TCaption& caption : captions)
    caption.Action->setText(LoadStr(caption.Id));
  setWindowTitle(LoadStr(sid::ProgramName));
}

void TMainForm::LanguageChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TLocalization::lnChanged) return;
  SetCaptions();
  if (TrayIconShown()) RefreshTrayIcon();
}

void TMainForm::ActionsExecute()
{
  // An edit in progress is finished before any command runs.
  if (Document && Document->SchemeSheet) Document->SchemeSheet->CommitFocused();
}

TKnot* TMainForm::PlacementKnot() const
{
  if (TFormPlace* place = findChild<TFormPlace*>(QString(), Qt::FindDirectChildrenOnly))
    return place->PlacementKnot();
  return nullptr;
}

void TMainForm::SetEditForm(QWidget* AEditForm, const std::map<QString, QAction*>& AActions)
{
  // An editor it replaces lets go of the document now, while the document is still there.
  if (FEditForm && FEditForm != AEditForm) delete FEditForm.data();
  FEditForm = AEditForm;
  setCentralWidget(AEditForm);
  for (const auto& [name, action] : AActions) {
    QAction* item = Action(name);
    if (!item || !action) continue;
    for (QMenu* menu : {FUi->miEdit, FUi->miView}) {
      if (!menu->actions().contains(item)) continue;
      menu->insertAction(item, action);
      menu->removeAction(item);
    }
  }
}

// --- tray icon ---

bool TMainForm::TrayIconShown() const
{
  return FTrayIcon && FTrayIcon->isVisible();
}

void TMainForm::AddTrayIcon()
{
  if (TrayIconShown()) return;
  QString tip;
  GetTrayTip(tip);
  FTrayIcon->setToolTip(tip);
  FTrayIcon->show();
}

void TMainForm::RemoveTrayIcon()
{
  if (TrayIconShown()) FTrayIcon->hide();
}

void TMainForm::RefreshTrayIcon()
{
  // The icon stays where it is; only its tip is new.
  if (!TrayIconShown()) return;
  QString tip;
  GetTrayTip(tip);
  FTrayIcon->setToolTip(tip);
}

void TMainForm::GetTrayTip(QString& AText)
{
  AText = LoadStr(sid::ProgramName);
  if (!ShowHotKeyText.isEmpty()) AText = QStringLiteral("%1 (%2)").arg(AText, ShowHotKeyText);
}

void TMainForm::ShowBalloon(const QString& AText)
{
  if (!TrayIconShown()) return;
  LastBalloon = AText;
  FTrayIcon->showMessage(LoadStr(sid::ProgramName), AText, QSystemTrayIcon::Information, 5000);
}

void TMainForm::TrayIconClicked()
{
  // The click may have taken the focus from the window a moment ago; it still counts as in front.
  const bool inFront =
      isActiveWindow() || (LastDeactivation.isValid() &&
                           LastDeactivation.msecsTo(QDateTime::currentDateTime()) < TrayClickGraceMs);
  if (isVisible() && !isMinimized() && !QApplication::activeModalWidget() && inFront)
    HideToTray();
  else
    ShowMainWindow();
}

void TMainForm::ShowMainWindow()
{
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
  // Hidden and shown again before the desktop moved the focus away, the window still has it, and
  // no new focus event will say so.
  if (QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow())
    QApplication::setActiveWindow(this);
}

void TMainForm::HideToTray()
{
  hide();
  if (!BalloonShown && FFirstStart && TrayIconShown()) {
    BalloonShown = true;
    ShowBalloon(FormatStr(sid::LivesInTray, {LoadStr(sid::ProgramName)}));
  }
}

void TMainForm::ShowRequested()
{
  RefreshTrayIcon();
  ShowMainWindow();
}

void TMainForm::UpdateSystemMenu()
{
  const TGeneralSettings* general = FGlobal->Settings->General;
  const bool closeButton = !(general->ShowInTray->Value && general->HideToTrayByMinimizeButton->Value);
  if (windowFlags().testFlag(Qt::WindowCloseButtonHint) == closeButton &&
      windowFlags().testFlag(Qt::CustomizeWindowHint) == !closeButton)
    return;
  const bool visible = isVisible();
  Qt::WindowFlags flags = windowFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
  flags.setFlag(Qt::CustomizeWindowHint, !closeButton);
  flags.setFlag(Qt::WindowCloseButtonHint, closeButton);
  setWindowFlags(flags);
  // New flags hide a shown window.
  if (visible) show();
}

// --- hotkeys ---

bool TMainForm::SetHotKey(int AId, const QString& AText, bool AWanted, QString& ARegistered)
{
  bool changed = false;
  if (!AText.isEmpty() && AWanted) {
    if (AText != ARegistered) {
      if (!ARegistered.isEmpty()) {
        FServices->HotKeys->UnregisterHotKey(AId);
        ARegistered.clear();
        changed = true;
      }
      THotKey key;
      if (!TextToHotKey(AText, key)) {
        ReportHotKeyProblem(AId, FormatStr(sid::HotKeyUnusable, {AText}));
      } else if (FServices->HotKeys->RegisterHotKey(AId, key)) {
        ARegistered = AText;
        changed = true;
        FReportedHotKeys.erase(AId);
      } else if (FServices->Platform->Available()) {
        // Without a desktop the services have said so once already.
        ReportHotKeyProblem(AId, FormatStr(sid::HotKeyTaken, {AText}));
      }
    }
  } else {
    FReportedHotKeys.erase(AId);
    if (!ARegistered.isEmpty()) {
      FServices->HotKeys->UnregisterHotKey(AId);
      ARegistered.clear();
      changed = true;
    }
  }
  if (changed) RefreshTrayIcon();
  return changed;
}

void TMainForm::ReportHotKeyProblem(int AId, const QString& AText)
{
  auto reported = FReportedHotKeys.find(AId);
  if (reported != FReportedHotKeys.end() && reported->second == AText) return;
  FReportedHotKeys[AId] = AText;
  // Shown from the event loop: the settings change or start-up that found it goes on first.
  QTimer::singleShot(0, this, GuardedSlot([AText] { ShowMessageBox(AText, QString(), mb::MB_ICONWARNING); }));
}

void TMainForm::SetShowHotKey(const QString& AText)
{
  SetHotKey(ShowHotKeyId, AText, FGlobal->Settings->General->ShowByHotKey->Value, ShowHotKeyText);
}

void TMainForm::HotKeyPressed(int AId)
{
  if (AId == ShowHotKeyId) ShowMainWindow();
}

// --- settings ---

void TMainForm::SettingsChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TProperty::pnChanged || !Created) return;
  const TGeneralSettings* general = FGlobal->Settings->General;
  ApplyAutoStart();
  if (general->ShowInTray->Value != TrayIconShown()) {
    if (general->ShowInTray->Value)
      AddTrayIcon();
    else
      RemoveTrayIcon();
  }
  SetShowHotKey(general->HotKey->Value);
  // A new data file name (or an export that renamed the scheme's file) writes the document there.
  if (Document->Scheme->FileName != general->DataFileName->Value) SaveNow();
  ApplyTheme();
  UpdateSystemMenu();
  FGlobal->SaveSettings();
}

void TMainForm::ApplyAutoStart()
{
  // A failure reports nothing; the setting keeps the user's choice.
  const bool wanted = FGlobal->Settings->General->AutoStart->Value;
  if (FServices->AutoStart->Exists() == wanted) return;
  if (wanted)
    FServices->AutoStart->Create();
  else
    FServices->AutoStart->Delete();
}

void TMainForm::ApplyTheme()
{
  const TSheetSettings* sheet = FGlobal->Settings->Sheet;
  if (sheet->Theme->Value == FAppliedTheme && sheet->FontSize->Value == FAppliedFontSize) return;
  FAppliedTheme = sheet->Theme->Value;
  FAppliedFontSize = sheet->FontSize->Value;
  FGlobal->Themes.SetName(FAppliedTheme);
  FGlobal->Themes.SetSizeStep(FAppliedFontSize);
  for (TSheet* sheetOfDocument : {Document->SchemeSheet.get(), Document->LogSheet.get()}) {
    if (!sheetOfDocument) continue;
    sheetOfDocument->Canvas->Reset();
    {
      TSheetUpdate update(sheetOfDocument);
      sheetOfDocument->Root->UpdateLayout(false, true, false, false);
    }
    sheetOfDocument->Invalidate();
  }
}

// --- files ---

void TMainForm::SaveDocument()
{
  KeepChangedDataFile();
  FGlobal->SaveDocument(*Document);
  MarkDataFile();
}

void TMainForm::MarkDataFile()
{
  const QFileInfo info(FGlobal->Settings->General->DataFileName->Value);
  FMarkedFile = info.absoluteFilePath();
  FMarkedSize = info.exists() ? info.size() : -1;
  FMarkedTime = info.exists() ? info.lastModified() : QDateTime();
}

void TMainForm::KeepChangedDataFile()
{
  const QFileInfo info(FGlobal->Settings->General->DataFileName->Value);
  if (info.absoluteFilePath() != FMarkedFile || !info.exists()) return;
  if (info.size() == FMarkedSize && info.lastModified() == FMarkedTime) return;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept;
  for (int n = 1; kept.isEmpty() || QFileInfo::exists(kept); ++n)
    kept = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".changed-") + stamp +
           (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + u'.' + info.suffix();
  // Not kept, the other version would be lost: the save does not go on.
  if (!QFile::copy(info.absoluteFilePath(), kept))
    throw EKeyquillError(FormatStr(sid::DataFileChangedNotKept, {info.absoluteFilePath()}));
  const QString text = FormatStr(sid::DataFileChanged, {info.absoluteFilePath(), kept});
  if (TrayIconShown())
    ShowBalloon(text);
  else
    ShowMessageBox(text);
}

bool TMainForm::SaveNow()
{
  return FAutoSave->SaveNow();
}

QString TMainForm::ExportFileName(const QDate& ADate)
{
  return ADate.toString(QStringLiteral("yyyy_MM_dd"));
}

void TMainForm::Import()
{
  FOpenSaveDialog->FileName.clear();
  if (!RunFileDialog(*FOpenSaveDialog, false)) return;
  ImportFrom(FOpenSaveDialog->FileName);
}

bool TMainForm::ImportFrom(const QString& AFileName)
{
  TBusyCursor busy;
  auto knot = std::make_unique<TKnot>();
  knot->LoadFromFile(AFileName);
  // Any other markup file would empty the document: only a data file of this program is taken.
  if (knot->Name() != Document->Scheme->RootName) {
    ShowMessageBox(FormatStr(sid::NotADataFile, {AFileName}), QString(), mb::MB_ICONERROR);
    return false;
  }
  TKeyquillRoot* root = Document->Root();
  Document->SchemeSheet->SetFocused(root);
  // The top knot itself is what is read: it is not reported as unread.
  knot->SetRead(true);
  const bool replaced =
      root->ReplaceContent(TTextorElement::rtWhole, {}, false, std::move(knot), false, TSchemeFiler::fmFile);
  return replaced;
}

void TMainForm::Export()
{
  FOpenSaveDialog->FileName = ExportFileName(QDate::currentDate());
  if (!RunFileDialog(*FOpenSaveDialog, true)) return;
  ExportTo(FOpenSaveDialog->FileName);
}

void TMainForm::ExportTo(const QString& AFileName)
{
  // The scheme's file name becomes the exported file; the next settings change saves the document
  // under "DataFileName" again.
  Document->Save(AFileName, QString());
}

// --- help ---

void TMainForm::OpenPage(const QString& APageKey)
{
  FWeb->OpenWebPage(APageKey, FGlobal->Settings->General->Language->Value);
}

void TMainForm::ShowAboutBox()
{
  ShowAbout(this, LoadStr(sid::AboutText), QString());
}

// --- closing ---

void TMainForm::Finish()
{
  if (FFinished || !Created) return;
  FFinished = true;
  if (FAutoSave->DocumentModified) SaveNow();
  if (TKnot* place = PlacementKnot()) WritePlacement(place, this);
  if (auto* editForm = qobject_cast<TEditForm*>(FEditForm.data()))
    editForm->SaveLayout(FGlobal->MainFormKnot());
  Document->SaveSheetData(FGlobal->MainFormKnot());
  FGlobal->SaveSession();
  if (FGlobal->SettingsModified()) FGlobal->SaveSettings();
}

void TMainForm::Exit()
{
  FExiting = true;
  close();
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
  Guarded([&] {
    if (!FExiting && FGlobal->Settings->General->ShowInTray->Value) {
      // With the tray icon the close button only hides the window; Exit ends the program.
      AEvent->ignore();
      HideToTray();
      return;
    }
    AEvent->accept();
    Finish();
    QCoreApplication::quit();
  });
}

void TMainForm::changeEvent(QEvent* AEvent)
{
  QMainWindow::changeEvent(AEvent);
  Guarded([&] {
    if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow()) {
      LastDeactivation = QDateTime::currentDateTime();
    } else if (AEvent->type() == QEvent::WindowStateChange && isMinimized() &&
               FGlobal->Settings->General->HideToTrayByMinimizeButton->Value) {
      setWindowState(windowState() & ~Qt::WindowMinimized);
      HideToTray();
    }
  });
}

void TMainForm::moveEvent(QMoveEvent* AEvent)
{
  QMainWindow::moveEvent(AEvent);
  if (!FFirstStart || FFrameFitted || !isVisible() || frameGeometry() == geometry()) return;
  FFrameFitted = true;
  // The window manager's frame makes the window larger than the quarter it was given.
  const QRect work = screen() ? screen()->availableGeometry() : QRect();
  const QRect frame = frameGeometry();
  if (work.isEmpty() || work.contains(frame)) return;
  move(std::max(work.left(), std::min(frame.left(), work.right() + 1 - frame.width())),
       std::max(work.top(), std::min(frame.top(), work.bottom() + 1 - frame.height())));
}

bool TMainForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  // The program is asked to end (a signal, the session's end): the close that follows is not the
  // close button and ends the program instead of hiding it.
  if (AEvent->type() == QEvent::Quit && AWatched == qApp) FExiting = true;
  // Key preview: the window sees its keys before the control that has the focus.
  if (AEvent->type() != QEvent::KeyPress || !AWatched->isWidgetType() ||
      static_cast<QWidget*>(AWatched)->window() != this)
    return QMainWindow::eventFilter(AWatched, AEvent);
  bool handled = false;
  Guarded([&] {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    const TGeneralSettings* general = FGlobal->Settings->General;
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && general->ShowInTray->Value &&
        general->HideByEsc->Value) {
      HideToTray();
      handled = true;
    } else if (key->key() == Qt::Key_S && modifiers == Qt::ControlModifier) {
      SaveNow();
      handled = true;
    }
  });
  return handled;
}

} // namespace Keyquill
