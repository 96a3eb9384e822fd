/*
 * Tests the palette: which entries a focused element or a selection is offered, how an entry runs
 * on one element or on a list, and when flags, refusals or a read-only state stop it. Test
 * elements offer, refuse and log entries as a test sets them up, and a fixture joins them to a
 * scheme on a sheet with undo. Sounds and runs go into one shared log, so a test can compare their
 * order as well as their presence. The palette is one tree shared by the whole program, so groups
 * that a test hangs into it are moved out again before the test ends.
 */
#include "document/Palette.h"
#include "FakeSoundSink.h"
#include "TestElements.h"
#include "document/SchemeImages.h"
#include "document/UndoRedo.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <QSet>

#include <memory>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Offers the entries it is given, reports the refused ones disabled and logs what it runs.
class TElement_PaletteItem : public TElement_TestItem
{
  KQ_ELEMENT(TElement_PaletteItem, TElement_TestItem)
public:
  // Entries put here are both listed and claimed as handled, so running one answers true even when
  // the base class does nothing with it.
  TPaletteItemList Offered;
  TPaletteItemList Refused;
  QStringList* Log = nullptr;
  // Stays -1 until something runs, and is -1 again after a run without a sheet; otherwise it is
  // the sheet's update depth during the last run.
  int UpdateCountSeen = -1;

  void GetPaletteItems(TPaletteItemList& AList) override
  {
    inherited::GetPaletteItems(AList);
    // Skips what the base class has already listed, so that offering such an entry again does not
    // double it.
    for (TPaletteItem* item : Offered)
      if (!AList.contains(item)) AList.append(item);
  }
  void GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState) override
  {
    inherited::GetPaletteItemState(AItem, AState);
    // Applied after the inherited answer, and it can take Enabled away but not grant it.
    if (Refused.contains(AItem)) AState.Enabled = false;
  }
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override
  {
    // Logged before the outcome is known, so a run that ends unhandled still leaves its line.
    if (Log) Log->append("run " + Name);
    UpdateCountSeen = Sheet ? Sheet->UpdateCount : -1;
    // The inherited call stands first in the || so that it runs for offered entries too; the other
    // way round, short-circuiting would skip it.
    return inherited::ExecutePaletteItem(ATarget, AItem, AParam) || Offered.contains(AItem);
  }
};

// An inner part shown under the root; the root offers entries for it.
class TElement_PaletteInner : public TVisualElement
{
  KQ_ELEMENT(TElement_PaletteInner, TVisualElement)
};

// A root whose own offers, offers for an inner part and filter are set by the test, one list for
// each hook through which a focused element shapes the result.
class TElement_PaletteRoot : public TElement_TestRoot
{
  KQ_ELEMENT(TElement_PaletteRoot, TElement_TestRoot)
public:
  TPaletteItemList Offered;
  TPaletteItemList ForInner;
  // Taken out of what a selection is offered.
  TPaletteItemList Filtered;

  void GetPaletteItems(TPaletteItemList& AList) override
  {
    inherited::GetPaletteItems(AList);
    // Appended without the duplicate check of TElement_PaletteItem, so an entry that the base
    // class also adds would appear twice.
    AList.append(Offered);
  }
  void GetSubPaletteItems(TElement* ASub, TPaletteItemList& AList) override
  {
    if (dynamic_cast<TElement_PaletteInner*>(ASub)) AList.append(ForInner);
  }
  void FilterPaletteItems(TPaletteItemList& AList) override
  {
    // Works in place on a list that is already collected, so it can drop entries that came from
    // other elements.
    AList.removeIf([this](TPaletteItem* AItem) { return Filtered.contains(AItem); });
  }
};

KQ_DEFINE_ELEMENT(TElement_PaletteItem, TElement_TestItem)
KQ_DEFINE_ELEMENT(TElement_PaletteInner, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_PaletteRoot, TElement_TestRoot)

