// The property associator and the settings dialog without a display: every kind of association,
// the order of applying, the refusals that leave the settings untouched, the page lists.
#include "app/SettingsForm.h"
#include "app/PropertyAssociator.h"
#include "app/Settings.h"
#include "app/SettingsSubForms.h"
#include "document/SheetSettings.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "markup/Props.h"
#include "platform/fake/FakeDesktop.h"

#include "FileBytes.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

using namespace Keyquill;

namespace {

// Every change of a leaf under a root, in order (each leaf notifies its own handlers first).
class TChangeLog
{
public:
  // The log registers itself in the properties it watches, so it has to be destroyed before they
  // are. The destructor takes every handler back out.
  explicit TChangeLog(TProperty* ARoot) { Watch(ARoot); }
  ~TChangeLog()
  {
    for (TProperty* leaf : FLeaves)
      leaf->RemoveNotifyEvent(Handler());
  }
  QStringList Names;

private:
  void Watch(TProperty* AProperty)
  {
    // Groups get no handler of their own, so a change is listed once, under the name of the leaf
    // that changed, and not again for its parents.
    if (!AProperty->FirstProperty()) {
      AProperty->AddNotifyEvent(Handler());
      FLeaves.push_back(AProperty);
    }
    for (TProperty* sub = AProperty->FirstProperty(); sub; sub = sub->NextProperty())
      Watch(sub);
  }
  // A handler is made anew for each call from the same object and method, so removing one needs no
  // stored copy of what was added.
  TItfNotifyEvent Handler() { return TItfNotifyEvent::Of<&TChangeLog::Changed>(this); }
  void Changed(TItfObject* ASender, int ANotify, intptr_t, intptr_t)
  {
    if (ANotify == TProperty::pnChanged) Names << static_cast<TProperty*>(ASender)->Name;
  }
  std::vector<TProperty*> FLeaves;
};

// Message boxes answered OK and kept.
class TMessages
{
public:
  // The handler refers to this object, so it must not stay installed once the object is gone; the
  // destructor resets it. Answering at once also means that no test waits for somebody to close a
  // box.
  TMessages()
  {
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t) {
      Texts << AText;
      return mb::IDOK;
    });
  }
  ~TMessages() { SetMessageBoxHandler(nullptr); }
  QStringList Texts;
};

