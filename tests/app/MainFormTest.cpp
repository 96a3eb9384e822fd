// The main window on a fake desktop: hotkeys registered from the settings and again on every
// change, with a message for one that cannot be had; the settings handler (autostart entry, tray
// icon, data file name, settings file); import and export; hiding to the tray and closing; the
// captions in the current language.
#include "app/AppDocument.h"
#include "app/AppMainForm.h"
#include "app/AutoSave.h"
#include "app/Global.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/EditForm.h"
#include "editor/PaletteForm.h"
#include "editor/SheetForm.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/OpenSaveDialog.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "platform/fake/FakeDesktop.h"
#include "render/SheetCanvas.h"
#include "render/SheetTheme.h"

#include "FakeSoundSink.h"
#include "FileBytes.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

THotKey Key(const char* AText)
{
  THotKey key;
  EXPECT_TRUE(TextToHotKey(QString::fromLatin1(AText), key)) << AText;
  return key;
}

class MainForm : public testing::Test
{
protected:
  QTemporaryDir Dir;
  std::unique_ptr<TGlobal> Global;
  TFakeDesktop Desktop;
  std::unique_ptr<TAppMainForm> Form;
  QStringList Boxes;
  QStringList Sounds;
  Keyquill::Test::TFakeSoundSink Sink{&Sounds};

  void SetUp() override
  {
    Localization().StartUp();
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t) {
      Boxes << AText;
      return mb::IDOK;
    });
  }
  void TearDown() override
  {
    Form.reset();
    Global.reset();
    SetMessageBoxHandler({});
    Localization().StartUp();
  }

  QString File(const char* ASuffix) const { return Dir.filePath(QStringLiteral("kq") + ASuffix); }
  TGeneralSettings* General() const { return Global->Settings->General; }

  // The program's start: the data module, then the window; ABefore may change the settings first.
  void Start(const std::function<void()>& ABefore = {})
  {
    Global = std::make_unique<TGlobal>(File(""));
    if (ABefore) ABefore();
    Form = std::make_unique<TAppMainForm>(Global.get(), &Desktop.Services);
    Form->Create();
  }
  // What a close of the program does, then a new start in the same folder.
  void Restart(const std::function<void()>& ABefore = {})
  {
    Form->Finish();
    Form.reset();
    Global.reset();
    Start(ABefore);
  }
  // Deferred messages are shown from the event loop.
  void Settle() { QCoreApplication::processEvents(); }
  QString Tip() const { return Form->TrayIcon()->toolTip(); }
};

TEST_F(MainForm, DefaultsRegisterTheDropDownHotKeyOnlyAndTheTipNamesIt)
{
  Start();
  Settle();
  ASSERT_EQ(Desktop.HotKeys.Registered.size(), 1u);
  EXPECT_EQ(Desktop.HotKeys.Registered.at(TMainForm::DropDownHotKeyId), Key("Ctrl+B"));
  EXPECT_EQ(Form->DropDownHotKeyText, QStringLiteral("Ctrl+B"));
  EXPECT_TRUE(Form->ShowHotKeyText.isEmpty());
  EXPECT_TRUE(Form->TrayIconShown());
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill\nPress Ctrl+B in any editor."));
  EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(u'|').toStdString();
}