// Runs its sub-commands on the elements it is given, logging them.
class TTestSubItem : public TSubExecutablePaletteItem
{
public:
  QStringList* Log = nullptr;
  using TSubExecutablePaletteItem::TSubExecutablePaletteItem;
  void ExecuteSub(TVisualElement* AElement, const QString& AValue) override
  {
    // The cast is unchecked and Log is used without a test: the element must be a
    // TElement_TestItem and Log must be set before a sub-command runs.
    Log->append("sub " + static_cast<TElement_TestItem*>(AElement)->Name + " " + AValue);
  }
  void GetSubCommands(TVisualElement*, QStringList& ACaptions, QStringList& AValues) override
  {
    // The two lists run in parallel, so "Two" goes with the value "2"; assigning them replaces
    // whatever the caller had in them.
    ACaptions = {"One", "Two"};
    AValues = {"1", "2"};
  }
};

// A document on a sheet with undo, items that log into Log, and a group of test entries that
// leaves the program's palette again at the end.
struct TPaletteFixture
{
  QStringList Log;
  // Writes into the same Log as the items, which is what makes the order of sound and run visible.
  // Log is declared before it and therefore exists when its address is taken.
  TFakeSoundSink Sounds{&Log};
  TSheetTheme Theme;
  TUndoRedo Undo;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  std::unique_ptr<TPaletteGroup> Group;
  // The fixture keeps plain pointers to its entries and does not delete them itself; they hang
  // under Group or, for SubA and SubB, under Menu.
  TSchemePaletteItem* Plain;
  TSchemePaletteItem* SelectionOnly;
  TSchemePaletteItem* NoSelection;
  TSchemePaletteItem* SingleSelection;
  TSchemePaletteItem* NoBracket;
  TSchemePaletteItem* Menu;
  TSchemePaletteItem* SubA;
  TSchemePaletteItem* SubB;
  TElementPaletteItem* InsertItem;
  TTestSubItem* Sub;

  TPaletteFixture()
  {
    Group.reset(new TPaletteGroup(&Palette(), 50, 0));
    Plain = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, 0);
    SelectionOnly = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, TPaletteItem::pfSelectionOnly);
    NoSelection = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, TPaletteItem::pfNoSelection);
    SingleSelection = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, TPaletteItem::pfSingleSelection);
    NoBracket = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, TPaletteItem::pfNoUpdate);
    Menu = new TSchemePaletteItem(Group.get(), 10, 0, 0, -1, TPaletteItem::pfDropDown);
    // The two sub-entries have Menu as their parent, so a test can offer one of them to each
    // element and see when the menu loses its place.
    SubA = new TSchemePaletteItem(Menu, 10, 0, 0, -1, 0);
    SubB = new TSchemePaletteItem(Menu, 10, 0, 0, -1, 0);
    InsertItem = new TElementPaletteItem(Group.get(), 5, TElement_TestItem::StaticClass(), 0, 0, -1, 0);
    // Has pfReadOnlyDisabled while Plain has no flags, so the read-only test can tell a refused
    // entry from one that still runs.
    Sub = new TTestSubItem(Group.get(), 5, 0, 0, -1, TPaletteItem::pfReadOnlyDisabled);
    Sub->Log = &Log;
    SetUpTestTheme(Theme);
    Sheet = std::make_unique<TSheet>(&Theme);
    Scheme = std::make_unique<TScheme>(TElement_PaletteRoot::StaticClass(), QStringLiteral("Keyquill"));
    Scheme->UndoRedo = &Undo;
    Root()->SetVisualParent(Sheet->Root, nullptr);
  }
  ~TPaletteFixture()
  {
    // Taken down in steps: the root leaves the sheet while both still exist, then the scheme goes,
    // then the sheet.
    Root()->SetVisualParent(nullptr, nullptr);
    Scheme.reset();
    Sheet.reset();
    // Moves the group out of the palette, which outlives the fixture, so that later lookups do not
    // come across its entries.
    Group->MoveTo(nullptr, nullptr);
  }
  // The cast holds because the constructor creates the scheme with TElement_PaletteRoot as its
  // root class.
  TElement_PaletteRoot* Root() const { return static_cast<TElement_PaletteRoot*>(Scheme->Root); }
  TElement_PaletteItem* AddItem(const QString& AName, const TPaletteItemList& AOffered = {})
  {
    auto* item = TElement::Create<TElement_PaletteItem>(Scheme.get(), nullptr, Root());
    item->Name = AName;
    item->Offered = AOffered;
    item->Log = &Log;
    item->SetVisualParent(Root(), nullptr);
    Root()->Arrange();
    return item;
  }
  TPaletteItemList Collect(TVisualElement* AElement, bool& AForSelection)
  {
    TPaletteItemList list;
    // Cleared before the call, so a true that comes back was set by CollectPaletteItems and is not
    // left over from an earlier call.
    AForSelection = false;
    CollectPaletteItems(AElement, list, AForSelection);
    return list;
  }
};

