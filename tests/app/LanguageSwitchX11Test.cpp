// Every open window follows a change of the language made in the settings dialog: the main window's
// menus, its palette's group captions, and the dialog, which opens again in the new language. Each
// language is photographed (main window, every settings page, the drop-down list) and its texts are
// checked against their controls: nothing cut off, and every character drawn by a real glyph.
#include "app/AppDocument.h"
#include "app/AppMainForm.h"
#include "app/DropDownForm.h"
#include "app/Global.h"
#include "app/Settings.h"
#include "app/SettingsForm.h"
#include "app/SettingsSubForms.h"
#include "document/Sheet.h"
#include "editor/EditForm.h"
#include "editor/PaletteForm.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/SessionFile.h"
#include "platform/fake/FakeDesktop.h"

#include "FileBytes.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGlyphRun>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace Keyquill;

namespace {

// Snippets in the languages shown, so the drop-down list shows their scripts too.
const char* const Snippets = "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">"
                             "<Chars Value=\"Mit freundlichen Gr\xC3\xBC\xC3\x9F"
                             "en\"/><Br/>"
                             "<Chars Value=\"\xD0\xA1 \xD1\x83\xD0\xB2\xD0\xB0\xD0\xB6\xD0\xB5\xD0\xBD"
                             "\xD0\xB8\xD0\xB5\xD0\xBC\"/><Br/>"
                             "<Chars Value=\"\xE3\x82\x88\xE3\x82\x8D\xE3\x81\x97\xE3\x81\x8F\xE3\x81\x8A"
                             "\xE9\xA1\x98\xE3\x81\x84\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\"/><Br/>"
                             "<Chars Value=\"Kind regards\"/>"
                             "</Keyquill>";

// Code is what the Language setting stores and what the dialog's combo box keeps as item data. Id
// selects the string table for LoadStrLang. The two captions are written out here, apart from the
// tables, so that a comparison with them fails where one table text checked against another would
// still agree.
struct TLanguage
{
  const char* Code;
  TLangId Id;
  // The file menu and the dialog's title as that language's table has them.
  const char* FileMenu;
  const char* SettingsTitle;
};

const TLanguage English{"ENU", 1033, "&File", "Settings"};
const TLanguage German{"DEU", 1031, "&Datei", "Einstellungen"};
const TLanguage Russian{"RUS", 1049, "&Файл", "Настройки"};
const TLanguage Japanese{"JPN", 1041, "ファイル(&F)", "設定"};

// The folder is made under the working directory of the test run. A later run replaces pictures of
// the same name.
QString ShotPath(const QString& AName)
{
  const QString dir = QDir::current().filePath("language-shots");
  QDir().mkpath(dir);
  return dir + "/" + AName + ".png";
}

// The texts a widget shows.
QStringList TextsOf(QWidget* AWidget)
{
  QStringList texts;
  // Filled for menus and menu bars only. For other widgets the loop at the end has nothing to add,
  // and a widget of no listed kind gives an empty list.
  QList<QAction*> actions;
  if (auto* label = qobject_cast<QLabel*>(AWidget)) {
    texts << label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(AWidget)) {
    texts << button->text();
  } else if (auto* combo = qobject_cast<QComboBox*>(AWidget)) {
    // All entries count, not just the current one, so the closed language list is checked in every
    // script it offers.
    for (int i = 0; i < combo->count(); ++i)
      texts << combo->itemText(i);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(AWidget)) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      texts << tree->topLevelItem(i)->text(0);
  } else if (auto* list = qobject_cast<QListWidget*>(AWidget)) {
    for (int i = 0; i < list->count(); ++i)
      texts << list->item(i)->text();
  } else if (qobject_cast<QMenu*>(AWidget) || qobject_cast<QMenuBar*>(AWidget)) {
    actions = AWidget->actions();
  }
  for (QAction* action : actions)
    if (action->isVisible() && !action->isSeparator()) texts << action->text();
  return texts;
}

// Characters of the visible texts that the fonts draw as the empty box: no font has them.
QStringList MissingGlyphs(QWidget* AWindow)
{
  QStringList missing;
  QList<QWidget*> widgets = AWindow->findChildren<QWidget*>();
  // findChildren leaves out the window itself, but a menu passed in as the window holds its texts
  // in its own actions.
  widgets.prepend(AWindow);
  for (QWidget* w : widgets) {
    // A menu is photographed closed.
    if (w != AWindow && !w->isVisible()) continue;
    for (const QString& text : TextsOf(w)) {
      // The ampersand marks the shortcut letter and is not drawn as such: "&File" is laid out as
      // "File".
      QTextLayout layout(QString(text).remove(u'&'), w->font());
      layout.beginLayout();
      // Each call takes up the next line of the text and returns an invalid line when nothing is
      // left. Without lines the layout would have no glyph runs to look at.
      while (layout.createLine().isValid()) {
      }
      layout.endLayout();
      // The layout already tries fallback fonts, so glyph index 0, the box for an unknown
      // character, remains only where none of them has the character. A text with several such
      // runs is added several times, hence removeDuplicates below.
      for (const QGlyphRun& run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0)) missing << text;
    }
  }
  missing.removeDuplicates();
  return missing;
}

