// The palette strip without a display: what it builds for the focused element or a selection,
// button states, menus, clicks and their undo, the Ctrl shortcuts and badges, shrinking, hints.
#include "editor/PaletteForm.h"
#include "FakeSoundSink.h"
#include "PaletteFormTestKit.h"
#include "WaitUntil.h"
#include "document/ElementMessages.h"
#include "document/UndoRedo.h"
#include "editor/FormSettings.h"
#include "editor/PaletteHintWindow.h"
#include "elements/DocumentRoot.h"
#include "elements/MacroElements.h"
#include "foundation/Localization.h"
#include "kit/RangeBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QScreen>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Captions and hints of the test entries, added to the English table.
enum : int { idAlpha = 90001, idBeta, idGamma, idMenu, idSub1, idSub2, idToggle, idRadio, idSubCmd, idLong };

// Appends the test captions to the English table as text, so that an entry built with idAlpha
// shows "Alpha". A failed ASSERT in here returns from this function only, and SetUp then carries
// on without the captions.
void InstallTestStrings()
{
  QFile file(":/strings/ENU.txt");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(file.readAll());
  // The numbers repeat the enum above: idAlpha is 90001 and the rest count up to idLong, 90010. An
  // id put in the middle of the enum shifts those after it, so these lines must be changed with
  // it.
  text += "\n90001\tAlpha\n90002\tBeta\n90003\tGamma\n90004\tMenu\n90005\tSub one\n90006\tSub two\n"
          "90007\tToggle\n90008\tRadio\n90009\tCommands\n90010\tA rather long caption\n";
  Localization().StartUp();
  Localization().SetTable(TLocalization::LangEnglish, TStringTable::FromText(text));
}

// What the form is told about held modifiers. It is a global because QueryModifiers is a plain
// function pointer, and a lambda that captures the fixture could not be stored there.
Qt::KeyboardModifiers GHeld = Qt::NoModifier;

// Builds a sheet focused on a root element whose palette entries the test chooses, with a form
// attached to it. A test offers its entries, calls Form->Rebuild(), acts, calls Settle() and then
// compares Log.
class PaletteFormTest : public testing::Test
{
protected:
  // Shared by the sound sink and the logging elements, so one list shows the order of sounds and
  // runs.
  QStringList Log;
  std::unique_ptr<TFakeSoundSink> Sounds;
  TSheetTheme Theme;
  TUndoRedo Undo;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  std::unique_ptr<TPaletteGroup> GroupA, GroupB;
  TPaletteFormSettings Settings;
  std::unique_ptr<TPaletteForm> Form;
  Qt::KeyboardModifiers (*PreviousQuery)() = nullptr;