// The order of entries common to several elements is not defined (the window sorts by weight).
QSet<TPaletteItem*> AsSet(const TPaletteItemList& AList)
{
  // A set also drops duplicates, which is why some tests compare the size of the list next to it.
  return QSet<TPaletteItem*>(AList.begin(), AList.end());
}

TEST(Palette, GroupsAndTheDisableEntryAsCreated)
{
  const struct
  {
    const char* Caption;
    int Weight;
  } groups[] = {{"Actions", 1000}, {"Options", 800}, {"Insert", 700}, {"State", 150}, {"Additional", 100}};
  TNode* node = Palette().FirstSub;
  // Follows the top-level groups in tree order, which is also the order of falling weight. Groups
  // behind the fifth are not looked at.
  for (const auto& g : groups) {
    ASSERT_NE(node, nullptr);
    auto* group = static_cast<TPaletteGroup*>(node);
    EXPECT_EQ(group->Caption(), g.Caption);
    EXPECT_EQ(group->Weight, g.Weight);
    node = node->Next;
  }
  TDisablePaletteItem* disable = DisablePaletteItem();
  EXPECT_EQ(disable->Parent, PaletteGroupState());
  EXPECT_EQ(disable->Weight, 10);
  // 0x0341 contains 0x0100, the pfLarge bit, which fits the picture being in LargeImageIndex while
  // SmallImageIndex stays -1.
  EXPECT_EQ(disable->Flags, 0x0341);
  EXPECT_EQ(disable->LargeImageIndex, ClassesImageBases().Large + 1);
  EXPECT_EQ(disable->SmallImageIndex, -1);
  EXPECT_EQ(disable->Letter, "D");
  EXPECT_EQ(disable->Caption(), "Disabled");
  EXPECT_EQ(disable->Hint(),
            QString("Disabling selected elements. Disabled elements are regarded as\u00A0absent. "
                    "For example, they are not checked. You can enable these elements "
                    "at\u00A0any moment."));
}