TEST_F(MainForm, HotKeysFollowEveryChangeAndTheTipWithThem)
{
  Start();
  General()->ShowByHotKey->SetValue(true);
  EXPECT_EQ(Desktop.HotKeys.Registered.at(TMainForm::ShowHotKeyId), Key("Ctrl+Shift+Y"));
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill (Ctrl+Shift+Y)\nPress Ctrl+B in any editor."));

  General()->DropDownHotKey->SetValue(QStringLiteral("Ctrl+Alt+T"));
  EXPECT_EQ(Desktop.HotKeys.Registered.at(TMainForm::DropDownHotKeyId), Key("Ctrl+Alt+T"));
  EXPECT_FALSE(Desktop.HotKeys.Press(Key("Ctrl+B")));
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill (Ctrl+Shift+Y)\nPress Ctrl+Alt+T in any editor."));

  General()->HotKey->SetValue(QStringLiteral("Alt+F12"));
  EXPECT_EQ(Desktop.HotKeys.Registered.at(TMainForm::ShowHotKeyId), Key("Alt+F12"));
  General()->ShowByHotKey->SetValue(false);
  EXPECT_EQ(Desktop.HotKeys.Registered.count(TMainForm::ShowHotKeyId), 0u);
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill\nPress Ctrl+Alt+T in any editor."));
  Settle();
  EXPECT_TRUE(Boxes.isEmpty());

  // The window's end gives both keys back.
  General()->ShowByHotKey->SetValue(true);
  Form.reset();
  EXPECT_TRUE(Desktop.HotKeys.Registered.empty());
}

// A hotkey that cannot be had is not registered: the user is told once, the tip leaves it out and
// the program goes on; a usable text registers it at the next change.
TEST_F(MainForm, HotKeysThatCannotBeHadAreReportedOnceAndLeftOut)
{
  struct TCase
  {
    const char* Text;
    int Message; // 0: nothing is said
  };
  const TCase cases[] = {
      {"Ctrl+Shift", sid::HotKeyUnusable},
      {"Ctrl+Alt", sid::HotKeyUnusable},
      {"Ctrl+Nonsense", sid::HotKeyUnusable},
      {"Ctrl+B, Ctrl+C", sid::HotKeyUnusable},
      {"Meta+B", sid::HotKeyUnusable},
      {"Ctrl+Q", sid::HotKeyTaken},
      {"", 0},
  };
  Desktop.HotKeys.Taken.insert({Key("Ctrl+Q").Key, Key("Ctrl+Q").Modifiers});
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Boxes.clear();
    General()->DropDownHotKey->SetValue(QString::fromLatin1(c.Text));
    Settle();
    EXPECT_EQ(Desktop.HotKeys.Registered.count(TMainForm::DropDownHotKeyId), 0u);
    EXPECT_TRUE(Form->DropDownHotKeyText.isEmpty());
    EXPECT_EQ(Tip(), QStringLiteral("Keyquill"));
    if (c.Message)
      EXPECT_EQ(Boxes, QStringList{MessageBoxText(FormatStr(c.Message, {QString::fromLatin1(c.Text)}))});
    else
      EXPECT_TRUE(Boxes.isEmpty());
    // Another change of the settings tries again but does not repeat the message.
    Boxes.clear();
    General()->HideByEsc->SetValue(!General()->HideByEsc->Value);
    Settle();
    EXPECT_TRUE(Boxes.isEmpty());
    General()->DropDownHotKey->SetValue(QStringLiteral("Ctrl+B"));
    EXPECT_EQ(Desktop.HotKeys.Registered.at(TMainForm::DropDownHotKeyId), Key("Ctrl+B"));
  }
}

TEST_F(MainForm, AHotKeyTakenAtStartIsReportedAndTheProgramGoesOn)
{
  Desktop.HotKeys.Taken.insert({Key("Ctrl+B").Key, Key("Ctrl+B").Modifiers});
  Start();
  EXPECT_TRUE(Boxes.isEmpty()) << "shown from the event loop, after the start";
  Settle();
  EXPECT_EQ(Boxes, QStringList{MessageBoxText(FormatStr(sid::HotKeyTaken, {QStringLiteral("Ctrl+B")}))});
  EXPECT_TRUE(Form->Created);
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill"));
  // The other program lets it go: the next change of the settings registers it.
  Desktop.HotKeys.Taken.clear();
  General()->ShowInTray->SetValue(true);
  General()->HideByEsc->SetValue(false);
  EXPECT_EQ(Form->DropDownHotKeyText, QStringLiteral("Ctrl+B"));
}

