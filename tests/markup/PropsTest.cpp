/*
 * Checks a tree of typed properties against markup knots: setters limit and report values, Load
 * reads them with fallbacks, SaveToKnot writes them back and Assign copies them. Every test builds
 * a TCountingGroup and looks at its four child properties. One counter on the group grows as
 * change messages pass up from the children, the other when its own notify handler runs, which
 * tells single changes from a whole load or copy.
 */
#include "markup/Props.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

using namespace Keyquill;

namespace {

// A group that counts the change messages passing through it and its handlers' notifications.
class TCountingGroup : public TProperty
{
  KQ_OBJECT(TCountingGroup, TProperty)
public:
  int Messages = 0;
  int Notified = 0;
  TBooleanProperty* Flag;
  TIntegerProperty* Number;
  TStringProperty* Text;
  TEnumProperty* Size;

  // The tests rely on these defaults: true, 10, "abc" and, for Size, index 0, the empty name.
  explicit TCountingGroup(TProperty* AParent = nullptr, const QString& AName = QStringLiteral("Group"))
      : TProperty(AParent, AName)
  {
    Flag = new TBooleanProperty(this, "Flag", true);
    Number = new TIntegerProperty(this, "Number", 10, 1, 500);
    Text = new TStringProperty(this, "Text", "abc");
    Size = new TEnumProperty(this, "Size", {"", "Large", "Great"});
    AddNotifyEvent(TItfNotifyEvent::Of<&TCountingGroup::OnNotify>(this));
  }
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override
  {
    Messages += AMsg == pmChanged;
    return TProperty::Message(AMsg, AParam1, AParam2);
  }
  void OnNotify(TItfObject*, int ANotify, intptr_t, intptr_t) { Notified += ANotify == pnChanged; }
};
KQ_DEFINE_CLASS(TCountingGroup, TProperty)

std::unique_ptr<TKnot> Parse(const char* AText)
{
  auto knot = std::make_unique<TKnot>();
  knot->SetText(QString::fromUtf8(AText));
  return knot;
}

} // namespace

TEST(Props, SettersClampAndSendChangesUpTheTree)
{
  TProperty root(nullptr, "");
  auto* group = new TCountingGroup(&root);
  group->Number->SetValue(700);
  EXPECT_EQ(group->Number->Value, 500);
  group->Number->SetValue(-5);
  EXPECT_EQ(group->Number->Value, 1);
  EXPECT_EQ(group->Messages, 2);
  group->Number->SetValue(1); // unchanged: no message
  group->Text->SetValue("abc");
  group->Flag->SetValue(true);
  EXPECT_EQ(group->Messages, 2);
  EXPECT_EQ(group->Notified, 2);
  // Size has three names, so indexes run from 0 to 2: 9 becomes 2 and -1 becomes 0.
  group->Size->SetValue(9);
  EXPECT_EQ(group->Size->Value, 2);
  group->Size->SetValue(-1);
  EXPECT_EQ(group->Size->Value, 0);

  // Equal limits, here 7 and 7, switch the range off, so 123456 is kept.
  TIntegerProperty free(nullptr, "Free", 3, 7, 7);
  free.SetValue(123456);
  EXPECT_EQ(free.Value, 123456);
}

TEST(Props, ReadingFallsBackToDefaults)
{
  struct TCase
  {
    const char* Markup;
    bool Flag;
    int Number;
    const char* Text;
    int Size;
  };
  // Loading does not clamp as a setter does: 700 lies above 500 and gives the default 10, not 500.
  // Enum names match in any letter case, so large gives 1 and GREAT gives 2, while the unknown
  // Huge gives 0.
  const TCase cases[] = {
      {"<r><Group><Flag Value=0/><Number Value=42/><Text Value=x/><Size Value=large/></Group></r>", false, 42,
       "x", 1},
      {"<r><Group><Flag Value=yes/><Number Value=700/><Size Value=Huge/></Group></r>", true, 10, "abc", 0},
      {"<r><Group><Number Value=abc/><Size Value=GREAT/></Group></r>", true, 10, "abc", 2},
      {"<r><Group><Number/><Size Value=\"\"/></Group></r>", true, 10, "abc", 0},
      {"<r><Other/></r>", true, 10, "abc", 0}, // no knot: the whole group resets
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Markup);
    TCountingGroup group;
    // Flag and Number start away from the expected values, so a Load that left them untouched
    // would fail.
    group.Flag->SetValue(!tc.Flag);
    group.Number->SetValue(99);
    auto knot = Parse(tc.Markup);
    group.Load(knot.get());
    EXPECT_EQ(group.Flag->Value, tc.Flag);
    EXPECT_EQ(group.Number->Value, tc.Number);
    EXPECT_EQ(group.Text->Value, tc.Text);
    EXPECT_EQ(group.Size->Value, tc.Size);
  }
  TIntegerProperty free(nullptr, "Free", 3, 0, 0);
  auto knot = Parse("<r><Free Value=-70000/></r>");
  free.Load(knot.get());
  EXPECT_EQ(free.Value, -70000);
}

TEST(Props, SavingWritesOnlyWhatDiffersFromTheDefault)
{
  TProperty root(nullptr, "");
  auto* group = new TCountingGroup(&root);
  TKnot knot;
  knot.SetOptions(TKnot::koUniqueParams | TKnot::koSkipEmpty | TKnot::koUnquotedValues |
                  TKnot::koDoubleQuotes);
  root.SaveToKnot(&knot);
  ASSERT_NE(knot.FindKnot("Group"), nullptr);
  EXPECT_TRUE(knot.FindKnot("Group")->IsEmpty());
  EXPECT_EQ(knot.FindKnot("Group")->FirstKnot(), nullptr);

  group->Size->SetValue(1);
  group->Text->SetValue("p q");
  knot.Clear();
  root.SaveToKnot(&knot);
  knot.SetName("r");
  // Flag and Number still hold their defaults and are missing; p q is quoted because of its space,
  // while Large is written bare.
  EXPECT_EQ(
      knot.GetText(),
      "<r>\r\n\t<Group>\r\n\t\t<Text Value=\"p q\"/>\r\n\t\t<Size Value=Large/>\r\n\t</Group>\r\n</r>\r\n");

  group->Size->SetValue(0);
  knot.Clear();
  root.SaveToKnot(&knot);
  EXPECT_EQ(knot.FindKnot("Group")->FindKnot("Size"), nullptr);
}

TEST(Props, LoadAndAssignNotifyTheContainerOnce)
{
  TProperty root(nullptr, "");
  auto* group = new TCountingGroup(&root);
  auto knot = Parse("<r><Group><Flag Value=0/><Number Value=42/></Group></r>");
  group->Load(knot.get());
  // Two values change, Flag to false and Number to 42, yet loading sends no pmChanged and ends in
  // one pnChanged.
  EXPECT_EQ(group->Messages, 0);
  EXPECT_EQ(group->Notified, 1);

  TCountingGroup copy(nullptr);
  copy.Assign(group);
  copy.Text->SetValue("changed");
  copy.Size->SetValue(2);
  group->Messages = group->Notified = 0;
  // The copy took over Flag and Number earlier, so assigning back changes only Text and Size: two
  // messages, one notification.
  group->Assign(&copy);
  EXPECT_EQ(group->Messages, 2);
  EXPECT_EQ(group->Notified, 1);
  EXPECT_EQ(group->Text->Value, "changed");
  EXPECT_EQ(group->Size->Value, 2);
}