TEST(Palette, ConstructorsPlaceTheImageAndTheFlags)
{
  // Has no parent, so the entries created below do not enter the program's palette.
  TPaletteGroup group(nullptr, 1, 0);
  struct TCase
  {
    TPaletteItem* Item;
    int Small;
    int Large;
    uint16_t Flags;
    uint8_t GroupIndex;
  };
  // The image argument 7 lands in SmallImageIndex, or in LargeImageIndex with pfLarge, and the
  // other index stays -1. pfRadio also brings GroupIndex 1. The element entry is given pfOwnLine
  // alone; its constructor adds the other bits of 0x00C2.
  const TCase cases[] = {
      {new TPaletteItem(&group, 1, 0, 0, 7, 0), 7, -1, 0, 0},
      {new TPaletteItem(&group, 1, 0, 0, 7, TPaletteItem::pfLarge), -1, 7, 0x0100, 0},
      {new TPaletteItem(&group, 1, 0, 0, 7, TPaletteItem::pfRadio), 7, -1, 0x0400, 1},
      // A scheme entry without a picture shows the blank cell of its strip.
      {new TSchemePaletteItem(&group, 1, 0, 0, -1, 0), ClassesImageBases().Small, -1, 0, 0},
      {new TSchemePaletteItem(&group, 1, 0, 0, -1, TPaletteItem::pfLarge), -1, ClassesImageBases().Large,
       0x0100, 0},
      // Element entries are never for a selection and disabled while read-only.
      {new TElementPaletteItem(&group, 1, TElement_TestItem::StaticClass(), 0, 0, 3, TPaletteItem::pfOwnLine),
       3, -1, 0x00C2, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Item->SmallImageIndex, c.Small) << c.Item->ClassName().toStdString() << c.Flags;
    EXPECT_EQ(c.Item->LargeImageIndex, c.Large) << c.Item->ClassName().toStdString() << c.Flags;
    EXPECT_EQ(c.Item->Flags, c.Flags);
    EXPECT_EQ(c.Item->GroupIndex, c.GroupIndex);
    EXPECT_EQ(c.Item->Parent, &group);
  }
  // Index 5 is the element entry in last place; a case inserted before it would shift this index.
  EXPECT_EQ(cases[5].Item->ElementClass, TElement_TestItem::StaticClass());
}

TEST(Palette, FindElementItemGoesDepthFirst)
{
  TPaletteFixture f;
  // No entry exists for this class at first, so what is found later comes from the entries added
  // here.
  const TElementClass* cls = TElement_TestBad::StaticClass();
  EXPECT_EQ(FindElementItem(cls), nullptr);
  // An entry comes before its sub-entries, and an earlier group before a later one.
  auto later = std::make_unique<TPaletteGroup>(&Palette(), 1, 0);
  auto* inLater = new TElementPaletteItem(later.get(), 1, cls, 0, 0, -1, 0);
  auto* nested = new TElementPaletteItem(nullptr, 1, cls, 0, 0, -1, 0);
  nested->MoveTo(f.Menu, nullptr);
  EXPECT_EQ(FindElementItem(cls), nested);
  auto* outer = new TElementPaletteItem(f.Group.get(), 1, cls, 0, 0, -1, 0);
  // Now outer and nested carry the same class, one inside the other, so finding outer shows that
  // an entry is tested before its sub-entries.
  nested->MoveTo(outer, nullptr);
  EXPECT_EQ(FindElementItem(cls), outer);
  EXPECT_EQ(FindElementItem(TElement_TestItem::StaticClass()), f.InsertItem);
  // The nested entry goes out of the search together with outer, which leaves the one in the later
  // group.
  delete outer;
  EXPECT_EQ(FindElementItem(cls), inLater);
  later->MoveTo(nullptr, nullptr);
}

TEST(Palette, EntriesForTheFocusedElement)
{
  TPaletteFixture f;
  TElement_PaletteItem* a =
      f.AddItem("a", {f.Plain, f.SelectionOnly, f.NoSelection, f.SingleSelection, f.SubA, f.Menu});
  // Starts as true, so the false expected below has to come out of the call.
  bool forSelection = true;
  TPaletteItemList list = f.Collect(a, forSelection);
  EXPECT_FALSE(forSelection);
  // Neither the disable entry nor another selection-only entry, and no pruning for one element.
  EXPECT_EQ(list, TPaletteItemList({f.Plain, f.NoSelection, f.SingleSelection, f.SubA, f.Menu}));

  // The root offers the element entry of a class it accepts, and a menu whose sub-entry it takes.
  TPaletteItemList own;
  // Asked directly and not through CollectPaletteItems, so the list shows the root's own offers
  // before the rules for focus or selection apply.
  f.Root()->GetPaletteItems(own);
  EXPECT_TRUE(own.contains(f.InsertItem));
  // Menu holds SubA and SubB here, and neither is an element entry, so the root has no reason to
  // offer the menu yet.
  EXPECT_FALSE(own.contains(f.Menu));
  auto* menuInsert = new TElementPaletteItem(nullptr, 1, TElement_TestItem::StaticClass(), 0, 0, -1, 0);
  menuInsert->MoveTo(f.Menu, nullptr);
  own.clear();
  f.Root()->GetPaletteItems(own);
  // Counted rather than looked up, because a menu reached through its sub-entry could also come in
  // twice.
  EXPECT_EQ(own.count(f.Menu), 1);
  EXPECT_EQ(own.count(menuInsert), 1);
  EXPECT_EQ(own.count(f.InsertItem), 1);

  // An inner part adds what its owner offers for it.
  auto* inner = TVisualElement::CreatePart<TElement_PaletteInner>(f.Root(), nullptr, f.Root());
  f.Root()->ForInner = {f.Plain, f.SelectionOnly};
  list = f.Collect(inner, forSelection);
  // SelectionOnly is offered for the inner part as well, but drops out because nothing is
  // selected.
  EXPECT_EQ(list, TPaletteItemList({f.Plain}));
  delete inner;
}