TEST(PropertyAssociator, EveryKindShowsThePropertyAndAppliesTheControl)
{
  TProperty root(nullptr, QString());
  auto* flag = new TBooleanProperty(&root, "Flag", false);
  auto* size = new TEnumProperty(&root, "Size", {"", "Large", "Great"});
  auto* delay = new TIntegerProperty(&root, "Delay", 1, 1, 200);
  auto* theme = new TStringProperty(&root, "Theme", "Default");
  auto* name = new TStringProperty(&root, "Name", "first");
  auto* hotKey = new TStringProperty(&root, "HotKey", "Ctrl+B");
  auto* method = new TEnumProperty(&root, "Method", {"Method1", ""});
  auto* custom = new TStringProperty(&root, "Custom", "abc");
  // These values differ from the ones the properties were created with or are set explicitly, so a
  // control that merely kept its own initial state would be noticed.
  flag->SetValue(true);
  size->SetValue(2);
  delay->SetValue(17);
  method->SetValue(0);

  QWidget page;
  auto* checkBox = new QCheckBox(&page);
  auto* sizeBox = new QComboBox(&page);
  auto* sizeLabel = new QLabel(&page);
  auto* delayEdit = new TNumberEdit(&page);
  auto* themeBox = new QComboBox(&page);
  // The fixed list needs its entries before it is bound, as binding selects the entry equal to the
  // property's text. The editable box below gets none and shows the text itself.
  themeBox->addItems({"Default", "Dark", "Paper"});
  auto* nameBox = new QComboBox(&page);
  nameBox->setEditable(true);
  auto* hotKeyEdit = new THotKeyEdit(&page);
  auto* radio1 = new QRadioButton(&page);
  auto* radio2 = new QRadioButton(&page);
  auto* customEdit = new QLineEdit(&page);

  // Stands for a control with handlers of its own. It notes each call in order and adds " wrong"
  // to the name if the association passed along does not belong to the property.
  struct TRecorder
  {
    QStringList Calls;
    QLineEdit* Edit;
    void Apply(TPropertyAssoc* AAssoc, TProperty* AProperty)
    {
      Calls << "apply " + AProperty->Name + (AAssoc->Property == AProperty ? "" : " wrong");
      static_cast<TStringProperty*>(AProperty)->SetValue(Edit->text());
    }
    void Update(TPropertyAssoc*, TProperty* AProperty)
    {
      Calls << "update " + AProperty->Name;
      Edit->setText(static_cast<TStringProperty*>(AProperty)->Value);
    }
  } recorder{{}, customEdit};

  TPropertyAssociator associator;
  // Binding fills the control at once: there is no separate update call before the checks below,
  // and the recorder has already seen its "update Custom".
  associator.BindCheckBox(flag, checkBox, "Flag caption");
  // The captions come as one string with a CRLF between entries, here three for indexes 0 to 2.
  // The label becomes the buddy of the box, so a mnemonic in it would lead there.
  associator.BindComboBoxEnum(size, sizeBox, "Normal\r\nLarge\r\nExtra large", "Size caption", sizeLabel);
  associator.BindIntegerEdit(delay, delayEdit);
  associator.BindComboBoxString(theme, themeBox);
  associator.BindComboBoxString(name, nameBox);
  associator.BindHotKey(hotKey, hotKeyEdit);
  associator.BindRadioButtons(method, {radio1, radio2}, "Method 1\r\nMethod 2");
  associator.BindEvents(custom, customEdit, TPropertyAssocEvents::THandler::Of<&TRecorder::Apply>(&recorder),
                        TPropertyAssocEvents::THandler::Of<&TRecorder::Update>(&recorder));
  ASSERT_EQ(associator.Count(), 8);

  // Property to control.
  EXPECT_TRUE(checkBox->isChecked());
  EXPECT_EQ(checkBox->text(), "Flag caption");
  EXPECT_EQ(sizeBox->count(), 3);
  EXPECT_EQ(sizeBox->itemText(2), "Extra large");
  EXPECT_EQ(sizeBox->currentIndex(), 2);
  EXPECT_EQ(sizeLabel->text(), "Size caption");
  EXPECT_EQ(sizeLabel->buddy(), sizeBox);
  EXPECT_EQ(delayEdit->text(), "17");
  // The limits are not passed to the binding; the edit takes them from the integer property.
  EXPECT_EQ(delayEdit->Minimum(), 1);
  EXPECT_EQ(delayEdit->Maximum(), 200);
  EXPECT_EQ(themeBox->currentText(), "Default");
  EXPECT_EQ(nameBox->currentText(), "first");
  EXPECT_EQ(hotKeyEdit->HotKeyText(), "Ctrl+B");
  EXPECT_FALSE(radio2->isChecked());
  EXPECT_TRUE(radio1->isChecked());
  EXPECT_EQ(radio1->text(), "Method 1");
  EXPECT_EQ(radio2->text(), "Method 2");
  EXPECT_EQ(customEdit->text(), "abc");
  EXPECT_EQ(recorder.Calls, QStringList{"update Custom"});

  // Control to property.
  checkBox->setChecked(false);
  sizeBox->setCurrentIndex(1);
  delayEdit->setText("42");
  themeBox->setCurrentIndex(2);
  nameBox->setEditText("typed");
  hotKeyEdit->SetHotKeyText("Ctrl+Shift+K");
  radio2->setChecked(true);
  customEdit->setText("xyz");
  // One call writes all eight controls back. The recorder then holds one "apply" after its first
  // "update", so applying does not refresh the custom control as well.
  associator.Apply();
  EXPECT_FALSE(flag->Value);
  EXPECT_EQ(size->Value, 1);
  EXPECT_EQ(delay->Value, 42);
  EXPECT_EQ(theme->Value, "Paper");
  EXPECT_EQ(name->Value, "typed");
  EXPECT_EQ(hotKey->Value, "Ctrl+Shift+K");
  EXPECT_EQ(method->Value, 1);
  EXPECT_EQ(custom->Value, "xyz");
  EXPECT_EQ(recorder.Calls, (QStringList{"update Custom", "apply Custom"}));

  // The containers each control lies in.
  QWidget elsewhere;
  for (int i = 0; i < associator.Count(); ++i) {
    EXPECT_TRUE(associator.Item(i)->ContainsControl(&page)) << i;
    EXPECT_FALSE(associator.Item(i)->ContainsControl(&elsewhere)) << i;
  }
}

