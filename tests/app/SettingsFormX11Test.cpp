// The settings dialog in a real window on the test display, every page changed through its
// controls by XTest and applied: the settings file has the new values at once, a hotkey another
// client holds is refused, the new hotkey is registered and works, and a new language reopens the
// dialog in it. Each page is photographed in English and in a language with longer texts.
#include "app/Global.h"
#include "app/PropertyAssociator.h"
#include "app/SettingsForm.h"
#include "app/SettingsSubForms.h"
#include "document/SheetSettings.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "platform/DesktopServices.h"

#include "FileBytes.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Keyquill;

namespace {

using KqTest::TPointer;

// Another client holding a key combination on the root window, as another program's hotkey does.
class TKeyHolder
{
public:
  // Opens a connection of its own, because X grabs belong to a client: a grab made through Qt's
  // connection would not look like another program's hotkey.
  TKeyHolder(KeySym AKey, unsigned AModifiers) : FDisplay(XOpenDisplay(nullptr))
  {
    if (!FDisplay) return;
    // The server grabs keycodes, not keysyms, so the key is translated through the current
    // keyboard mapping first.
    FKeycode = XKeysymToKeycode(FDisplay, AKey);
    FModifiers = AModifiers;
    XGrabKey(FDisplay, FKeycode, FModifiers, DefaultRootWindow(FDisplay), False, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey only queues a request. Waiting for the server here makes sure the combination is
    // taken before the dialog tries to register it.
    XSync(FDisplay, False);
  }
  ~TKeyHolder()
  {
    // No explicit ungrab is needed: the server drops a client's passive grabs when its connection
    // closes.
    if (FDisplay) XCloseDisplay(FDisplay);
  }

private:
  Display* FDisplay;
  int FKeycode = 0;
  unsigned FModifiers = 0;
};

QString ShotPath(const QString& AName)
{
  // The folder is made under the current directory, not in the temporary one, so the pictures
  // outlive the test. A later run overwrites those of the same name.
  const QString dir = QDir::current().filePath("settings-shots");
  QDir().mkpath(dir);
  return dir + "/" + AName + ".png";
}

// Texts of the dialog that do not fit their controls.
QStringList CutTexts(QWidget* AForm)
{
  // Compares the size each visible control got from the layout with the size its text asks for.
  // Widgets on hidden pages are skipped, so a page is checked only while it is the one shown.
  QStringList cut;
  for (QWidget* w : AForm->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    QString text;
    bool fits = true;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      // A wrapping label may be narrower than its text, so its height counts: if the text needs
      // three lines at the present width, a label two lines high is reported. A label without
      // wrapping is judged by its width alone.
      fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                               : label->width() >= label->sizeHint().width();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
      fits = button->width() >= button->sizeHint().width();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      text = combo->currentText();
      fits = combo->width() >= combo->sizeHint().width();
    }
    // Widgets of other kinds keep fits at true and never get here. The text itself is collected so
    // that the failure message names what was cut.
    if (!fits) cut << text;
  }
  return cut;
}

// Longer texts than English, as German has them.
TStringTable GermanTable()
{
  TStringTable t;
  const std::pair<int, const char*> texts[] = {
      {sid::ProgramName, "Keyquill"},
      {sid::LanguageName, "Deutsch"},
      {sid::LanguageCaption, "Language/Sprache"},
      {sid::Ok, "OK"},
      {sid::Cancel, "Abbrechen"},
      {sid::Apply, "Übernehmen"},
      {sid::SettingsCaption, "Einstellungen"},
      {sid::PageGeneral, "Allgemein"},
      {sid::LaunchAutomatically, "Beim Anmelden automatisch starten"},
      {sid::ShowInTray, "Symbol im Infobereich der Taskleiste anzeigen"},
      {sid::HideToTrayByMinimize,
       "Mit der Schaltfläche „Minimieren“ nicht minimieren, sondern in den Infobereich ausblenden"},
      {sid::DropDownHotKey, "Tastenkombination für die Auswahlliste"},
      {sid::PageProblemSolving, "Problembehandlung"},
      {sid::ProblemSolvingInfo,
       "Wenn Textbausteine in manchen Programmen falsch eingegeben werden (Zeichen fehlen, sind vertauscht "
       "oder ersetzt), wählen Sie die andere Eingabemethode oder verlängern Sie die Pause zwischen den "
       "Zeichen."},
      {sid::MethodNames, "Methode 1 (Zeichennachrichten)\r\nMethode 2 (Tastenereignisse)"},
      {sid::TypingDelay, "Verzögerung in Millisekunden"},
      {sid::PagePalette, "Palette"},
      {sid::ShowGroupHeadings, "Überschriften der Gruppen anzeigen"},
      {sid::ShowTextOnButtons, "Beschriftungen auf den Schaltflächen anzeigen"},
      {sid::ShowTooltips, "Kurzinformationen anzeigen"},
      {sid::PageEditor, "Editor"},
      {sid::Appearance, "Erscheinungsbild"},
      {sid::AppearanceTheme, "Design des Erscheinungsbildes"},
      {sid::GetMoreThemes, "Weitere Designs herunterladen"},
      {sid::FontSize, "Schriftgröße"},
      {sid::FontSizeNames, "Normal\r\nGroß\r\nSehr groß"},
      {sid::UseAccessibilityBus, "Die Einfügemarke in anderen Anwendungen über die Barrierefreiheit finden"},
      {sid::UseAccessibilityBusInfo,
       "Fragt den Barrierefreiheitsdienst des Desktops, wo die Einfügemarke steht, damit die Liste direkt "
       "darunter erscheint. Dadurch wird der Dienst für die ganze Sitzung eingeschaltet."},
      {sid::DataFile, "Datendatei mit den Textbausteinen"},
      {sid::Browse, "Durchsuchen..."},
      {sid::PageSounds, "Klänge"},
      {sid::SoundsEnabled, "Klänge der Benutzeroberfläche abspielen"},
  };
  // The literals are UTF-8 bytes, so they are decoded explicitly to keep the umlauts and quotation
  // marks. Entries with \r\n hold several names in one string, one to a line.
  for (const auto& [id, text] : texts)
    t.Set(id, QString::fromUtf8(text));
  return t;
}

// What the main window does with the drop-down hotkey: registers it again whenever it changes.
class THotKeyKeeper
{
public:
  static constexpr int IdDropDown = 1;
  // Registers the present hotkey first and subscribes afterwards. Both pointers are borrowed, so
  // the settings and the hotkey service must outlive this object.
  THotKeyKeeper(TSettings* ASettings, IGlobalHotKeys* AHotKeys) : FSettings(ASettings), FHotKeys(AHotKeys)
  {
    FHotKeys->OnHotKey = TMethod<void(int)>::Of<&THotKeyKeeper::Pressed>(this);
    Register();
    FSettings->AddNotifyEvent(Handler());
  }
  // Undoes the constructor: once the object is gone, neither a settings change nor a key press may
  // call into it.
  ~THotKeyKeeper()
  {
    FSettings->RemoveNotifyEvent(Handler());
    FHotKeys->UnregisterHotKey(IdDropDown);
    FHotKeys->OnHotKey = {};
  }
  // Hotkey texts in the order in which they were registered. A refused or unreadable one is not
  // added, so the list shows successes only.
  QStringList Registered;
  int Presses = 0;

private:
  // Built anew for adding and for removing. Both calls must name the same method and object for
  // the removal to match the subscription.
  TItfNotifyEvent Handler() { return TItfNotifyEvent::Of<&THotKeyKeeper::Changed>(this); }
  void Changed(TItfObject*, int, intptr_t, intptr_t)
  {
    // The notification comes for other settings too, so the text is compared with the last one
    // tried. Without this, ticking a check box would register the same hotkey again and lengthen
    // Registered.
    if (FSettings->General->DropDownHotKey->Value != FCurrent) Register();
  }
  void Register()
  {
    // Remembered before the attempt, so a text that fails is not tried again on each later
    // notification.
    FCurrent = FSettings->General->DropDownHotKey->Value;
    THotKey key;
    // The same id is used for every hotkey, with no unregistering in between. The test relies on
    // the new combination replacing the old one under that id.
    if (TextToHotKey(FCurrent, key) && FHotKeys->RegisterHotKey(IdDropDown, key)) Registered << FCurrent;
  }
  void Pressed(int AId)
  {
    if (AId == IdDropDown) ++Presses;
  }
  TSettings* FSettings;
  IGlobalHotKeys* FHotKeys;
  QString FCurrent;
};

class SettingsFormX11 : public testing::Test
{
protected:
  QTemporaryDir Dir;
  QTemporaryDir NoPrograms;
  // Taken when the fixture is constructed, before SetUp changes PATH, so TearDown can put it back
  // for later tests.
  QByteArray SavedPath = qgetenv("PATH");
  std::unique_ptr<TGlobal> Global;
  TDesktopServices Services;
  std::unique_ptr<TPointer> Pointer;
  std::unique_ptr<KqTest::TKeyboard> Keys;
  // Texts of the message boxes in order of appearance. The test waits on its size to learn that
  // Apply was refused.
  QStringList Messages;