TEST(Palette, EntriesForASelection)
{
  TPaletteFixture f;
  TElement_PaletteItem* a =
      f.AddItem("a", {f.Plain, f.SelectionOnly, f.NoSelection, f.SingleSelection, f.SubA, f.Menu});
  TElement_PaletteItem* b = f.AddItem("b", {f.Plain, f.NoSelection, f.SingleSelection, f.SubB, f.Menu});
  TDisablePaletteItem* disable = DisablePaletteItem();
  bool forSelection = false;

  a->SetSelected(true);
  // Collected for the root although the entries belong to a: while something is selected, the
  // selection decides what is offered.
  TPaletteItemList list = f.Collect(f.Root(), forSelection);
  EXPECT_TRUE(forSelection);
  EXPECT_EQ(list, TPaletteItemList({disable, f.Plain, f.SelectionOnly, f.SingleSelection, f.SubA, f.Menu}))
      << "one selected element: its entries without those never for a selection";

  b->SetSelected(true);
  // Both items offer Plain, NoSelection, SingleSelection and Menu. The flags drop NoSelection and,
  // with two elements selected, SingleSelection. Menu goes too, because SubA comes from a alone
  // and SubB from b alone.
  list = f.Collect(f.Root(), forSelection);
  EXPECT_TRUE(forSelection);
  // Only entries both offer; not the one for a single element; the menu lost all its sub-entries.
  EXPECT_EQ(AsSet(list), AsSet({disable, f.Plain}));

  // A menu keeps its place while one of its sub-entries is common.
  b->Offered.append(f.SubA);
  list = f.Collect(f.Root(), forSelection);
  EXPECT_EQ(AsSet(list), AsSet({disable, f.Plain, f.SubA, f.Menu}));
  EXPECT_EQ(list.size(), 4);

  // The focused element's own entries have the last word for a selection.
  f.Root()->Filtered = {f.Plain};
  // Plain is still common to both items, but the root's FilterPaletteItems takes it out of the
  // finished list.
  list = f.Collect(f.Root(), forSelection);
  EXPECT_EQ(AsSet(list), AsSet({disable, f.SubA, f.Menu}));
  EXPECT_EQ(list.size(), 3);
}

TEST(Palette, SelectionThatOffersNothingFallsBackToTheFocusedElement)
{
  TPaletteFixture f;
  TElement_PaletteItem* a = f.AddItem("a", {f.NoSelection});
  // Without voDisablable the disable entry is not offered for this element. As its one own entry
  // is never for a selection, nothing remains.
  a->SetVisualOptions(a->VisualOptions & ~TVisualElement::voDisablable);
  a->SetSelected(true);
  f.Root()->Offered = {f.Plain, f.SelectionOnly};
  bool forSelection = false;
  TPaletteItemList list = f.Collect(f.Root(), forSelection);
  EXPECT_FALSE(forSelection);
  // Back on the root the rules for a single focused element apply, so SelectionOnly drops out.
  // InsertItem precedes Plain because the root appends Offered after the inherited entries.
  EXPECT_EQ(list, TPaletteItemList({f.InsertItem, f.Plain}));
}