// The controls are given more than the properties can hold. Size has three values but its box five
// entries, so index 4 ends as 2; a typed 500 ends as 200.
TEST(PropertyAssociator, ValuesOutsideTheirRangeAreClampedByTheProperty)
{
  TProperty root(nullptr, QString());
  auto* delay = new TIntegerProperty(&root, "Delay", 1, 1, 200);
  auto* size = new TEnumProperty(&root, "Size", {"", "Large", "Great"});
  auto* method = new TEnumProperty(&root, "Method", {"Method1", ""});
  auto* theme = new TStringProperty(&root, "Theme", "Gone");
  TNumberEdit edit;
  QComboBox sizeBox, themeBox;
  themeBox.addItems({"Default", "Dark"});
  QRadioButton radio1, radio2;
  TPropertyAssociator associator;
  associator.BindIntegerEdit(delay, &edit);
  associator.BindComboBoxEnum(size, &sizeBox, "a\r\nb\r\nc\r\nd\r\ne");
  associator.BindRadioButtons(method, {&radio1, &radio2}, "1\r\n2");
  associator.BindComboBoxString(theme, &themeBox);
  // A drop-down list without the value selects nothing.
  EXPECT_EQ(themeBox.currentIndex(), -1);

  struct TCase
  {
    QString Typed;
    int Delay;
    bool InRange;
  };
  // Both bounds count as inside the range. An empty text is out of range, yet applying it gives
  // the minimum and not an error.
  for (const TCase& c : {TCase{"500", 200, false}, TCase{"0", 1, false}, TCase{"-3", 1, false},
                         TCase{"", 1, false}, TCase{"200", 200, true}, TCase{"1", 1, true}}) {
    edit.setText(c.Typed);
    EXPECT_EQ(edit.InRange(), c.InRange) << qPrintable(c.Typed);
    sizeBox.setCurrentIndex(4);
    // A checked radio button in an exclusive group cannot be unchecked by code, so exclusivity is
    // turned off first to reach the state with no button checked.
    radio1.setAutoExclusive(false);
    radio2.setAutoExclusive(false);
    radio1.setChecked(false);
    radio2.setChecked(false);
    associator.Apply();
    EXPECT_EQ(delay->Value, c.Delay) << qPrintable(c.Typed);
    EXPECT_EQ(size->Value, 2);
    // No button checked: -1, clamped to the first value.
    EXPECT_EQ(method->Value, 0);
  }
}