  void SetUp() override
  {
    InstallTestStrings();
    Sounds = std::make_unique<TFakeSoundSink>(&Log);
    SetUpTestTheme(Theme);
    Sheet = std::make_unique<TSheet>(&Theme);
    // The root is created from this class, which is what makes the static_cast in Root() valid.
    Scheme = std::make_unique<TScheme>(TElement_PaletteFormRoot::StaticClass(), QStringLiteral("Keyquill"));
    Scheme->UndoRedo = &Undo;
    Root()->Log = &Log;
    Root()->SetVisualParent(Sheet->Root, nullptr);
    // The groups hang in the global palette, which outlives the test. Weight 60 puts GroupA before
    // GroupB with 55.
    GroupA.reset(new TPaletteGroup(&Palette(), 60, idAlpha));
    GroupB.reset(new TPaletteGroup(&Palette(), 55, idBeta));
    PreviousQuery = TPaletteForm::QueryModifiers;
    TPaletteForm::QueryModifiers = [] { return GHeld; };
    GHeld = Qt::NoModifier;
    Sheet->SetActive(true);
    Sheet->SetFocused(Root());
    Form = std::make_unique<TPaletteForm>(nullptr, &Settings);
    Form->resize(1600, Form->StripHeight());
    Form->Attach(Sheet.get());
  }
  void TearDown() override
  {
    // The form goes first, while the sheet it is attached to still exists. The events still queued
    // then run before the root and the log are taken down.
    Form.reset();
    QCoreApplication::processEvents();
    TPaletteForm::QueryModifiers = PreviousQuery;
    Sheet->SetFocused(nullptr);
    // Unhooks the root from the sheet's tree before the scheme and the sheet are destroyed one
    // after the other.
    Root()->SetVisualParent(nullptr, nullptr);
    Scheme.reset();
    Sheet.reset();
    // Takes the groups out of the global palette, so that the next test does not find them there.
    GroupA->MoveTo(nullptr, nullptr);
    GroupB->MoveTo(nullptr, nullptr);
    Sounds.reset();
  }
  TElement_PaletteFormRoot* Root() const { return static_cast<TElement_PaletteFormRoot*>(Scheme->Root); }
  // An entry the root offers.
  template <class T = TSchemePaletteItem>
  T* Offer(TNode* AParent, int AWeight, int ACaption, uint16_t AFlags = 0, const QString& ALetter = {})
  {
    // AParent may be a group, which gives a button, or another entry, which gives an item in that
    // entry's menu. Offering does not refresh the form; the test has to call Rebuild() afterwards.
    auto* item = new T(AParent, AWeight, ACaption, 0, -1, AFlags);
    item->Letter = ALetter;
    Root()->Offered.append(item);
    return item;
  }
  // Entries run from the event queue, not inside the click or key call, so Log has to be read
  // after this.
  void Settle() { QCoreApplication::processEvents(); }
  // Holds Ctrl and types AKeys as the sheet's window would pass them.
  QList<bool> CtrlType(std::initializer_list<int> AKeys)
  {
    // Set before the key press, so that a poll of the modifiers finds Ctrl held. The result has
    // one value for each of AKeys; the press of Ctrl itself is not in it.
    GHeld = Qt::ControlModifier;
    Form->ShortcutKeyDown(Qt::Key_Control, Qt::ControlModifier);
    QList<bool> consumed;
    for (int key : AKeys)
      consumed << Form->ShortcutKeyDown(key, Qt::ControlModifier);
    return consumed;
  }
  void ReleaseCtrl()
  {
    // Sends no key-up event: only the answer to the modifier query changes, and the form has to
    // notice that by itself. Settle() then runs the entry that the release may have triggered.
    GHeld = Qt::NoModifier;
    ASSERT_TRUE(WaitUntil([&] { return !Form->ShortcutsRunning(); }, 2000)) << "the poll saw no release";
    Settle();
  }
};

} // namespace

TEST_F(PaletteFormTest, GroupsBecomePanelsByWeightAndEntriesButtonsByWeight)
{
  // Offered in another order than the weights ask for. In GroupA the weights 20, 5 and 1 give
  // Alpha, Beta, Menu; Gamma comes last despite its 10, because its group weighs less.
  Offer(GroupB.get(), 10, idGamma);
  Offer(GroupA.get(), 5, idBeta);
  Offer(GroupA.get(), 20, idAlpha, TPaletteItem::pfLarge);
  Offer(GroupA.get(), 1, idMenu);
  Form->Rebuild();
  ASSERT_EQ(Form->Panels().size(), 2);
  EXPECT_EQ(Form->PanelCaption(0), "Alpha");
  EXPECT_EQ(Form->PanelCaption(1), "Beta");
  const QList<TPaletteButton*> b = Form->Buttons();
  ASSERT_EQ(b.size(), 4);
  EXPECT_EQ(b[0]->Caption, "Alpha");
  EXPECT_EQ(b[0]->Kind, TPaletteButton::bkLarge);
  EXPECT_EQ(b[0]->height(), Form->LargeColumnHeight());
  EXPECT_EQ(b[1]->Caption, "Beta");
  EXPECT_EQ(b[2]->Caption, "Menu");
  EXPECT_EQ(b[1]->height(), Form->SmallRowHeight());
  EXPECT_EQ(b[1]->x(), b[2]->x()) << "small buttons stack in one column";
  EXPECT_EQ(b[2]->y(), b[1]->y() + Form->SmallRowHeight());
  // The -1 lets the columns touch: with the large button at 0 and 40 wide, the small ones may
  // start at 40 but not at 39.
  EXPECT_GT(b[1]->x(), b[0]->x() + b[0]->width() - 1) << "after the large button's column";
  EXPECT_EQ(b[3]->parentWidget(), Form->Panels()[1]);
  // The numbers run on across panels, so the single button of the second panel is 4.
  EXPECT_EQ(Form->ShortcutTexts(), QStringList({"1", "2", "3", "4"}));
  EXPECT_GE(Form->Panels()[1]->x(), Form->Panels()[0]->x() + Form->Panels()[0]->width());
  EXPECT_EQ(Form->Panels()[0]->height(), Form->StripHeight() - 1);
  // The focus elsewhere, or an inactive sheet, offers nothing.
  Sheet->SetActive(false);
  // Neither Rebuild() nor Settle() comes before this: the form has to follow the sheet's
  // activation at once.
  EXPECT_TRUE(Form->Buttons().isEmpty());
  EXPECT_TRUE(Form->Panels().isEmpty());
  Sheet->SetActive(true);
  EXPECT_EQ(Form->Buttons().size(), 4);
}