TEST_F(MainForm, TheDropDownHotKeyPlaysItsSoundThenOpensTheList)
{
  Start();
  Form->OnDropDownHotKey = [this] { Sounds << QStringLiteral("opened"); };
  bool listOpen = false;
  Form->DropDownVisible = [&] { return listOpen; };
  ASSERT_TRUE(Desktop.HotKeys.Press(Key("Ctrl+B")));
  EXPECT_EQ(Sounds, (QStringList{QStringLiteral("diClassesDropDownSound"), QStringLiteral("opened")}));
  listOpen = true;
  Sounds.clear();
  ASSERT_TRUE(Desktop.HotKeys.Press(Key("Ctrl+B")));
  EXPECT_TRUE(Sounds.isEmpty());

  // The show hotkey shows the window.
  General()->ShowByHotKey->SetValue(true);
  Form->hide();
  ASSERT_TRUE(Desktop.HotKeys.Press(Key("Ctrl+Shift+Y")));
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Sounds.isEmpty());
}

TEST_F(MainForm, AutoStartEntryFollowsTheSettingAndTheSettingTheEntry)
{
  Start();
  EXPECT_FALSE(General()->AutoStart->Value);
  General()->AutoStart->SetValue(true);
  EXPECT_TRUE(Desktop.AutoStart.Entry);
  EXPECT_TRUE(ReadAll(File(".settings")).contains("<AutoStart Value=1/>"));
  General()->AutoStart->SetValue(false);
  EXPECT_FALSE(Desktop.AutoStart.Entry);

  // An entry made or removed while the program did not run shows at the next start.
  Desktop.AutoStart.Entry = true;
  Restart();
  EXPECT_TRUE(General()->AutoStart->Value);
  Desktop.AutoStart.Entry = false;
  Restart();
  EXPECT_FALSE(General()->AutoStart->Value);

  // A desktop that refuses reports nothing; the setting keeps the user's choice.
  Desktop.AutoStart.Fails = true;
  General()->AutoStart->SetValue(true);
  Settle();
  EXPECT_FALSE(Desktop.AutoStart.Entry);
  EXPECT_TRUE(General()->AutoStart->Value);
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(MainForm, SettingsChangesApplyTheTrayIconAndTheDataFileName)
{
  Start();
  EXPECT_TRUE(Form->TrayIconShown());
  General()->ShowInTray->SetValue(false);
  EXPECT_FALSE(Form->TrayIconShown());
  EXPECT_TRUE(ReadAll(File(".settings")).contains("<ShowInTray Value=0/>"));
  General()->ShowInTray->SetValue(true);
  EXPECT_TRUE(Form->TrayIconShown());

  // A new data file name writes the document there at once.
  const QString moved = Dir.filePath(QStringLiteral("elsewhere/snippets.tpt"));
  QDir().mkpath(QFileInfo(moved).absolutePath());
  General()->DataFileName->SetValue(moved);
  EXPECT_TRUE(ReadAll(moved).contains("Type text here and press"));
  EXPECT_FALSE(QFileInfo::exists(File(".tpt")));
}

TEST_F(MainForm, ANewDocumentStartsWithTheFirstTextUnmodified)
{
  Start([this] { General()->DropDownHotKey->SetValue(QStringLiteral("Ctrl+Alt+K")); });
  EXPECT_EQ(Form->Document->Root()->GetText(),
            QStringLiteral("Type text here and press\r\nCtrl+Alt+K\r\nin any editor"));
  EXPECT_FALSE(Form->AutoSave()->DocumentModified);
  EXPECT_FALSE(Form->Document->UndoRedo->CanUndo());
  // The editor shows the document.
  EXPECT_TRUE(qobject_cast<TEditForm*>(Form->centralWidget()));
  Form->Finish();
  EXPECT_FALSE(QFileInfo::exists(File(".tpt")));
  EXPECT_TRUE(QFileInfo::exists(File(".session")));
}

TEST_F(MainForm, ExportWritesTheDataFormatAndImportReplacesEverySnippetInOneStep)
{
  Start();
  TKeyquillRoot* root = Form->Document->Root();
  root->ReplaceText(TTextorElement::rtWhole, {}, false, QStringLiteral("alpha\nbeta"));
  const QString exported = Dir.filePath(QStringLiteral("2026_12_18.tpt"));
  Form->ExportTo(exported);
  // The same format as the data file: it loads back as the same snippets.
  TKnot knot;
  knot.LoadFromFile(exported);
  EXPECT_EQ(knot.Name(), QStringLiteral("Keyquill"));
  EXPECT_FALSE(knot.HasParseError());
  EXPECT_TRUE(ReadAll(exported).startsWith("\xEF\xBB\xBF<Keyquill FormatVersion="));
  EXPECT_EQ(Form->Document->Scheme->FileName, exported);

  root->ReplaceText(TTextorElement::rtWhole, {}, false, QStringLiteral("gamma"));
  ASSERT_TRUE(Form->ImportFrom(exported));
  EXPECT_EQ(root->GetText(), QStringLiteral("alpha\r\nbeta"));
  EXPECT_EQ(Form->Document->Messages()->Count(), 0);
  Form->Document->UndoRedo->Undo();
  EXPECT_EQ(root->GetText(), QStringLiteral("gamma"));
  Form->Document->UndoRedo->Redo();
  EXPECT_EQ(root->GetText(), QStringLiteral("alpha\r\nbeta"));

  // After the export the next settings change writes the document under its own name again.
  General()->HideByEsc->SetValue(false);
  EXPECT_EQ(Form->Document->Scheme->FileName, File(".tpt"));
  EXPECT_TRUE(ReadAll(File(".tpt")).contains("alpha"));
}

TEST_F(MainForm, ImportRefusesWhatIsNotADataFileAndChangesNothing)
{
  Start();
  TKeyquillRoot* root = Form->Document->Root();
  const QString before = root->GetText();
  Global->SaveSettings();
  const QString notData[] = {File(".settings"), Dir.filePath(QStringLiteral("other.xml"))};
  WriteAll(notData[1], "<html><body>x</body></html>");
  for (const QString& name : notData) {
    Boxes.clear();
    EXPECT_FALSE(Form->ImportFrom(name));
    EXPECT_EQ(Boxes, QStringList{MessageBoxText(FormatStr(sid::NotADataFile, {name}))});
    EXPECT_EQ(root->GetText(), before);
    EXPECT_FALSE(Form->Document->UndoRedo->CanUndo());
  }
}

TEST_F(MainForm, FileCommandsGoThroughTheDialogs)
{
  Start();
  const QString exported = Dir.filePath(QStringLiteral("export.tpt"));
  QStringList asked;
  Form->RunFileDialog = [&](TOpenSaveDialog& ADialog, bool ASave) {
    asked << QStringLiteral("%1 %2 %3").arg(ASave ? "save" : "open", ADialog.FileName, ADialog.SaveFilter());
    ADialog.FileName = exported;
    return true;
  };
  Form->Action(QStringLiteral("FileExport"))->trigger();
  EXPECT_TRUE(QFileInfo::exists(exported));
  Form->Document->Root()->ReplaceText(TTextorElement::rtWhole, {}, false, QStringLiteral("changed"));
  Form->Action(QStringLiteral("FileImport"))->trigger();
  EXPECT_TRUE(Form->Document->Root()->GetText().startsWith(QStringLiteral("Type text here")));
  EXPECT_EQ(asked, (QStringList{QStringLiteral("save %1 TPT (*.tpt)|*.tpt|All Files (*.*)|*.*")
                                    .arg(TMainForm::ExportFileName(QDate::currentDate())),
                                QStringLiteral("open  TPT (*.tpt)|*.tpt|All Files (*.*)|*.*")}));
  EXPECT_EQ(TMainForm::ExportFileName(QDate(2026, 3, 7)), QStringLiteral("2026_03_07"));
}

TEST_F(MainForm, CloseHidesToTheTrayWithOneBalloonAndExitEnds)
{
  Start();
  Form->show();
  Form->close();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Form->BalloonShown);
  EXPECT_EQ(Form->LastBalloon, QStringLiteral("Keyquill lives in the notification area."));
  Form->LastBalloon.clear();
  EXPECT_FALSE(QFileInfo::exists(File(".session"))) << "hiding is not an end";
  Form->ShowMainWindow();
  EXPECT_TRUE(Form->isVisible());
  Form->HideToTray();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(Form->LastBalloon.isEmpty()) << "once a run";

  // Exit from the tray menu ends the program the way a close does.
  Form->Document->Root()->ReplaceText(TTextorElement::rtWhole, {}, false, QStringLiteral("kept at exit"));
  QAction* exitItem = Form->TrayMenu()->actions().last();
  ASSERT_EQ(exitItem, Form->Action(QStringLiteral("FileExit")));
  exitItem->trigger();
  EXPECT_TRUE(ReadAll(File(".tpt")).contains("kept at exit"));
  EXPECT_TRUE(ReadAll(File(".session")).contains("<MainForm"));

  // A later start with the tray icon begins in the tray and shows no balloon when hidden.
  Restart();
  // Only where a tray holds the icon: elsewhere the window could not be reached.
  Form->TrayAvailable = [] { return false; };
  EXPECT_FALSE(Form->StartsHidden());
  Form->TrayAvailable = [] { return true; };
  EXPECT_TRUE(Form->StartsHidden());
  Form->show();
  Form->close();
  EXPECT_FALSE(Form->BalloonShown);
  EXPECT_TRUE(Form->LastBalloon.isEmpty());
}