// The binding order C, A, B differs from the order in which the properties were created, so the
// log shows which of the two Apply follows.
TEST(PropertyAssociator, AppliesInTheOrderOfBinding)
{
  TProperty root(nullptr, QString());
  auto* a = new TBooleanProperty(&root, "A", false);
  auto* b = new TBooleanProperty(&root, "B", false);
  auto* c = new TBooleanProperty(&root, "C", false);
  QCheckBox boxA, boxB, boxC;
  TPropertyAssociator associator;
  associator.BindCheckBox(c, &boxC, "c");
  associator.BindCheckBox(a, &boxA, "a");
  associator.BindCheckBox(b, &boxB, "b");
  boxA.setChecked(true);
  boxB.setChecked(true);
  boxC.setChecked(true);
  // Watching starts after the binding, so the log holds nothing but what Apply changes.
  TChangeLog log(&root);
  associator.Apply();
  EXPECT_EQ(log.Names, (QStringList{"C", "A", "B"}));
  // Nothing changed since: nothing notifies.
  associator.Apply();
  EXPECT_EQ(log.Names.size(), 3);
}

// A key sequence may hold several combinations, while a hotkey is a single one: of Ctrl+K, L the
// edit keeps Ctrl+K.
TEST(HotKeyEdit, KeepsOneKeyCombination)
{
  THotKeyEdit edit;
  edit.setKeySequence(
      QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_K), QKeyCombination(Qt::Key_L)));
  EXPECT_EQ(edit.HotKeyText(), "Ctrl+K");
  edit.clear();
  EXPECT_EQ(edit.HotKeyText(), "");

  // The stored text of the same key in another spelling is kept.
  TProperty root(nullptr, QString());
  auto* hotKey = new TStringProperty(&root, "HotKey", "Ctrl+B");
  // The lower-case spelling is put straight into the field, as a stored text might have it. The
  // edit shows it as "Ctrl+B", but Apply must not write that back, since the key is the same and a
  // mere change of spelling would count as a change of the setting.
  hotKey->Value = "ctrl+b";
  TPropertyAssociator associator;
  associator.BindHotKey(hotKey, &edit);
  EXPECT_EQ(edit.HotKeyText(), "Ctrl+B");
  associator.Apply();
  EXPECT_EQ(hotKey->Value, "ctrl+b");
}

class SettingsForm : public testing::Test
{
protected:
  QTemporaryDir Dir;
  TSettings Settings;
  TFakeDesktop Desktop;
  TSettingsEnvironment Environment;
  TMessages Messages;

  // The data file and the themes lie in the temporary folder, which is deleted with the fixture.
  // The language is fixed to English because the tests compare visible texts.
  void SetUp() override
  {
    Localization().StartUp();
    Environment.ThemesFolder = Dir.filePath("Themes");
    QDir().mkpath(Environment.ThemesFolder);
    Settings.General->DataFileName->SetValue(Dir.filePath("Keyquill.tpt"));
    Settings.General->Language->SetValue("ENU");
  }
  // The dialog works on the fixture's own settings and desktop, so it must be gone before they
  // are; the tests keep it in a local variable. Values that its pages should show have to be set
  // before this call.
  std::unique_ptr<TSettingsForm> Open()
  {
    return std::make_unique<TSettingsForm>(&Settings, &Desktop.Services, Environment);
  }
};

TEST_F(SettingsForm, OkWithoutChangesChangesNothingAndWritesNothing)
{
  TAppPaths paths = TAppPaths::ForExecutable(Dir.filePath("Keyquill"));
  TSettingsFile file(&Settings, paths);
  file.SetAutoWrite(true);
  // Values away from their defaults on every page, and a theme that exists.
  WriteAll(Dir.filePath("Themes/Dark.txt"), "x");
  Settings.General->AutoStart->SetValue(true);
  Settings.General->Method->SetValue(0);
  Settings.General->Interval->SetValue(55);
  Settings.Sheet->Theme->SetValue("Dark");
  Settings.Sheet->FontSize->SetValue(2);
  Settings.Forms.PaletteForm->ShowHints->SetValue(false);
  Settings.Sounds()->Enabled->SetValue(false);
  // Auto-write is on while the values above are set, so a file may already be there. Once it is
  // removed, a file found later can come from the dialog alone.
  QFile::remove(paths.SettingsFileName());

  // The logs start before the dialog is opened, so a change made by merely opening it would be
  // caught too.
  TChangeLog log(&Settings);
  TChangeLog sounds(Settings.Sounds());
  auto form = Open();
  ASSERT_TRUE(form->ApplySettings());
  EXPECT_TRUE(log.Names.isEmpty()) << qPrintable(log.Names.join(' '));
  EXPECT_TRUE(sounds.Names.isEmpty());
  EXPECT_FALSE(QFile::exists(paths.SettingsFileName()));
  EXPECT_TRUE(Messages.Texts.isEmpty());
  EXPECT_TRUE(Desktop.HotKeys.Registered.empty());

  // One change: one notification, and the file holds it.
  form->Method()->Interval()->setText("120");
  ASSERT_TRUE(form->ApplySettings());
  EXPECT_EQ(log.Names, QStringList{"Interval"});
  EXPECT_TRUE(ReadAll(paths.SettingsFileName()).contains("Interval"));
}