TEST_F(PaletteFormTest, ColumnsHoldThreeSmallButtonsAndNewColumnFlagsBreakThem)
{
  QList<TSchemePaletteItem*> items;
  // Weights 100 down to 96 keep the order of creation. Entries 0 to 2 fill the first column, 3
  // opens the second, and 4 opens a third although the second still has room for two.
  for (int i = 0; i < 5; ++i)
    items << Offer(GroupA.get(), 100 - i, idAlpha, i == 4 ? TPaletteItem::pfNewColumn : 0);
  items << Offer(GroupA.get(), 50, idBeta, TPaletteItem::pfTwoPart);
  Form->Rebuild();
  const QList<TPaletteButton*> b = Form->Buttons();
  // Six entries give seven buttons, because the two-part entry makes one for its image and one for
  // its caption.
  ASSERT_EQ(b.size(), 7);
  EXPECT_EQ(b[0]->x(), b[2]->x());
  EXPECT_GT(b[3]->x(), b[2]->x()) << "a fourth small button starts a column";
  EXPECT_GT(b[4]->x(), b[3]->x()) << "the new-column flag starts one";
  // Two parts: the image above, the caption below, as wide as each other, one shortcut.
  EXPECT_EQ(b[5]->Kind, TPaletteButton::bkImagePart);
  EXPECT_EQ(b[6]->Kind, TPaletteButton::bkCaptionPart);
  EXPECT_EQ(b[5]->Partner, b[6]);
  EXPECT_EQ(b[5]->width(), b[6]->width());
  // Integer arithmetic: in a column 66 high the image part gets 198 / 5 + 2 = 41 and the caption
  // part the remaining 25.
  EXPECT_EQ(b[5]->height(), Form->LargeColumnHeight() * 3 / 5 + 2);
  EXPECT_EQ(b[6]->y(), b[5]->y() + b[5]->height());
  EXPECT_EQ(b[5]->height() + b[6]->height(), Form->LargeColumnHeight());
  EXPECT_EQ(Form->ShortcutTexts().size(), 6);
  EXPECT_EQ(b[6]->Caption, "Beta");
  EXPECT_TRUE(b[5]->Caption.isEmpty());
}

TEST_F(PaletteFormTest, TenEntriesWithoutLettersGetNumbersAndTheWaitShowsTheMatchingBadges)
{
  QList<TSchemePaletteItem*> items;
  // Ten entries are the fewest for which one number, "1", is also the start of another, "10". That
  // ambiguity is what makes the form wait instead of triggering.
  for (int i = 0; i < 10; ++i)
    items << Offer(GroupA.get(), 100 - i, idAlpha + (i % 3));
  Form->Rebuild();
  QStringList numbers;
  for (int i = 1; i <= 10; ++i)
    numbers << QString::number(i);
  EXPECT_EQ(Form->ShortcutTexts(), numbers);
  Form->show();
  // Typing 1 matches "1" and "10": taken, nothing triggered yet.
  EXPECT_EQ(CtrlType({Qt::Key_1}), QList<bool>({true}));
  EXPECT_EQ(Form->TypedPrefix(), "1");
  EXPECT_TRUE(Form->ShortcutChar(QChar('1'))) << "the character stays away from the sheet";
  Settle();
  EXPECT_TRUE(Log.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return !Form->Badges().isEmpty(); }, 3000)) << "no badges after the delay";
  EXPECT_EQ(Form->BadgeTexts(), QStringList({"1", "10"}));
  // Releasing Ctrl triggers "1".
  ReleaseCtrl();
  EXPECT_TRUE(Form->Badges().isEmpty());
  // The sound comes before the run. "off" is the parameter that a plain, unchecked entry receives,
  // and "bracket" means that the sheet was inside an update while the entry ran.
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Alpha off bracket"}));
}