  void SetUp() override
  {
    // A failed assertion here skips the test body, but TearDown still runs. That is why TearDown
    // checks Global before using it.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X11 fixture display";
    Pointer = std::make_unique<TPointer>();
    ASSERT_TRUE(Pointer->Valid());
    Keys = std::make_unique<KqTest::TKeyboard>(KqTest::TKeyboard::ksXTest);
    ASSERT_TRUE(Keys->Valid());
    // The first start looks for a paint program on PATH.
    qputenv("PATH", NoPrograms.path().toLocal8Bit());
    QDir().mkpath(Dir.filePath("Themes"));
    // The content is deliberately no theme: the test needs only the file's name, which must appear
    // in the theme list and be stored as "Paper".
    WriteAll(Dir.filePath("Themes/Paper.txt"), "not a theme");
    Global = std::make_unique<TGlobal>(Dir.filePath("Keyquill"));
    Global->Themes.ThemesFolder = Dir.filePath("Themes");
    Global->Settings->General->Language->SetValue("ENU");
    // The main window writes the file after every change.
    Global->SettingsFile->SetAutoWrite(true);
    Global->SaveSettings();
    Services = CreateDesktopServices(Dir.filePath("Keyquill"));
    // Replaces the table for language 1031 in the shared localization, so the German texts
    // expected below come from this file. TearDown removes it again.
    Localization().SetTable(1031, GermanTable());
    // Message boxes are answered with OK at once instead of opening a window that would wait for a
    // click. The handler captures this fixture and must be removed before it is destroyed.
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t) {
      Messages << AText;
      return mb::IDOK;
    });
  }
  void TearDown() override
  {
    SetMessageBoxHandler(nullptr);
    // Back to English while the settings still exist and before the German table is withdrawn, so
    // the next test does not inherit a language whose texts are gone.
    if (Global) Global->Settings->General->Language->SetValue("ENU");
    Localization().SetTable(1031, std::nullopt);
    // The services go before the settings and the rest of Global, the reverse of their creation.
    Services = {};
    Global.reset();
    qputenv("PATH", SavedPath);
  }

  // The settings as the file has them now.
  std::unique_ptr<TSettings> FromFile()
  {
    // Loads into a fresh object, so what is compared was really read from disk and not taken from
    // the live settings.
    auto settings = std::make_unique<TSettings>();
    TSettingsFile file(settings.get(), Global->Paths);
    file.Load();
    return settings;
  }

  // Check boxes and radio buttons take clicks on their box and caption only: click near the box.
  void Click(QWidget* AWidget)
  {
    // A box starting at x = 0 is clicked at x = 6, halfway down. The centre of a wide check box
    // could lie to the right of its caption, where a click does nothing.
    const QRect r = AWidget->rect();
    const bool box = qobject_cast<QCheckBox*>(AWidget) || qobject_cast<QRadioButton*>(AWidget);
    Pointer->Click(AWidget->mapToGlobal(box ? QPoint(r.left() + 6, r.center().y()) : r.center()));
  }
  // Digits and lower-case letters, by their keysym names.
  void Type(const char* AText)
  {
    // Each character is passed as a keysym name, so "500" becomes taps of "5", "0" and "0".
    // Punctuation would not work this way, as its keysyms have longer names.
    for (const char* c = AText; *c; ++c)
      Keys->Tap(std::string(1, *c).c_str());
  }
  // APage serves both as the row in the list and as the expected page number, so the two must keep
  // the same order. An assertion failing in this helper returns to the caller, which goes on.
  void ClickPage(TSettingsForm* AForm, int APage)
  {
    QTreeWidget* list = AForm->PageList();
    const QRect item = list->visualItemRect(list->topLevelItem(APage));
    // visualItemRect gives viewport coordinates, so the viewport and not the tree widget has to
    // map them to the screen.
    Pointer->Click(list->viewport()->mapToGlobal(item.center()));
    ASSERT_TRUE(WaitUntil([&] { return AForm->CurrentPage() == APage; })) << APage;
  }
  // Opens the list and moves to AIndex by keys.
  void Choose(QComboBox* ABox, int AIndex)
  {
    Click(ABox);
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // An empty selection (-1) is counted as row 0. From row 0 to row 2 the first loop taps Down
    // twice and the second does nothing; from 2 to 0 only the second runs.
    const int from = ABox->currentIndex() < 0 ? 0 : ABox->currentIndex();
    for (int i = from; i < AIndex; ++i)
      Keys->Tap("Down");
    for (int i = from; i > AIndex; --i)
      Keys->Tap("Up");
    Keys->Tap("Return");
    ASSERT_TRUE(WaitUntil([&] { return ABox->currentIndex() == AIndex; })) << AIndex;
  }
  void Shoot(TSettingsForm* AForm, const QString& AName)
  {
    // Lets pending layout and paint events finish, so the picture and the text check see the page
    // in its final state.
    QApplication::processEvents();
    EXPECT_TRUE(AForm->grab().save(ShotPath(AName)));
    const QStringList cut = CutTexts(AForm);
    EXPECT_TRUE(cut.isEmpty()) << qPrintable(AName) << ": " << qPrintable(cut.join(" | "));
  }
  // Clicks Apply and waits for the tree to take it (or for the refusal).
  void Apply(TSettingsForm* AForm, const std::function<bool()>& ADone)
  {
    // ADone must still be false before the click. A condition that already holds would end the
    // wait before the dialog has handled anything.
    Click(AForm->ApplyButton());
    EXPECT_TRUE(WaitUntil(ADone));
  }
};