// The theme files are made in the order Paper, Dark, but the list must read "Default", "Dark",
// "Paper". The picture Dark.png adds no entry of its own.
TEST_F(SettingsForm, PagesShowTheirTextsAndValues)
{
  WriteAll(Dir.filePath("Themes/Paper.txt"), "x");
  WriteAll(Dir.filePath("Themes/Dark.txt"), "x");
  WriteAll(Dir.filePath("Themes/Dark.png"), "x");
  Settings.Sheet->Theme->SetValue("Paper");
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), "Settings");
  EXPECT_EQ(form->OkButton()->text(), "OK");
  EXPECT_EQ(form->CancelButton()->text(), "Cancel");
  EXPECT_EQ(form->ApplyButton()->text(), "Apply");
  QStringList entries;
  for (int i = 0; i < form->PageList()->topLevelItemCount(); ++i)
    entries << form->PageList()->topLevelItem(i)->text(0);
  EXPECT_EQ(entries, (QStringList{"General", "Problem Solving", "Palette", "Editor", "Sounds"}));

  TGeneralSubForm* general = form->General();
  EXPECT_EQ(general->Languages()->currentText(), "English");
  // The box shows the language's name and keeps its code as the entry's data; the code is what the
  // setting stores.
  EXPECT_EQ(general->Languages()->currentData().toString(), "ENU");
  EXPECT_EQ(general->AutoStart()->text(), "Launch automatically");
  // isVisibleTo tells whether the box would be seen if the dialog were shown, so it works on a
  // dialog that never is. Both boxes are hidden but still carry their texts.
  EXPECT_FALSE(general->ShowByHotKey()->isVisibleTo(form.get()));
  EXPECT_FALSE(general->HideByEsc()->isVisibleTo(form.get()));
  EXPECT_EQ(general->ShowByHotKey()->text(), "Show the main window by Ctrl+Shift+Y");
  EXPECT_EQ(general->HideByEsc()->text(), "Hide the main window by Esc");
  EXPECT_EQ(general->DropDownHotKey()->HotKeyText(), "Ctrl+B");
  EXPECT_EQ(general->UseAccessibilityBus()->text(), "Find the caret in other applications");
  EXPECT_TRUE(
      general->UseAccessibilityBusInfo()->text().startsWith("Asks the desktop's accessibility service"));
  EXPECT_EQ(form->Method()->IntervalLabel()->text(), "Delay, ms (1 - 200)");
  EXPECT_EQ(form->Method()->Method(0)->text(), "Method 1");
  QStringList themes;
  for (int i = 0; i < form->Editor()->Theme()->count(); ++i)
    themes << form->Editor()->Theme()->itemText(i);
  EXPECT_EQ(themes, (QStringList{"Default", "Dark", "Paper"}));
  EXPECT_EQ(form->Editor()->Theme()->currentText(), "Paper");
  EXPECT_EQ(form->Editor()->FontSize()->itemText(2), "Extra large");
  EXPECT_EQ(form->Sounds()->Enabled()->text(), "Enabled");
}