TEST_F(PaletteFormTest, TypedShortcutsTriggerAtOnceWhenUniqueAndLeaveOtherKeysToTheSheet)
{
  Offer(GroupA.get(), 30, idAlpha, 0, "D");
  Offer(GroupA.get(), 20, idBeta);
  Offer(GroupA.get(), 10, idGamma);
  Form->Rebuild();
  // A letter replaces the entry's number but does not free it: Beta stays 2 and no button is
  // called 1.
  EXPECT_EQ(Form->ShortcutTexts(), QStringList({"D", "2", "3"}));
  EXPECT_EQ(Form->ButtonOfShortcut("D")->HintText, "Alpha (Ctrl+D)");
  // No match: the key goes on, the prefix stays.
  EXPECT_EQ(CtrlType({Qt::Key_X, Qt::Key_D, Qt::Key_9}), QList<bool>({false, true, false}));
  Settle();
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Alpha off bracket"}));
  EXPECT_TRUE(Form->TypedPrefix().isEmpty()) << "a triggered button leaves no prefix behind";
  // Still holding Ctrl, the next entry; an arrow forgets what was typed.
  Log.clear();
  // No new press of Ctrl comes before this: triggering a button leaves the shortcuts running for
  // the next one.
  EXPECT_TRUE(Form->ShortcutKeyDown(Qt::Key_3, Qt::ControlModifier));
  Settle();
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Gamma off bracket"}));
  Form->ShortcutKeyDown(Qt::Key_Left, Qt::ControlModifier);
  // The arrow ends the shortcuts although GHeld still reports Ctrl, and the next character is then
  // left to the sheet.
  EXPECT_FALSE(Form->ShortcutsRunning());
  EXPECT_FALSE(Form->ShortcutChar(QChar('d')));
  ReleaseCtrl();
  // Ctrl's key up with a typed prefix triggers it as the poll would; without a button of that
  // exact text it beeps.
  Offer(GroupA.get(), 5, idMenu);
  Offer(GroupA.get(), 4, idMenu);
  // Three entries, two more and these eight make 13. The first is called D, so "1" begins 10 to 13
  // but is no button's whole text.
  for (int i = 0; i < 8; ++i)
    Offer(GroupB.get(), 1, idSub1);
  Form->Rebuild();
  ASSERT_EQ(Form->ShortcutTexts().last(), "13");
  Log.clear();
  CtrlType({Qt::Key_1});
  EXPECT_EQ(Form->TypedPrefix(), "1");
  // Here the key-up event itself is sent while the query still reports Ctrl, so this path does not
  // depend on the poll. "1" alone names no button, hence the beep.
  Form->ShortcutKeyUp(Qt::Key_Control, Qt::NoModifier);
  GHeld = Qt::NoModifier;
  Settle();
  EXPECT_EQ(Log, QStringList({"beep"}));
  Log.clear();
  // The digits add up to "12", the seventh entry of GroupB. The 2 must not be taken as Beta's
  // shortcut, because a prefix is already typed.
  EXPECT_EQ(CtrlType({Qt::Key_1, Qt::Key_2}), QList<bool>({true, true}));
  Settle();
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Sub one off bracket"}));
  ReleaseCtrl();
}

TEST_F(PaletteFormTest, StatesFollowTheElementTheFlagsAndAReadOnlySheet)
{
  TSchemePaletteItem* plain = Offer(GroupA.get(), 40, idAlpha);
  TSchemePaletteItem* never = Offer(GroupA.get(), 30, idBeta, TPaletteItem::pfAlwaysDisabled);
  TSchemePaletteItem* writes = Offer(GroupA.get(), 20, idGamma, TPaletteItem::pfReadOnlyDisabled);
  TSchemePaletteItem* toggle = Offer(GroupA.get(), 10, idToggle, TPaletteItem::pfToggle);
  TSchemePaletteItem* radio = Offer(GroupA.get(), 5, idRadio, TPaletteItem::pfRadio);
  // The first value is enabled, the second checked. Entries without a line here keep the state
  // that the base class and their flags give them.
  Root()->States[plain] = {false, false};
  Root()->States[toggle] = {true, true};
  Form->Rebuild();
  EXPECT_FALSE(Form->ButtonOf(plain)->isEnabled());
  EXPECT_FALSE(Form->ButtonOf(never)->isEnabled());
  EXPECT_TRUE(Form->ButtonOf(writes)->isEnabled());
  EXPECT_TRUE(Form->ButtonOf(toggle)->isChecked());
  EXPECT_EQ(Form->ButtonOf(radio)->Item->GroupIndex, 1);
  // The sheet turns read-only: only the states are evaluated again (the buttons stay).
  TPaletteButton* writesButton = Form->ButtonOf(writes);
  Sheet->SetReadOnly(true);
  EXPECT_EQ(Form->ButtonOf(writes), writesButton);
  EXPECT_FALSE(writesButton->isEnabled());
  // A disabled button's shortcut beeps and runs nothing.
  CtrlType({Qt::Key_3});
  Settle();
  EXPECT_EQ(Log, QStringList({"beep"}));
  ReleaseCtrl();
  Sheet->SetReadOnly(false);
  EXPECT_TRUE(writesButton->isEnabled());
  // A toggle asks for the other state; a radio entry for on; a plain one for its checked state.
  Log.clear();
  Form->ButtonOf(toggle)->click();
  Form->ButtonOf(radio)->click();
  Form->ButtonOf(writes)->click();
  Settle();
  // The toggle was checked, so its click asks for off; the radio entry was not, and asks for on.
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Toggle off bracket", "diClassesItemSound",
                              "run Radio on bracket", "diClassesItemSound", "run Gamma off bracket"}));
}