// Texts that do not fit their controls, and menu titles the menu bar cannot show.
QStringList CutTexts(QWidget* AWindow)
{
  QStringList cut;
  for (QWidget* w : AWindow->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    // A wrapping label is judged by its height, because a narrow one needs more lines: it must be
    // as high as the text needs at the present width. A label on one line is judged by its width
    // alone.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      // No table has an ellipsis: one in a label is a text shortened to its room.
      const bool fits = !label->text().contains(QChar(0x2026)) &&
                        (label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                           : label->width() >= label->sizeHint().width());
      if (!fits) cut << label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // The size hint includes the button's frame and margins, so this asks for more room than the
      // bare text takes. Buttons without a text are passed over.
      if (!button->text().isEmpty() && button->width() < button->sizeHint().width()) cut << button->text();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (combo->width() < combo->sizeHint().width()) cut << combo->currentText();
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        // Only the bare text is measured, without margins: a caption 120 pixels wide in an item
        // 110 wide is reported.
        const int need = tree->fontMetrics().horizontalAdvance(item->text(0));
        if (tree->visualItemRect(item).width() < need) cut << item->text(0);
      }
    } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* action : bar->actions()) {
        if (!action->isVisible()) continue;
        const QRect r = bar->actionGeometry(action);
        const int need = bar->fontMetrics().horizontalAdvance(QString(action->text()).remove(u'&'));
        // An empty rectangle means that the bar gave the title no place. QRect::right() is the
        // last pixel inside, so in a bar 900 wide a title ending at 899 still fits and one ending
        // at 900 does not.
        if (r.isEmpty() || r.right() >= bar->width() || r.width() < need) cut << action->text();
      }
    }
  }
  return cut;
}

class LanguageSwitchX11 : public testing::Test
{
protected:
  QTemporaryDir Dir;
  // Stays empty and stands in for PATH, so a search there finds no program, whatever the machine
  // has installed.
  QTemporaryDir NoPrograms;
  // Read when the fixture is constructed, before SetUp changes the variable.
  QByteArray SavedPath = qgetenv("PATH");
  std::unique_ptr<TGlobal> Global;
  // The main window and the drop-down list are handed its Services, so it has to outlive both.
  // TearDown frees them while this member still exists.
  TFakeDesktop Desktop;
  std::unique_ptr<TAppMainForm> Main;
  // Borrowed from the editor inside Main, not owned: it must not be used once Main is reset.
  TPaletteForm* Palette = nullptr;
  std::unique_ptr<TDropDownForm> DropDown;
  QStringList Messages;