TEST_F(MainForm, WithoutTheTrayIconTheCloseButtonEndsTheProgram)
{
  Start([this] { General()->ShowInTray->SetValue(false); });
  EXPECT_FALSE(Form->TrayIconShown());
  EXPECT_FALSE(Form->StartsHidden());
  Form->show();
  Form->close();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(QFileInfo::exists(File(".session")));
}

TEST_F(MainForm, KeysAndTheMinimizeButtonHideTheWindow)
{
  Start();
  Form->show();
  const auto press = [this](int AKey, Qt::KeyboardModifiers AModifiers) {
    QKeyEvent event(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(Form->centralWidget(), &event);
  };
  Form->Document->Root()->ReplaceText(TTextorElement::rtWhole, {}, false, QStringLiteral("saved by the key"));
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(ReadAll(File(".tpt")).contains("saved by the key"));
  EXPECT_FALSE(Form->AutoSave()->DocumentModified);

  press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(Form->isVisible());
  Form->ShowMainWindow();
  General()->HideByEsc->SetValue(false);
  press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(Form->isVisible());

  EXPECT_TRUE(Form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Both on: the close button could only hide the window, which minimizing does too.
  General()->HideToTrayByMinimizeButton->SetValue(true);
  EXPECT_FALSE(Form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(Form->isVisible());
  Form->showMinimized();
  EXPECT_TRUE(WaitUntil([&] { return !Form->isVisible(); }));
  EXPECT_FALSE(Form->isMinimized());
}

TEST_F(MainForm, ATrayClickHidesTheWindowInFrontAndShowsItOtherwise)
{
  Start();
  Form->hide();
  Form->TrayIconClicked();
  EXPECT_TRUE(Form->isVisible());
  // The click took the focus from the window a moment ago: it was in front.
  Form->LastDeactivation = QDateTime::currentDateTime();
  Form->TrayIconClicked();
  EXPECT_FALSE(Form->isVisible());
  Form->TrayIconClicked();
  EXPECT_TRUE(Form->isVisible());
  Form->LastDeactivation = QDateTime::currentDateTime().addSecs(-5);
  if (!Form->isActiveWindow()) {
    Form->TrayIconClicked();
    EXPECT_TRUE(Form->isVisible()) << "a window behind others comes to the front";
  }
}

TEST_F(MainForm, FirstStartPlacesTheWindowInTheBottomRightQuarter)
{
  Start();
  EXPECT_FALSE(Form->StartsHidden());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(Form->size(), QSize(screen.width() / 2, screen.height() / 2));
  EXPECT_EQ(Form->pos(),
            QPoint(work.right() + 1 - screen.width() / 2, work.bottom() + 1 - screen.height() / 2));
}

TEST_F(MainForm, CaptionsComeFromTheStringTablesAndFollowTheLanguage)
{
  TStringTable german;
  german.Set(sid::MenuFile, QStringLiteral("&Datei"));
  german.Set(sid::FileExit, QStringLiteral("Beenden"));
  german.Set(sid::PressInAnyEditor, QStringLiteral("Drücken Sie %1 in einem beliebigen Editor."));
  Localization().SetTable(1031, german);
  Start();
  QMenu* file = Form->menuBar()->findChild<QMenu*>(QStringLiteral("miFile"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->title(), QStringLiteral("&File"));
  EXPECT_EQ(Form->Action(QStringLiteral("ToolsSettings"))->text(), QStringLiteral("Se&ttings..."));
  EXPECT_EQ(Form->Action(QStringLiteral("FileImport"))->text(), QStringLiteral("Import from File..."));
  EXPECT_EQ(Form->Action(QStringLiteral("miApp"))->text(), QStringLiteral("Keyquill"));
  EXPECT_EQ(Form->Action(QStringLiteral("HelpOnlineHelp"))->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_FALSE(Form->Action(QStringLiteral("FilePrint"))->isVisible());

  General()->Language->SetValue(QStringLiteral("DEU"));
  EXPECT_EQ(file->title(), QStringLiteral("&Datei"));
  EXPECT_EQ(Form->Action(QStringLiteral("FileExit"))->text(), QStringLiteral("Beenden"));
  // Texts the table lacks fall back to English.
  EXPECT_EQ(Form->Action(QStringLiteral("FileImport"))->text(), QStringLiteral("Import from File..."));
  EXPECT_EQ(Tip(), QStringLiteral("Keyquill\nDrücken Sie Ctrl+B in einem beliebigen Editor."));
  Localization().SetTable(1031, std::nullopt);
}

TEST_F(MainForm, TheSettingsCommandWaitsForTheDialog)
{
  Start();
  QAction* settings = Form->Action(QStringLiteral("ToolsSettings"));
  EXPECT_FALSE(settings->isEnabled());
  int shown = 0;
  Form->OnShowSettings = [&] { ++shown; };
  Form->menuBar()->findChild<QMenu*>(QStringLiteral("miTools"))->aboutToShow();
  ASSERT_TRUE(settings->isEnabled());
  settings->trigger();
  EXPECT_EQ(shown, 1);
}

TEST_F(MainForm, TheEditorTakesTheClientAreaAndTheEditMenu)
{
  Start();
  // The program's own editor is in place, its undo in the Edit menu.
  auto* own = qobject_cast<TEditForm*>(Form->centralWidget());
  ASSERT_TRUE(own);
  QMenu* menu = Form->menuBar()->findChild<QMenu*>(QStringLiteral("miEdit"));
  EXPECT_EQ(menu->actions().first(), own->DocumentForm()->Action(TSheetForm::eaUndo));
  EXPECT_EQ(Form->EditForm(), own);
  EXPECT_FALSE(menu->actions().contains(Form->Action(QStringLiteral("miUndo"))));
  QMenu* view = Form->menuBar()->findChild<QMenu*>(QStringLiteral("miView"));
  EXPECT_TRUE(view->actions().contains(own->Action(TEditForm::efViewPalette)));
  // Closing frees the editor before the document it shows.
  Form.reset();
}

} // namespace

namespace {

// A later start in the tray makes no editor until the window shows; a close before that keeps the
// editor's layout as it was loaded, and the first show brings the editor with that layout.
TEST_F(MainForm, AStartInTheTrayMakesTheEditorWhenTheWindowFirstShows)
{
  const auto startInTray = [this](const std::function<void()>& ABefore) {
    Form.reset();
    Global = std::make_unique<TGlobal>(File(""));
    ABefore();
    Form = std::make_unique<TAppMainForm>(Global.get(), &Desktop.Services);
    Form->TrayAvailable = [] { return true; };
    Form->Create();
  };
  const auto layout = [this] {
    TKnot* knot = Global->MainFormKnot();
    TKnot* palette = knot->FindKnot(QStringLiteral("Palette"));
    TKnot* log = knot->FindKnot(QStringLiteral("Log"));
    return QStringLiteral("palette=%1 log=%2")
        .arg(palette ? palette->ReadString(QStringLiteral("Visible")) : QStringLiteral("none"),
             log ? log->ReadString(QStringLiteral("Height")) : QStringLiteral("none"));
  };
  Start();
  Form->Finish();
  startInTray([this] {
    TKnot* knot = Global->MainFormKnot();
    knot->GetKnot(QStringLiteral("Palette"))->WriteBool(QStringLiteral("Visible"), false);
    knot->GetKnot(QStringLiteral("Log"))->WriteInteger(QStringLiteral("Height"), 77);
  });
  const QString saved = layout();
  ASSERT_TRUE(Form->StartsHidden());
  EXPECT_EQ(Form->EditForm(), nullptr);
  Form->Finish();

  startInTray([&] { EXPECT_EQ(layout(), saved) << "a close without the editor keeps its layout"; });
  ASSERT_EQ(Form->EditForm(), nullptr);
  Form->show();
  auto* editor = qobject_cast<TEditForm*>(Form->EditForm());
  ASSERT_TRUE(editor);
  EXPECT_EQ(Form->centralWidget(), editor);
  EXPECT_EQ(editor->Sheet(), Form->Document->SchemeSheet.get());
  EXPECT_FALSE(editor->Action(TEditForm::efViewPalette)->isChecked());
  EXPECT_TRUE(editor->PaletteForm()->isHidden());
  EXPECT_EQ(editor->LogHeight(), 77);
  QMenu* menu = Form->menuBar()->findChild<QMenu*>(QStringLiteral("miEdit"));
  EXPECT_EQ(menu->actions().first(), editor->DocumentForm()->Action(TSheetForm::eaUndo));
  Form->hide();
  Form->show();
  EXPECT_EQ(Form->EditForm(), editor) << "made once";
  Form->hide();
}

TEST_F(MainForm, ThemeAndFontSizeFromTheSettingsReachTheSheets)
{
  Start([this] { Global->Settings->Sheet->FontSize->SetValue(1); });
  TSheetCanvas* canvas = Form->Document->SchemeSheet->Canvas.get();
  EXPECT_EQ(Global->Themes.SizeStep(), 1);
  EXPECT_TRUE(canvas->Theme().LoadError().isEmpty());
  // A theme that is not there gives the built-in one, and says why.
  Global->Settings->Sheet->Theme->SetValue(QStringLiteral("Missing"));
  // The old theme is gone; whatever takes its memory now must not be what the sheets paint with.
  const auto squatter = std::make_unique<TSheetTheme>();
  EXPECT_EQ(&canvas->Theme(), &Global->Themes.Theme());
  EXPECT_NE(&canvas->Theme(), squatter.get());
  EXPECT_EQ(Global->Themes.Name(), QStringLiteral("Missing"));
  EXPECT_FALSE(canvas->Theme().LoadError().isEmpty());
  EXPECT_FALSE(Form->Document->LogSheet->Canvas->Theme().LoadError().isEmpty());
  Global->Settings->Sheet->FontSize->SetValue(2);
  EXPECT_EQ(Global->Themes.SizeStep(), 2);
}

} // namespace