TEST_F(SettingsFormX11, EveryPageChangedThroughItsControlsIsAppliedAtOnce)
{
  TSettings* settings = Global->Settings.get();
  // Stands in for the main window, which this test does not create. Being local to the test, it is
  // destroyed before TearDown releases the services and settings it points to.
  THotKeyKeeper keeper(settings, Services.HotKeys.get());
  ASSERT_EQ(keeper.Registered, QStringList{"Ctrl+B"});
  // Lives to the end of the test, so Ctrl+Alt+J stays taken throughout.
  TKeyHolder holder(XK_J, ControlMask | Mod1Mask);

  // Each opening of the dialog runs one phase once it is shown and active.
  std::vector<std::function<void(TSettingsForm*)>> phases;
  // Index of the next phase to run, and at the end the number of phases that ran.
  size_t next = 0;
  // A QPointer becomes null when its dialog is deleted, so a reopened dialog counts as new even if
  // it gets the same address.
  QPointer<TSettingsForm> seen;
  // ShowSettings does not return until the dialog is finished, so the phases have to be started by
  // a timer from inside its event loop.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TSettingsForm* form = TSettingsForm::Current();
    if (!form || form == seen || !form->isVisible() || next >= phases.size()) return;
    seen = form;
    // The phases wait while events are processed. A running timer would fire in those waits and
    // enter this handler a second time.
    poll.stop();
    form->activateWindow();
    if (WaitUntil([&] { return QApplication::activeWindow() == form; }))
      phases[next++](form);
    else
      ADD_FAILURE() << "the dialog did not get the focus";
    if (next < phases.size()) poll.start();
    // After a failure nobody would click OK, and ShowSettings would never return. Rejecting the
    // dialog ends it; Current is asked again because the phase may have closed the form.
    if (testing::Test::HasFatalFailure() || testing::Test::HasFailure()) {
      if (TSettingsForm::Current()) TSettingsForm::Current()->reject();
    }
  });

  phases.push_back([&](TSettingsForm* form) {
    EXPECT_EQ(form->windowTitle(), "Settings");
    TGeneralSubForm* general = form->General();
    Shoot(form, "general");

    // A hotkey another client holds is refused, and nothing is applied with it.
    Click(general->AutoStart());
    Click(general->UseAccessibilityBus());
    Click(general->DropDownHotKey());
    // XTest keys go to whatever has the focus, so they are sent only after the click has moved it
    // to the hotkey field.
    ASSERT_TRUE(WaitUntil([&] { return general->DropDownHotKey()->hasFocus(); }));
    Keys->TapWith({"Control_L", "Alt_L"}, "j");
    ASSERT_TRUE(WaitUntil([&] { return general->DropDownHotKey()->HotKeyText() == "Ctrl+Alt+J"; }))
        << qPrintable(general->DropDownHotKey()->HotKeyText()) << " focus "
        << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->metaObject()->className())
                                        : "none")
        << " autostart " << general->AutoStart()->isChecked();
    Apply(form, [&] { return !Messages.isEmpty(); });
    EXPECT_EQ(Messages.value(0),
              "The hotkey Ctrl+Alt+J is already used by another program. Choose another one.");
    EXPECT_FALSE(settings->General->AutoStart->Value);
    EXPECT_EQ(keeper.Registered, QStringList{"Ctrl+B"});

    // A free one is taken: the file has it at once and the new hotkey works instead of the old.
    Click(general->DropDownHotKey());
    ASSERT_TRUE(WaitUntil([&] { return general->DropDownHotKey()->hasFocus(); }));
    Keys->TapWith({"Control_L", "Alt_L"}, "k");
    ASSERT_TRUE(WaitUntil([&] { return general->DropDownHotKey()->HotKeyText() == "Ctrl+Alt+K"; }));
    Apply(form, [&] { return settings->General->DropDownHotKey->Value == "Ctrl+Alt+K"; });
    // Still the one message from Ctrl+Alt+J, so the second Apply was accepted without complaint.
    EXPECT_EQ(Messages.size(), 1) << qPrintable(Messages.join('|'));
    {
      auto stored = FromFile();
      EXPECT_EQ(stored->General->DropDownHotKey->Value, "Ctrl+Alt+K");
      EXPECT_TRUE(stored->General->AutoStart->Value);
      EXPECT_TRUE(stored->General->UseAccessibilityBus->Value);
    }
    EXPECT_EQ(keeper.Registered, (QStringList{"Ctrl+B", "Ctrl+Alt+K"}));
    Keys->TapWith({"Control_L", "Alt_L"}, "k");
    EXPECT_TRUE(WaitUntil([&] { return keeper.Presses == 1; }));
    // The old combination is free for other clients again, while the new one is held. This proves
    // the replacement on the server and not just in the settings.
    EXPECT_TRUE(KqTest::CanGrab(KqTest::KeycodeOf("b"), ControlMask));
    EXPECT_FALSE(KqTest::CanGrab(KqTest::KeycodeOf("k"), ControlMask | Mod1Mask));

    // The data file through its file dialog: a name typed there comes back into the page.
    bool typed = false;
    QTimer fileDialogDriver;
    fileDialogDriver.setInterval(10);
    // The file dialog is modal and runs while the wait below is still in progress, so a second
    // timer has to operate it.
    QObject::connect(&fileDialogDriver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (typed || !dialog || QApplication::activeWindow() != dialog) return;
      // Set before any key is sent, so a further tick cannot type the name twice.
      typed = true;
      Keys->TapWith({"Control_L"}, "a");
      // Typed without an extension; the page is expected to show the full path ending in
      // "mine.tpt".
      Type("mine");
      Keys->Tap("Return");
    });
    fileDialogDriver.start();
    Click(general->Browse());
    EXPECT_TRUE(WaitUntil([&] { return general->DataFile()->text() == Dir.filePath("mine.tpt"); }, 10000))
        << qPrintable(general->DataFile()->text());
    fileDialogDriver.stop();
    // The main dialog must be active again before its Apply button is clicked.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form; }));
    Apply(form, [&] { return settings->General->DataFileName->Value == Dir.filePath("mine.tpt"); });
    EXPECT_EQ(FromFile()->General->DataFileName->Value, Dir.filePath("mine.tpt"));

    // Problem Solving: a delay out of range is refused with its range.
    ClickPage(form, TSettingsForm::pgMethod);
    TMethodSubForm* method = form->Method();
    Shoot(form, "method");
    Click(method->Method(0));
    Click(method->Interval());
    // Selects the old number, so the digits replace it instead of being added to it.
    Keys->TapWith({"Control_L"}, "a");
    Type("500");
    ASSERT_TRUE(WaitUntil([&] { return method->Interval()->text() == "500"; }));
    Apply(form, [&] { return Messages.size() == 2; });
    EXPECT_EQ(Messages.value(1), "\"Delay, ms\" must be a whole number from 1 to 200.");
    // The first method was chosen together with the bad delay, so it must not have been applied
    // either. It is stored below, once 75 is accepted.
    EXPECT_EQ(settings->General->Method->Value, TGeneralSettings::tmMethod2);
    // The field is not clicked again: the keys reach it only if it has the focus after the
    // refusal, which the following wait confirms.
    Keys->TapWith({"Control_L"}, "a");
    Type("75");
    ASSERT_TRUE(WaitUntil([&] { return method->Interval()->text() == "75"; }));
    Apply(form, [&] { return settings->General->Interval->Value == 75; });
    {
      auto stored = FromFile();
      EXPECT_EQ(stored->General->Method->Value, TGeneralSettings::tmMethod1);
      EXPECT_EQ(stored->General->Interval->Value, 75);
    }

    ClickPage(form, TSettingsForm::pgPalette);
    Shoot(form, "palette");
    Click(form->Palette()->ShowHeaders());
    Click(form->Palette()->ShowHints());
    // Waits for one of the two changes. The stored copy then shows both, and that ShowCaptions,
    // which was not clicked, is still on.
    Apply(form, [&] { return !settings->Forms.PaletteForm->ShowHints->Value; });
    {
      auto stored = FromFile();
      EXPECT_FALSE(stored->Forms.PaletteForm->ShowHeaders->Value);
      EXPECT_TRUE(stored->Forms.PaletteForm->ShowCaptions->Value);
      EXPECT_FALSE(stored->Forms.PaletteForm->ShowHints->Value);
    }

    ClickPage(form, TSettingsForm::pgEditor);
    TEditorSubForm* editor = form->Editor();
    // One entry besides "Paper" from the themes folder, which is therefore chosen as row 1.
    ASSERT_EQ(editor->Theme()->count(), 2);
    Choose(editor->Theme(), 1);
    Choose(editor->FontSize(), 2);
    Shoot(form, "editor");
    Apply(form, [&] { return settings->Sheet->FontSize->Value == 2; });
    {
      auto stored = FromFile();
      EXPECT_EQ(stored->Sheet->Theme->Value, "Paper");
      EXPECT_EQ(stored->Sheet->FontSize->Value, 2);
    }

    ClickPage(form, TSettingsForm::pgSounds);
    Shoot(form, "sounds");
    Click(form->Sounds()->Enabled());
    Apply(form, [&] { return !settings->Sounds()->Enabled->Value; });

    // A new language: Apply closes the dialog, which opens again in it on the first page.
    ClickPage(form, TSettingsForm::pgGeneral);
    QComboBox* languages = general->Languages();
    // Looked up by language code, as the position in the list is not fixed; findData gives -1 when
    // the code is missing.
    const int german = languages->findData("DEU");
    ASSERT_GE(german, 0);
    Choose(languages, german);
    // A plain click without the wait in Apply, because the form is about to close. The phase
    // returns, and the timer picks up the reopened dialog.
    Click(form->ApplyButton());
  });

  phases.push_back([&](TSettingsForm* form) {
    EXPECT_EQ(form->windowTitle(), "Einstellungen");
    EXPECT_EQ(form->CurrentPage(), TSettingsForm::pgGeneral);
    EXPECT_EQ(form->ApplyButton()->text(), "Übernehmen");
    EXPECT_EQ(form->General()->AutoStart()->text(), "Beim Anmelden automatisch starten");
    EXPECT_EQ(form->General()->Languages()->currentText(), "Deutsch");
    EXPECT_EQ(FromFile()->General->Language->Value, "DEU");
    Shoot(form, "general-de");
    // The general page has just been photographed, so only the other four are visited, each
    // checked for German texts that are cut off.
    for (int page : {TSettingsForm::pgMethod, TSettingsForm::pgPalette, TSettingsForm::pgEditor,
                     TSettingsForm::pgSounds}) {
      ClickPage(form, page);
      Shoot(form, QString("page%1-de").arg(page));
    }
    // The German table has the caption without the range, so this shows that the dialog adds the
    // limits itself.
    EXPECT_EQ(form->Method()->IntervalLabel()->text(), "Verzögerung in Millisekunden (1 - 200)");
    Click(form->OkButton());
  });

  poll.start();
  // Runs both dialogs, the English one and the German one that follows it, and returns true
  // because the second is closed with OK.
  EXPECT_TRUE(ShowSettings(Global->Settings.get(), Services, nullptr));
  // Without this check, a dialog that closed early would let the test pass with the second phase
  // never run.
  EXPECT_EQ(next, phases.size());
  EXPECT_EQ(Localization().Language, 1031);
  EXPECT_EQ(LoadStr(sid::SettingsCaption), "Einstellungen");
  // The dialog's place is kept in the session.
  EXPECT_NE(Global->SessionFile->Knot()->FindKnot("SettingsForm"), nullptr);
}

} // namespace