TEST_F(PaletteFormTest, EntriesWithSubEntriesOpenMenusEnabledByTheirItems)
{
  TSchemePaletteItem* menu = Offer(GroupA.get(), 40, idMenu, TPaletteItem::pfDropDown);
  // The parent is the entry, not the group. The root offers it like the others, but it must show
  // up in the menu and not as a button.
  TSchemePaletteItem* sub1 = Offer(menu, 10, idSub1, TPaletteItem::pfToggle);
  TSchemePaletteItem* sub2 = Offer(menu, 5, idSub2, TPaletteItem::pfNewColumn);
  auto* commands = Offer<TLoggingSubItem>(GroupA.get(), 30, idSubCmd, TPaletteItem::pfDropDown);
  // Sub-commands are logged by the item itself and not by the root, so it needs its own pointer to
  // the list.
  commands->Log = &Log;
  Form->Rebuild();
  ASSERT_EQ(Form->Buttons().size(), 2) << "sub-entries go into the menu";
  TPaletteButton* button = Form->ButtonOf(menu);
  ASSERT_TRUE(button->Menu);
  EXPECT_TRUE(button->ShowArrow);
  const QList<QAction*> actions = button->Menu->actions();
  // Two items and the separator between them, so the second sub-entry is at index 2.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "Sub one");
  EXPECT_TRUE(actions[0]->isCheckable());
  EXPECT_TRUE(actions[1]->isSeparator()) << "a new column becomes a separator";
  EXPECT_EQ(static_cast<TPaletteMenuItem*>(actions[2])->Item, sub2);
  EXPECT_TRUE(button->isEnabled());
  // Disabled in every item disables the button; one item back enables it.
  Root()->States[sub1] = {false, false};
  Root()->States[sub2] = {false, false};
  Form->UpdateStates();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(actions[0]->isEnabled());
  Root()->States[sub2] = {true, false};
  Form->UpdateStates();
  EXPECT_TRUE(button->isEnabled());
  // A menu item runs its entry after the current event.
  actions[2]->trigger();
  EXPECT_TRUE(Log.isEmpty());
  Settle();
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Sub two off bracket"}));
  // Sub-commands carry their values and play nothing.
  Log.clear();
  QMenu* commandMenu = Form->MenuOf(commands);
  ASSERT_TRUE(commandMenu);
  ASSERT_EQ(commandMenu->actions().size(), 2);
  EXPECT_EQ(commandMenu->actions()[1]->text(), "Second");
  commandMenu->actions()[1]->trigger();
  Settle();
  // "v2" is the value at the same index as the caption "Second". The missing sound line is part of
  // the check.
  EXPECT_EQ(Log, QStringList({"sub v2"}));
  // Opening a menu cancels the sheet's delayed activation.
  Sheet->DelayActivate(Root());
  ASSERT_TRUE(Sheet->DelayedElement);
  // Opening a menu is not queued like running an entry: it is checked without Settle().
  button->click();
  EXPECT_TRUE(button->Menu->isVisible());
  EXPECT_FALSE(Sheet->DelayedElement);
  button->Menu->hide();
  // The keyboard way: the menu button's shortcut opens its menu.
  EXPECT_EQ(button->Shortcut, "1");
  CtrlType({Qt::Key_1});
  EXPECT_TRUE(button->Menu->isVisible());
  button->Menu->hide();
  ReleaseCtrl();
}