  void SetUp() override
  {
    // A fatal failure here skips the test body, but TearDown still runs, so TearDown has to cope
    // with members that were never made.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X11 fixture display";
    // The first start looks for a paint program on PATH.
    qputenv("PATH", NoPrograms.path().toLocal8Bit());
    // Answering OK at once keeps a message from waiting for a user. The handler captures this
    // fixture and therefore has to be removed in TearDown.
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t) {
      Messages << AText;
      return mb::IDOK;
    });
    Global = std::make_unique<TGlobal>(Dir.filePath("Keyquill"));
    // Set before the main window exists, so the test begins in English whatever the machine's
    // language is.
    Global->Settings->General->Language->SetValue("ENU");
    // The data file has to be in place before Create, or the document would start with the first
    // text instead of these four snippets.
    WriteAll(Global->Settings->General->DataFileName->Value, Snippets);
    Main = std::make_unique<TAppMainForm>(Global.get(), &Desktop.Services);
    Main->Create();
    Main->resize(900, 480);
    Main->show();
    auto* editor = qobject_cast<TEditForm*>(Main->EditForm());
    ASSERT_TRUE(editor);
    Palette = editor->PaletteForm();
    ASSERT_TRUE(Palette);
    // The palette offers the root's elements while the root has the focus.
    Main->Document->SchemeSheet->SetFocused(Main->Document->Root());
    DropDown =
        std::make_unique<TDropDownForm>(Main->Document.get(), Desktop.Services, Global->Settings.get(),
                                        Global->SessionFile.get(), QStringLiteral(KQ_DROPDOWN_FAKE_HOOK));
    DropDown->DropDown();
    ASSERT_TRUE(
        WaitUntil([this] { return DropDown->isVisible() && Main->isVisible() && Palette->isVisible(); }));
  }
  void TearDown() override
  {
    // Taken down in the reverse order of SetUp: the list uses the document of Main as well as the
    // settings and session file of Global, and Main uses Global.
    if (DropDown) DropDown->Close();
    DropDown.reset();
    Main.reset();
    Global.reset();
    SetMessageBoxHandler(nullptr);
    // The localization is shared by the whole process and the test ends in Japanese, so it is set
    // up afresh for the tests that follow.
    Localization().StartUp();
    qputenv("PATH", SavedPath);
  }

  QStringList MenuTitles() const
  {
    QStringList titles;
    for (QAction* action : Main->menuBar()->actions())
      if (action->isVisible()) titles << action->text();
    return titles;
  }
  static QStringList Expected(const std::vector<int>& AIds, TLangId ALanguage)
  {
    // The language is named in each lookup, so the expected texts do not depend on the language
    // now in force, which is the thing under test.
    QStringList texts;
    for (int id : AIds)
      texts << Localization().LoadStrLang(id, ALanguage);
    return texts;
  }
  QStringList PageNames(TSettingsForm* AForm) const
  {
    QStringList names;
    for (int i = 0; i < AForm->PageList()->topLevelItemCount(); ++i)
      names << AForm->PageList()->topLevelItem(i)->text(0);
    return names;
  }

  // The open windows show ALanguage's texts.
  void ExpectWindowsIn(const TLanguage& ALanguage)
  {
    const QStringList titles = MenuTitles();
    // value(0) gives an empty string when the bar has no titles, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(titles.value(0), QString::fromUtf8(ALanguage.FileMenu)) << ALanguage.Code;
    EXPECT_EQ(titles, Expected({sid::MenuFile, sid::MenuEdit, sid::MenuTools, sid::MenuView, sid::MenuHelp},
                               ALanguage.Id))
        << ALanguage.Code;
    EXPECT_EQ(Main->Action("ToolsSettings")->text(),
              Localization().LoadStrLang(sid::ToolsSettings, ALanguage.Id));
    // The Edit menu runs the editor's own commands, which take their captions from the editor.
    const QList<QAction*> edit = Main->findChild<QMenu*>("miEdit")->actions();
    // first() and last() below need a list that is not empty. The assertion leaves only this
    // method, and the caller carries on.
    ASSERT_FALSE(edit.isEmpty());
    EXPECT_EQ(edit.first()->text(), Localization().LoadStrLang(sid::Undo, ALanguage.Id)) << ALanguage.Code;
    EXPECT_EQ(edit.last()->text(), Localization().LoadStrLang(sid::SelectAll, ALanguage.Id))
        << ALanguage.Code;
    ASSERT_FALSE(Palette->Panels().isEmpty());
    EXPECT_EQ(Palette->PanelCaption(0), Localization().LoadStrLang(sid::PaletteInsert, ALanguage.Id))
        << ALanguage.Code;
    // A text missing from a table falls back to English, and the comparison above would then match
    // English with English. This one notices it.
    if (ALanguage.Id != English.Id) {
      EXPECT_NE(Palette->PanelCaption(0), "Insert");
    }
    // The drop-down list shows snippets only: it stays open with the same items.
    EXPECT_TRUE(DropDown->isVisible());
    // The data file holds four Chars elements parted by three breaks, which makes four rows.
    EXPECT_EQ(DropDown->RowCount(), 4);
  }
  void ExpectDialogIn(TSettingsForm* AForm, const TLanguage& ALanguage)
  {
    EXPECT_EQ(AForm->windowTitle(), QString::fromUtf8(ALanguage.SettingsTitle));
    EXPECT_EQ(PageNames(AForm), Expected({sid::PageGeneral, sid::PageProblemSolving, sid::PagePalette,
                                          sid::PageEditor, sid::PageSounds},
                                         ALanguage.Id));
    EXPECT_EQ(AForm->ApplyButton()->text(), Localization().LoadStrLang(sid::Apply, ALanguage.Id));
    // Each table holds its language's own name, so the current entry shows both the right choice
    // and the right table.
    EXPECT_EQ(AForm->General()->Languages()->currentText(),
              Localization().LoadStrLang(sid::LanguageName, ALanguage.Id));
  }
  void Check(QWidget* AWindow, const QString& AName)
  {
    // Lets pending layout and paint events run first, so that sizes are measured and pictures
    // taken in the new language.
    QApplication::processEvents();
    EXPECT_TRUE(AWindow->grab().save(ShotPath(AName)));
    const QStringList cut = CutTexts(AWindow);
    EXPECT_TRUE(cut.isEmpty()) << qPrintable(AName) << " cut: " << qPrintable(cut.join(" | "));
    const QStringList missing = MissingGlyphs(AWindow);
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(AName)
                                   << " without glyphs: " << qPrintable(missing.join(" | "));
  }
  // Every page of the dialog and the open windows, photographed and checked.
  void CheckAll(TSettingsForm* AForm, const QString& ASuffix)
  {
    // Indexed by page number, so it needs a name for every page below PageCount, in page order.
    // The names serve only for the picture files.
    const char* const pages[] = {"general", "method", "palette", "editor", "sounds"};
    for (int page = 0; page < TSettingsForm::PageCount; ++page) {
      AForm->SelectPage(page);
      Check(AForm, QStringLiteral("settings-%1-%2").arg(QLatin1String(pages[page]), ASuffix));
    }
    AForm->SelectPage(TSettingsForm::pgGeneral);
    Check(Main.get(), "main-window-" + ASuffix);
    for (QMenu* menu :
         {Main->findChild<QMenu*>("miFile"), Main->findChild<QMenu*>("miEdit"), Main->TrayMenu()}) {
      // Leaves CheckAll at once. The timer handler then sees the fatal failure and closes the
      // dialog instead of going on.
      ASSERT_TRUE(menu);
      // The menu has not been popped up, so it is given the size of its contents before it is
      // grabbed.
      menu->adjustSize();
      Check(menu, QStringLiteral("menu-%1-%2").arg(menu->objectName(), ASuffix));
    }
    Check(Palette, "palette-" + ASuffix);
    Check(DropDown.get(), "dropdown-" + ASuffix);
  }
  // Picks the language on the General page and applies it, as the user does.
  void ChooseAndApply(TSettingsForm* AForm, const TLanguage& ALanguage)
  {
    QComboBox* languages = AForm->General()->Languages();
    // findData returns -1 for a code the list does not offer, which the assertion below catches
    // before the index is used.
    const int index = languages->findData(QString::fromLatin1(ALanguage.Code));
    ASSERT_GE(index, 0) << ALanguage.Code;
    languages->setCurrentIndex(index);
    // Nothing after the click touches AForm, since a change of language replaces the dialog with a
    // new one.
    AForm->ApplyButton()->click();
    // The handlers ran while Apply wrote the setting: the other windows changed at once.
    EXPECT_EQ(Localization().Language, ALanguage.Id);
    ExpectWindowsIn(ALanguage);
  }
};