TEST(Palette, ExecutionPlaysTheSoundFirstAndOpensTheBracket)
{
  TPaletteFixture f;
  TElement_PaletteItem* a = f.AddItem("a", {f.Plain, f.NoBracket, f.InsertItem});
  EXPECT_TRUE(f.Plain->Execute(a, false));
  // Read while the entry was running: one update bracket was open around the call.
  EXPECT_EQ(a->UpdateCountSeen, 1);
  EXPECT_TRUE(f.NoBracket->Execute(a, false));
  EXPECT_EQ(a->UpdateCountSeen, 0) << "the entry asks for no bracket";
  EXPECT_TRUE(f.InsertItem->Execute(a, false));
  EXPECT_EQ(f.Log, QStringList({"diClassesItemSound", "run a", "diClassesItemSound", "run a",
                                "diClassesElementSound", "run a"}));

  // An entry the element does not handle changes nothing and reports it.
  f.Log.clear();
  TElement_PaletteItem* b = f.AddItem("b");
  // ExecuteOn goes to the element without the sound, so the log holds the run alone. The answer is
  // false because b offers nothing and the base class does not handle Plain.
  EXPECT_FALSE(f.Plain->ExecuteOn(b, false));
  EXPECT_EQ(f.Log, QStringList({"run b"}));
  EXPECT_FALSE(f.Undo.CanUndo());
}

TEST(Palette, SelectionSkipsDisabledElementsAndUndoRestores)
{
  TPaletteFixture f;
  TElement_PaletteItem* a = f.AddItem("a", {f.Plain});
  TElement_PaletteItem* b = f.AddItem("b", {f.Plain});
  TElement_PaletteItem* c = f.AddItem("c", {f.Plain});
  b->Refused = {f.Plain};
  // The sound plays once for the whole list, and the state is asked per element, so b is passed
  // over without stopping c.
  f.Plain->ExecuteList({a, b, c}, false);
  EXPECT_EQ(f.Log, QStringList({"diClassesItemSound", "run a", "run c"}));

  // The disable entry on a selection, as the palette window runs it: one undo step.
  f.Log.clear();
  {
    // Joins the three changes into one undo step. The braces matter: the group has to end before
    // Undo is called.
    TSchemeGroup group(f.Scheme.get(), QString(), false);
    DisablePaletteItem()->ExecuteList({a, b, c}, true);
  }
  // b refuses Plain but not the disable entry, so here it takes part.
  EXPECT_EQ(f.Log, QStringList({"diClassesDisableSound", "run a", "run b", "run c"}));
  EXPECT_TRUE(a->IsDisabled() && b->IsDisabled() && c->IsDisabled());
  // The entry stays enabled on a disabled element, since it is also the way to switch the element
  // on again; Checked shows the present state.
  TPaletteItemState state = DisablePaletteItem()->StateOn(b);
  EXPECT_TRUE(state.Enabled);
  EXPECT_TRUE(state.Checked);
  f.Undo.Undo();
  EXPECT_FALSE(a->IsDisabled() || b->IsDisabled() || c->IsDisabled());
  // A single Undo has emptied the list, which proves that the three changes were one step.
  EXPECT_FALSE(f.Undo.CanUndo());
  f.Undo.Redo();
  EXPECT_TRUE(a->IsDisabled() && b->IsDisabled() && c->IsDisabled());

  // Asking for the state an element already has is handled without a step.
  f.Undo.Clear();
  // True means handled, not changed: a is disabled already after the redo.
  EXPECT_TRUE(DisablePaletteItem()->ExecuteOn(a, true));
  EXPECT_FALSE(f.Undo.CanUndo());
}