TEST_F(PaletteFormTest, ClicksRunAfterTheEventAndNotAfterARebuild)
{
  TSchemePaletteItem* item = Offer(GroupA.get(), 40, idAlpha);
  Form->Rebuild();
  // The click only queues the run, and the rebuild comes before the queue is processed.
  Form->ButtonOf(item)->click();
  Form->Rebuild();
  Settle();
  EXPECT_TRUE(Log.isEmpty()) << "a click that arrives after a rebuild is dropped";
  // The button is looked up again, since a pointer taken before the rebuild may no longer be the
  // entry's button.
  Form->ButtonOf(item)->click();
  Settle();
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Alpha off bracket"}));
}

TEST_F(PaletteFormTest, ASelectionGetsTheCommonEntriesRunOnEachSelectedElementInOneUndoGroup)
{
  // Created directly instead of through Offer(), so that the root does not offer them and they can
  // only come from the selected elements.
  TSchemePaletteItem* both = new TSchemePaletteItem(GroupA.get(), 10, idAlpha, 0, -1, 0);
  TSchemePaletteItem* one = new TSchemePaletteItem(GroupA.get(), 9, idBeta, 0, -1, 0);
  QList<TElement_PaletteFormItem*> items;
  for (const char* name : {"x", "y", "z"}) {
    auto* e = TElement::Create<TElement_PaletteFormItem>(Scheme.get(), nullptr, Root());
    e->Name = name;
    e->Log = &Log;
    e->Offered = {both};
    e->SetVisualParent(Root(), nullptr);
    items << e;
  }
  items[0]->Offered << one;
  Root()->Arrange();
  // Setting the bit directly informs nobody, so StructureChanged() below is what makes the form
  // look at the selection. The second element stays unselected and must not appear in the log.
  items[0]->VisualState |= TVisualElement::vsSelected;
  items[2]->VisualState |= TVisualElement::vsSelected;
  Sheet->StructureChanged(Root());
  EXPECT_TRUE(Form->ForSelection());
  ASSERT_TRUE(Form->ButtonOf(both));
  EXPECT_FALSE(Form->ButtonOf(one)) << "offered by one of the two only";
  const int undoSteps = Undo.UndoList->SubCount();
  Form->ButtonOf(both)->click();
  Settle();
  // One sound for the whole click, then one run for each selected element in their order in the
  // document.
  EXPECT_EQ(Log, QStringList({"diClassesItemSound", "run Alpha on x bracket", "run Alpha on z bracket"}));
  // At most one new step for two elements. No new step is accepted too, as the test elements just
  // log their run.
  EXPECT_LE(Undo.UndoList->SubCount(), undoSteps + 1);
}

TEST_F(PaletteFormTest, ANarrowStripDropsSmallCaptionsThenLargeCaptionsThenArrows)
{
  for (int i = 0; i < 6; ++i)
    Offer(GroupA.get(), 100 - i, idLong);
  Offer(GroupA.get(), 50, idLong, TPaletteItem::pfLarge);
  TSchemePaletteItem* menu =
      Offer(GroupB.get(), 40, idLong, TPaletteItem::pfLarge | TPaletteItem::pfDropDown);
  Offer(menu, 1, idSub1);
  TSchemePaletteItem* smallMenu = Offer(GroupB.get(), 30, idLong, TPaletteItem::pfDropDown);
  Offer(smallMenu, 1, idSub2);
  Form->show();
  Form->Rebuild();
  EXPECT_FALSE(Form->Shrunk());
  int full = 0;
  // The right edge of the last panel is the narrowest width at which everything fits unshortened.
  // The narrowing starts there.
  for (TPanelEx* p : Form->Panels())
    full = std::max(full, p->x() + p->width());
  bool sawSmallOnly = false, sawLarge = false, sawArrows = false;
  for (int width = full; width >= 60; width -= 7) {
    Form->resize(width, Form->StripHeight());
    // Mind the opposite senses: smallCaptions means that a small button still shows its caption,
    // largeCaptions that a large one has lost it, and arrowsGone that a menu button has lost its
    // arrow.
    bool smallCaptions = false, largeCaptions = false, arrowsGone = false;
    for (TPaletteButton* b : Form->Buttons()) {
      if (b->Kind == TPaletteButton::bkSmall && b->ShowCaption) smallCaptions = true;
      if (b->Kind == TPaletteButton::bkLarge && !b->ShowCaption) largeCaptions = true;
      if (b->Menu && !b->ShowArrow) arrowsGone = true;
    }
    if (largeCaptions) {
      EXPECT_FALSE(smallCaptions) << "large captions went before small ones at " << width;
      sawLarge = true;
    } else if (!smallCaptions) {
      // Small captions are gone and the large ones are still there: the first stage on its own.
      sawSmallOnly = true;
    }
    if (arrowsGone) {
      EXPECT_TRUE(largeCaptions) << "arrows went before the large captions at " << width;
      sawArrows = true;
    }
    int right = 0;
    for (TPanelEx* p : Form->Panels())
      right = std::max(right, p->x() + p->width());
    // Shrunk() is checked only at widths where the last stage is reached and the panels still
    // stick out of the strip.
    if (!arrowsGone || right <= width) continue;
    EXPECT_TRUE(Form->Shrunk());
  }
  // Without this the order checks above could pass simply because a stage was not reached.
  EXPECT_TRUE(sawSmallOnly && sawLarge && sawArrows) << sawSmallOnly << sawLarge << sawArrows;
  Form->resize(full, Form->StripHeight());
  EXPECT_FALSE(Form->Shrunk());
}