// The associator alone would select nothing for a missing entry. The dialog selects "Default"
// instead, so applying it without any edit changes the stored theme.
TEST_F(SettingsForm, AThemeThatIsGoneShowsDefaultWhichOkStores)
{
  WriteAll(Dir.filePath("Themes/Dark.txt"), "x");
  Settings.Sheet->Theme->SetValue("Removed");
  auto form = Open();
  EXPECT_EQ(form->Editor()->Theme()->currentText(), "Default");
  ASSERT_TRUE(form->ApplySettings());
  EXPECT_EQ(Settings.Sheet->Theme->Value, "Default");
}

TEST_F(SettingsForm, AnIntervalOutOfRangeIsRefusedWithTheRangeAndNothingChanges)
{
  auto form = Open();
  // A valid change on another page waits along with the bad interval. If values were written
  // before all of them are checked, this one would slip through.
  form->General()->AutoStart()->setChecked(true);
  TChangeLog log(&Settings);
  for (const char* typed : {"500", "0", ""}) {
    form->Method()->Interval()->setText(typed);
    EXPECT_FALSE(form->ApplySettings()) << typed;
    ASSERT_FALSE(Messages.Texts.isEmpty());
    EXPECT_EQ(Messages.Texts.last(), "\"Delay, ms\" must be a whole number from 1 to 200.");
    // A refusal also turns to the page with the rejected value, so the user sees what to correct.
    EXPECT_EQ(form->CurrentPage(), TSettingsForm::pgMethod);
  }
  EXPECT_TRUE(log.Names.isEmpty());
  EXPECT_FALSE(Settings.General->AutoStart->Value);
  // The box ticked at the start is still ticked after three refusals, and both changes are now
  // stored together.
  form->Method()->Interval()->setText("200");
  EXPECT_TRUE(form->ApplySettings());
  EXPECT_EQ(Settings.General->Interval->Value, 200);
  EXPECT_TRUE(Settings.General->AutoStart->Value);
}

TEST_F(SettingsForm, HotKeysAreCheckedBeforeTheyAreAccepted)
{
  // Makes the fake desktop treat Ctrl+Alt+J as registered by somebody else.
  Desktop.HotKeys.Taken.insert({Qt::Key_J, THotKey::MOD_CONTROL | THotKey::MOD_ALT});
  auto form = Open();
  THotKeyEdit* edit = form->General()->DropDownHotKey();
  struct TCase
  {
    QKeySequence Keys;
    QString Message; // empty: accepted
  };
  const QString notAHotKey = LoadStr(sid::NotAHotKey) + ".";
  // No key, a modifier alone and a combination with Meta do not count as hotkeys; the fourth is
  // valid but taken. The accepted one has to come last, because it replaces the "Ctrl+B" that the
  // refused cases compare with.
  for (const TCase& c :
       {TCase{QKeySequence(), notAHotKey}, TCase{QKeySequence(Qt::Key_Control), notAHotKey},
        TCase{QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_B)), notAHotKey},
        TCase{QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J)),
              "The hotkey Ctrl+Alt+J is already used by another program. Choose another one."},
        TCase{QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_U)), ""}}) {
    Messages.Texts.clear();
    edit->setKeySequence(c.Keys);
    const bool applied = form->ApplySettings();
    EXPECT_EQ(applied, c.Message.isEmpty()) << qPrintable(c.Keys.toString());
    // value(0) gives an empty string when no box appeared, which is just what the accepted case
    // expects.
    EXPECT_EQ(Messages.Texts.value(0), c.Message) << qPrintable(c.Keys.toString());
    if (!applied) {
      EXPECT_EQ(Settings.General->DropDownHotKey->Value, "Ctrl+B");
    }
  }
  EXPECT_EQ(Settings.General->DropDownHotKey->Value, "Ctrl+Shift+U");
  // The trial registration is given back.
  EXPECT_TRUE(Desktop.HotKeys.Registered.empty());
}