TEST_F(LanguageSwitchX11, EveryOpenWindowTakesTheNewLanguageAtOnce)
{
  ExpectWindowsIn(English);
  const std::vector<TLanguage> order = {English, German, Russian, Japanese};
  // Index of the language in which the next dialog is expected. It is also the one to choose in
  // the dialog before it.
  size_t next = 0;
  // Turns null when the dialog is deleted, so a new dialog that happens to get the same address is
  // not taken for the old one.
  QPointer<TSettingsForm> seen;
  QTimer poll;
  poll.setInterval(10);
  // ShowSettings below does not return while the dialog is open, so the whole exchange with the
  // dialog runs from this timer, inside the dialog's event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TSettingsForm* form = TSettingsForm::Current();
    if (!form || form == seen || !form->isVisible() || next >= order.size()) return;
    // Has to be set before the checks: they process events, which can fire this timer again, and
    // the nested call must find the dialog already seen and return.
    seen = form;
    const TLanguage& language = order[next++];
    SCOPED_TRACE(language.Code);
    ExpectDialogIn(form, language);
    ExpectWindowsIn(language);
    CheckAll(form, QString::fromLatin1(language.Code).toLower());
    // With English shown, next is 1 and German is applied; with Japanese shown, next is 4 and the
    // dialog is rejected, which ends the loop. A fatal failure takes the same way out, so the test
    // cannot hang in an open dialog.
    if (next < order.size() && !testing::Test::HasFatalFailure())
      ChooseAndApply(form, order[next]);
    else
      form->reject();
  });
  poll.start();
  EXPECT_TRUE(ShowSettings(Global->Settings.get(), Desktop.Services, Main.get()));
  // Falls short if a dialog never came up again or a fatal failure ended the round early.
  EXPECT_EQ(next, order.size());
  // Rejecting the last dialog does not take back the language applied in the one before.
  EXPECT_EQ(Global->Settings->General->Language->Value, "JPN");
  EXPECT_TRUE(Messages.isEmpty()) << qPrintable(Messages.join(" | "));
}

} // namespace