TEST_F(PaletteFormTest, SettingsChangeHeightsCaptionsAndHints)
{
  TSchemePaletteItem* item = Offer(GroupA.get(), 40, idAlpha);
  item->HintId = idLong;
  Form->Rebuild();
  const int withHeaders = Form->StripHeight();
  const int header = Form->HeaderHeight();
  EXPECT_EQ(withHeaders, header + Form->LargeColumnHeight() + 4);
  EXPECT_EQ(Form->ButtonOf(item)->HintText, "Alpha (Ctrl+1)\nA rather long caption");
  Settings.ShowHeaders->SetValue(false);
  // From header + column + 4 this leaves column + 6: dropping the header adds 2 to the margin. The
  // settings act at once, without a Rebuild() by the test.
  EXPECT_EQ(Form->StripHeight(), withHeaders - header + 2);
  Settings.ShowCaptions->SetValue(false);
  EXPECT_FALSE(Form->ButtonOf(item)->ShowCaption);
  Settings.ShowHints->SetValue(false);
  EXPECT_TRUE(Form->ButtonOf(item)->HintText.isEmpty());
  Settings.ShowHeaders->SetValue(true);
  EXPECT_EQ(Form->StripHeight(), withHeaders);
}

TEST_F(PaletteFormTest, ALanguageChangeRebuildsWithTheNewTexts)
{
  Offer(GroupA.get(), 40, idGamma);
  Form->Rebuild();
  EXPECT_EQ(Form->PanelCaption(0), "Alpha");
  EXPECT_EQ(Form->Buttons()[0]->Caption, "Gamma");
  TStringTable table = TStringTable::FromText("90001\tErste\n90003\tDritte\n");
  Localization().SetTable(1031, table);
  // Switching the language is all the test does; the form has to rebuild by itself.
  Localization().SetLanguage(1031);
  EXPECT_EQ(Form->Buttons()[0]->Caption, "Dritte");
  EXPECT_EQ(Form->PanelCaption(0), "Erste");
  Localization().SetLanguage(TLocalization::LangEnglish);
  EXPECT_EQ(Form->Buttons()[0]->Caption, "Gamma");
  // Localization() is shared by the tests, so the added table is taken out again.
  Localization().SetTable(1031, std::nullopt);
}

TEST_F(PaletteFormTest, TheHintWindowShowsTheButtonsHintBoldCaptionFirst)
{
  TSchemePaletteItem* item = Offer(GroupA.get(), 40, idAlpha);
  item->HintId = idLong;
  Form->Rebuild();
  Form->show();
  TPaletteButton* b = Form->ButtonOf(item);
  // The tooltip event is sent by hand, which spares the test the wait for a hovering mouse.
  QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), b->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(b, &help);
  ASSERT_TRUE(Form->HintWindow()->isVisible());
  EXPECT_EQ(Form->HintWindow()->Text(), b->HintText);
  // The split comes before the parenthesis, and the blank stays with the caption.
  EXPECT_EQ(TPaletteHintWindow::SplitFirstLine("Alpha (Ctrl+1)"), QStringList({"Alpha ", "(Ctrl+1)"}));
  EXPECT_EQ(TPaletteHintWindow::SplitFirstLine("No shortcut"), QStringList({"No shortcut", ""}));
  // A long hint wraps within a third of the screen.
  const QString longHint = "Caption (Ctrl+1)\n" + QString("word ").repeated(400);
  const QRect r = Form->HintWindow()->CalcHintRect(longHint);
  const int third = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
  // The allowance is 30 in all: on a screen 1920 wide the hint may be 640 + 30 = 670 wide.
  EXPECT_LE(r.width(), third + 2 + 20 + 8);
  EXPECT_GT(r.height(), 5 * Form->HintWindow()->fontMetrics().height());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_FALSE(Form->HintWindow()->isVisible());
}