TEST_F(SettingsForm, ADataFileFolderThatCannotBeCreatedIsRefusedAndNothingChanges)
{
  // A plain file stands where the path needs a folder, so creating "plain-file/sub" has to fail.
  WriteAll(Dir.filePath("plain-file"), "x");
  auto form = Open();
  const QString before = Settings.General->DataFileName->Value;
  // A change on another page, which must not get through while the file name is refused; it is
  // stored with the valid name further down.
  form->Palette()->ShowHeaders()->setChecked(false);
  form->General()->DataFile()->setText(Dir.filePath("plain-file/sub/Data.tpt"));
  EXPECT_FALSE(form->ApplySettings());
  ASSERT_EQ(Messages.Texts.size(), 1);
  EXPECT_EQ(
      Messages.Texts[0],
      QString("The folder \"%1\" of the data file cannot be created.").arg(Dir.filePath("plain-file/sub")));
  EXPECT_EQ(form->CurrentPage(), TSettingsForm::pgGeneral);
  EXPECT_EQ(Settings.General->DataFileName->Value, before);
  EXPECT_TRUE(Settings.Forms.PaletteForm->ShowHeaders->Value);

  // A name made of spaces counts as missing and gets a message of its own, the second in the list.
  form->General()->DataFile()->setText("   ");
  EXPECT_FALSE(form->ApplySettings());
  EXPECT_EQ(Messages.Texts.value(1), "Enter the name of the data file.");

  // Two folder levels are missing here, and applying creates both.
  form->General()->DataFile()->setText(Dir.filePath("new/folder/Data.tpt"));
  EXPECT_TRUE(form->ApplySettings());
  EXPECT_EQ(Settings.General->DataFileName->Value, Dir.filePath("new/folder/Data.tpt"));
  EXPECT_TRUE(QFileInfo(Dir.filePath("new/folder")).isDir());
  EXPECT_FALSE(Settings.Forms.PaletteForm->ShowHeaders->Value);
}