TEST(Palette, FlagsDisableEntries)
{
  TPaletteFixture f;
  TElement_PaletteItem* a = f.AddItem("a");
  TSchemePaletteItem always(f.Group.get(), 1, 0, 0, -1, TPaletteItem::pfAlwaysDisabled);
  struct TRemove
  {
    // Declared after the entry and therefore destroyed before it, so the entry leaves the
    // fixture's group while it still exists.
    TPaletteItem* Item;
    ~TRemove() { Item->MoveTo(nullptr, nullptr); }
  } remove{&always};
  a->Offered = {&always, f.Plain, f.InsertItem};
  EXPECT_FALSE(always.StateOn(a).Enabled);
  EXPECT_FALSE(always.Execute(a, false));
  EXPECT_TRUE(f.Plain->StateOn(a).Enabled);
  EXPECT_TRUE(f.InsertItem->StateOn(a).Enabled);
  a->Refused = {f.Plain};
  EXPECT_FALSE(f.Plain->StateOn(a).Enabled) << "the element's answer counts";
  // Sounds are logged here too, so an empty log shows that Execute stopped at the disabled state
  // before playing anything.
  EXPECT_TRUE(f.Log.isEmpty());
}

TEST(Palette, ReadOnlyDocumentsRefuseEntriesThatChangeThem)
{
  enum TWhere { wSheet, wScheme, wElement };
  for (TWhere where : {wSheet, wScheme, wElement}) {
    // Built anew for each place, so a read-only state set in one round does not reach the next.
    TPaletteFixture f;
    TElement_PaletteItem* a = f.AddItem("a", {f.Plain, f.Sub});
    TElement_PaletteItem* b = f.AddItem("b", {f.Plain, f.Sub});
    if (where == wSheet) f.Sheet->SetReadOnly(true);
    if (where == wScheme) f.Scheme->SetReadOnly(true);
    if (where == wElement) {
      a->SetVisualOptions(a->VisualOptions | TVisualElement::voReadOnly);
      b->SetVisualOptions(b->VisualOptions | TVisualElement::voReadOnly);
      // The root needs the option as well, because InsertItem is executed on the root itself
      // further down.
      f.Root()->SetVisualOptions(f.Root()->VisualOptions | TVisualElement::voReadOnly);
    }
    EXPECT_FALSE(DisablePaletteItem()->StateOn(a).Enabled) << where;
    EXPECT_FALSE(DisablePaletteItem()->Execute(a, true)) << where;
    // The list calls give no answer to check, so their effect is read from the elements and, for
    // the sub-command, from the log.
    DisablePaletteItem()->ExecuteList({a, b}, true);
    EXPECT_FALSE(a->IsDisabled() || b->IsDisabled()) << where;
    EXPECT_FALSE(f.InsertItem->Execute(f.Root(), false)) << where;
    EXPECT_FALSE(f.Sub->RunSub(a, "1")) << where;
    f.Sub->ExecuteSubOnList({a, b}, "1");
    EXPECT_TRUE(f.Log.isEmpty()) << where << f.Log.join(", ").toStdString();
    EXPECT_FALSE(f.Undo.CanUndo()) << where;
    // An entry that does not refuse read-only elements still runs.
    EXPECT_TRUE(f.Plain->Execute(a, false)) << where;
  }
}

TEST(Palette, SubCommandsRunWithoutSoundOnEnabledElements)
{
  TPaletteFixture f;
  TElement_PaletteItem* a = f.AddItem("a", {f.Sub});
  TElement_PaletteItem* b = f.AddItem("b", {f.Sub});
  TElement_PaletteItem* c = f.AddItem("c", {f.Sub});
  b->Refused = {f.Sub};
  QStringList captions, values;
  f.Sub->GetSubCommands(a, captions, values);
  ASSERT_EQ(values.size(), 2);
  // Sends the value "2" to a and c; b refuses the entry and is left out.
  f.Sub->ExecuteSubOnList({a, b, c}, values[1]);
  // RunSub does not ask for b's refusal, though the test above shows that it does stop at a
  // read-only state.
  EXPECT_TRUE(f.Sub->RunSub(b, values[0])) << "on the focused element the sub-command goes straight on";
  EXPECT_EQ(f.Log, QStringList({"sub a 2", "sub c 2", "sub b 1"}));
}

} // namespace