// The program's document: its palette is the snippet elements', and inserting one is undoable.
TEST(PaletteFormDocument, TheSnippetRootOffersItsElementsAndAnInsertIsOneUndoStep)
{
  Localization().StartUp();
  QStringList log;
  TFakeSoundSink sounds(&log);
  // This test does not use the fixture, so it registers the elements and builds its own document
  // and sheet.
  RegisterMacroElements();
  TSheetTheme theme;
  SetUpTestTheme(theme);
  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  TSheet sheet(&theme);
  document.Root()->SetVisualParent(sheet.Root, nullptr);
  sheet.SetViewSize(QSize(600, 400));
  sheet.SetActive(true);
  sheet.SetFocused(document.Root());
  TPaletteFormSettings settings;
  {
    // The inner block ends the form's life before the document and the sheet are taken apart.
    TPaletteForm form(nullptr, &settings);
    form.resize(1600, form.StripHeight());
    form.Attach(&sheet);
    ASSERT_GE(form.Panels().size(), 3);
    EXPECT_EQ(form.PanelCaption(0), "Insert");
    EXPECT_EQ(form.PanelCaption(1), "Control");
    EXPECT_EQ(form.PanelCaption(2), "Editing");
    const QList<TPaletteButton*> b = form.Buttons();
    // The caret, eight control keys, six editing entries and the comment.
    ASSERT_EQ(b.size(), 16);
    EXPECT_EQ(b[0]->Item, FindElementItem(TElement_Caret::StaticClass()));
    EXPECT_EQ(b[0]->Kind, TPaletteButton::bkLarge);
    EXPECT_TRUE(b[1]->Caption.isEmpty() || !b[1]->ShowCaption) << "the macro keys show only their pictures";
    EXPECT_GE(b[1]->ImageIndex, 0);
    EXPECT_TRUE(b[1]->HintText.startsWith("Home (Ctrl+2)")) << b[1]->HintText.toStdString();
    const auto homes = [&] {
      int n = 0;
      for (TElement* e = document.Root()->FirstSubElement(); e; e = e->NextElement())
        if (dynamic_cast<TElement_Home*>(e)) ++n;
      return n;
    };
    form.ShortcutKeyDown(Qt::Key_Control, Qt::ControlModifier);
    // With 16 entries "2" is unique, since the two-digit numbers all begin with 1. It therefore
    // triggers without waiting for the release.
    EXPECT_TRUE(form.ShortcutKeyDown(Qt::Key_2, Qt::ControlModifier));
    QCoreApplication::processEvents();
    form.ShortcutKeyUp(Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(homes(), 1);
    // Inserting an element has its own sound, unlike the item sound of the test entries.
    EXPECT_EQ(log, QStringList({"diClassesElementSound"}));
    document.UndoRedo->Undo();
    EXPECT_EQ(homes(), 0);
    // Read-only: the element entries are disabled.
    sheet.SetReadOnly(true);
    for (TPaletteButton* button : form.Buttons())
      EXPECT_FALSE(button->isEnabled()) << button->HintText.toStdString();
    form.Attach(nullptr);
  }
  document.UndoRedo->Clear();
  sheet.SetFocused(nullptr);
  document.Root()->SetVisualParent(nullptr, nullptr);
}

TEST_F(PaletteFormTest, ATinyStripAndHundredsOfEntriesStillWork)
{
  // Odd weights go to GroupA, which gets the numbers 1 to 200, and even ones to GroupB with 201 to
  // 400.
  for (int i = 0; i < 400; ++i)
    Offer(i % 2 ? GroupA.get() : GroupB.get(), i, idLong, i % 7 == 0 ? TPaletteItem::pfLarge : 0);
  Form->show();
  Form->resize(1, 1);
  Settle();
  EXPECT_TRUE(Form->Shrunk());
  EXPECT_EQ(Form->Buttons().size(), 400);
  EXPECT_EQ(Form->ShortcutTexts().last(), "400");
  // Every button is still reached by its shortcut.
  CtrlType({Qt::Key_3, Qt::Key_9, Qt::Key_9});
  Settle();
  // One sound and one run. The captions are alike, so the count is compared and not the text.
  EXPECT_EQ(Log.size(), 2) << Log.join('|').toStdString();
  ReleaseCtrl();
  Form->resize(800, Form->StripHeight());
  EXPECT_EQ(Form->Buttons().size(), 400);
}