// The language chooser offers each language with the program's name in its table.
TEST_F(SettingsForm, ApplyWithAnotherLanguageReopensTheDialogInItOnTheFirstPage)
{
  TStringTable german;
  german.Set(sid::ProgramName, "Keyquill");
  german.Set(sid::LanguageName, "Deutsch");
  german.Set(sid::SettingsCaption, "Einstellungen");
  german.Set(sid::PageGeneral, "Allgemein");
  // From here on the chooser has an entry for this table, found below by its code "DEU".
  Localization().SetTable(1031, german);
  // What the data module does on a change of "Language".
  struct TFollower
  {
    TSettings* Settings;
    void Changed(TItfObject*, int, intptr_t, intptr_t)
    {
      Localization().ApplyLanguageCode(Settings->General->Language->Value);
    }
  } follower{&Settings};
  // The handler points to a local object, so it is removed again before the test ends. Through it
  // the texts are already German when the dialog is built the second time.
  Settings.AddNotifyEvent(TItfNotifyEvent::Of<&TFollower::Changed>(&follower));

  // An opening remembers the page selected last; the first starts on the first page.
  int page = -1;
  // ShowSettings does not return until the dialog is closed, so the steps are queued beforehand
  // and run inside its event loop.
  QTimer::singleShot(0, [&] {
    WaitUntil([] { return TSettingsForm::Current() && TSettingsForm::Current()->isVisible(); });
    page = TSettingsForm::Current()->CurrentPage();
    // The page is remembered even though the dialog is then rejected; the next opening starts on
    // Sounds.
    TSettingsForm::Current()->SelectPage(TSettingsForm::pgSounds);
    TSettingsForm::Current()->reject();
  });
  EXPECT_FALSE(ShowSettings(&Settings, Desktop.Services, nullptr, Environment));
  EXPECT_EQ(page, TSettingsForm::pgGeneral);

  QStringList titles;
  QList<int> pages;
  int openings = 0;
  // The step queues itself again, so it needs a name that its own body can capture. The variable
  // has to live until the last queued call has run.
  std::function<void()> step;
  step = [&] {
    TSettingsForm* form = TSettingsForm::Current();
    // Between the closing of one dialog and the showing of the next there may be nothing to act
    // on, so the step tries again after 5 ms without counting an opening.
    if (!form || !form->isVisible()) {
      QTimer::singleShot(5, step);
      return;
    }
    ++openings;
    titles << form->windowTitle();
    pages << form->CurrentPage();
    // The first opening picks German and presses Apply, which closes the dialog for reopening; the
    // step is queued once more for the second. That one is cancelled, and nothing further is
    // queued.
    if (openings == 1) {
      form->SelectPage(TSettingsForm::pgEditor);
      const int german = form->General()->Languages()->findData("DEU");
      ASSERT_GE(german, 0);
      form->General()->Languages()->setCurrentIndex(german);
      form->ApplyButton()->click();
      QTimer::singleShot(5, step);
    } else if (openings == 2) {
      EXPECT_EQ(form->General()->Languages()->currentText(), "Deutsch");
      form->SelectPage(TSettingsForm::pgPalette);
      form->CancelButton()->click();
    }
  };
  QTimer::singleShot(0, step);
  // The result is true although the second dialog was cancelled, because the first had already
  // applied a change.
  EXPECT_TRUE(ShowSettings(&Settings, Desktop.Services, nullptr, Environment));
  EXPECT_EQ(openings, 2);
  EXPECT_EQ(titles, (QStringList{"Settings", "Einstellungen"}));
  // Opened on the page of last time, reopened on the first.
  EXPECT_EQ(pages, (QList<int>{TSettingsForm::pgSounds, TSettingsForm::pgGeneral}));
  EXPECT_EQ(Settings.General->Language->Value, "DEU");

  page = -1;
  QTimer::singleShot(0, [&] {
    WaitUntil([] { return TSettingsForm::Current() && TSettingsForm::Current()->isVisible(); });
    page = TSettingsForm::Current()->CurrentPage();
    TSettingsForm::Current()->reject();
  });
  EXPECT_FALSE(ShowSettings(&Settings, Desktop.Services, nullptr, Environment));
  // Palette was selected just before Cancel in the reopened dialog, so that is the page remembered
  // now.
  EXPECT_EQ(page, TSettingsForm::pgPalette);

  // The follower is detached first, so setting the language back no longer reaches it and the
  // English texts have to be applied by hand. The German table goes last, when it is no longer in
  // use.
  Settings.RemoveNotifyEvent(TItfNotifyEvent::Of<&TFollower::Changed>(&follower));
  Settings.General->Language->SetValue("ENU");
  Localization().ApplyLanguageCode("ENU");
  Localization().SetTable(1031, std::nullopt);
}

} // namespace

namespace {

// OK stores the language just as Apply does but asks for no reopening. No follower is attached
// here, so the texts in use stay English and the added table is all there is to take back.
TEST_F(SettingsForm, OkWithAnotherLanguageClosesWithoutReopening)
{
  TStringTable german;
  german.Set(sid::ProgramName, "Keyquill");
  german.Set(sid::LanguageName, "Deutsch");
  Localization().SetTable(1031, german);
  auto form = Open();
  QComboBox* languages = form->General()->Languages();
  languages->setCurrentIndex(languages->findData("DEU"));
  // The dialog must really be shown, or the later check that it is no longer visible would prove
  // nothing.
  form->show();
  form->OkButton()->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->ReopenRequested());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Settings.General->Language->Value, "DEU");
  Localization().SetTable(1031, std::nullopt);
}

} // namespace
