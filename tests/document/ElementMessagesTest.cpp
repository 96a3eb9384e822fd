/*
 * Exercises a list of element messages on its own, with no element or scheme around it: how a text
 * with square brackets becomes plain and reference parts, how message kinds turn into a severity,
 * when the events fire, and how a value is shortened and cleaned before it goes into a text. The
 * parameterized test compares the parts one by one with tables built by Ref and Plain; the "42" in
 * Ref has to match the data that the test passes to AddWithReference. The tests build their own
 * lists, so no state passes between them.
 */
#include "document/ElementMessages.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

using namespace Keyquill;

namespace {

struct TSplitCase
{
  // A string-table text, or the literal text when the id is 0.
  int Id;
  const char* Text;
  QList<TElementMessagePart> Parts;
};

class TReferenceSplit : public testing::TestWithParam<TSplitCase>
{
};

TEST_P(TReferenceSplit, SplitsAtTheBrackets)
{
  TElementMessages list;
  const QString text = GetParam().Id ? LoadStr(GetParam().Id) : QString::fromUtf8(GetParam().Text);
  TElementMessage* message = list.AddWithReference(TElementMessage::mkInvalidValue, text, "42");
  ASSERT_NE(message, nullptr);
  // Must end the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(message->Parts.size(), GetParam().Parts.size());
  for (qsizetype i = 0; i < message->Parts.size(); ++i) {
    EXPECT_EQ(message->Parts[i].Kind, GetParam().Parts[i].Kind) << i;
    EXPECT_EQ(message->Parts[i].Text, GetParam().Parts[i].Text) << i;
    EXPECT_EQ(message->Parts[i].Data, GetParam().Parts[i].Data) << i;
  }
}

const TElementMessagePart Ref(const char* AText)
{
  return {TElementMessagePart::mpReference, QString::fromUtf8(AText), "42"};
}

const TElementMessagePart Plain(const char* AText)
{
  return {TElementMessagePart::mpPlain, QString::fromUtf8(AText), QString()};
}

// A text that starts or ends with a bracket gets no empty plain part there, so the first two texts
// give two parts and not three. A text without brackets becomes one reference as a whole, so the
// data always has a part to sit on.
INSTANTIATE_TEST_SUITE_P(
    Texts, TReferenceSplit,
    testing::Values(
        TSplitCase{2384, nullptr, {Ref("Text"), Plain(" is\u00a0not allowed in\u00a0the editor")}},
        TSplitCase{2331, nullptr, {Plain("The value must\u00a0be "), Ref("set")}},
        TSplitCase{0, "No brackets here", {Ref("No brackets here")}},
        TSplitCase{0, "Before [in] after", {Plain("Before "), Ref("in"), Plain(" after")}}));

TEST(ElementMessages, TextIsTheConcatenationOfParts)
{
  TElementMessages list;
  TElementMessage* m = list.AddWithReference(TElementMessage::mkMissingValue, LoadStr(2331), "7");
  EXPECT_EQ(TElementMessages::MessageText(m), QStringLiteral("The value must\u00a0be set"));
  // A plain message keeps its brackets.
  TElementMessage* p = list.AddPlain(TElementMessage::mkWarning, "[kept]");
  EXPECT_EQ(p->Text(), "[kept]");
}

TEST(ElementMessages, SeverityAndKinds)
{
  TElementMessages list;
  EXPECT_EQ(list.Severity(), 0);
  list.AddPlain(TElementMessage::mkInformation, "i");
  EXPECT_EQ(list.Severity(), 0);
  list.AddPlain(TElementMessage::mkHint, "h");
  EXPECT_EQ(list.Severity(), 1);
  list.AddPlain(TElementMessage::mkInvalidValue, "v");
  EXPECT_EQ(list.Severity(), 2);
  EXPECT_TRUE(list.HasKinds(TElementMessages::ErrorKinds));
  list.AddPlain(TElementMessage::mkError, "e");
  EXPECT_EQ(list.Severity(), 3);

  // Kind 9 matches no bit even of a full mask and adds nothing to the severity.
  TElementMessages odd;
  odd.AddPlain(9, "beyond the known kinds");
  EXPECT_FALSE(odd.HasKinds(0xFFFFFFFF));
  EXPECT_EQ(odd.Severity(), 0);
}

struct TEvents
{
  int Clears = 0;
  int Adds = 0;
  bool Accept = true;
  void OnClear(TElementMessages*) { ++Clears; }
  void OnAdd(TElementMessages*, TElementMessage*) { ++Adds; }
  void OnBeforeAdd(TElementMessages*, TElementMessage*, bool& AAccept) { AAccept = Accept; }
};

TEST(ElementMessages, EventsAndCheckCycles)
{
  TElementMessages list;
  TEvents events;
  list.OnClear = TElementMessagesClearEvent::Of<&TEvents::OnClear>(&events);
  list.OnAdd = TElementMessagesAddEvent::Of<&TEvents::OnAdd>(&events);
  list.OnBeforeAdd = TElementMessagesBeforeAddEvent::Of<&TEvents::OnBeforeAdd>(&events);

  list.Clear();
  EXPECT_EQ(events.Clears, 0) << "a list that never held a message sends no OnClear";

  // Only the outermost BeginCheck empties the list. The inner pair just changes the depth, so
  // "outer" is still there when "inner" is added.
  list.BeginCheck();
  list.AddPlain(TElementMessage::mkWarning, "outer");
  list.BeginCheck();
  list.AddPlain(TElementMessage::mkWarning, "inner");
  list.EndCheck();
  list.EndCheck();
  EXPECT_EQ(list.Count(), 2) << "nested cycles accumulate";
  EXPECT_EQ(events.Adds, 2);

  list.BeginCheck();
  EXPECT_EQ(list.Count(), 0) << "the outermost cycle starts empty";
  EXPECT_EQ(events.Clears, 1);
  list.EndCheck();

  // A refusal in OnBeforeAdd makes AddPlain return null and keeps OnAdd from firing, so Adds stays
  // at 2.
  events.Accept = false;
  EXPECT_EQ(list.AddPlain(TElementMessage::mkWarning, "refused"), nullptr);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(events.Adds, 2);
}

TEST(ElementMessages, PreparedValues)
{
  const QString longValue(250, u'x');
  const QString prepared = PrepareMessageValue(longValue);
  EXPECT_EQ(prepared.size(), 200);
  EXPECT_EQ(prepared, QString(197, u'x') + "...");
  EXPECT_EQ(PrepareMessageValue("a[b]c\td\n"), QString("a\uFFFDb\uFFFDc\uFFFDd\uFFFD"));
  // A cut never splits a surrogate pair; it goes before the pair.
  const QString emoji = QStringLiteral("\U0001F600");
  // The cut keeps 197 units. At 195 the pair fills units 195 and 196 and just fits; at 196 it
  // would need unit 197 too, so only 196 units stay; at 197 it starts right at the cut and is
  // dropped whole.
  for (int at : {195, 196, 197}) {
    const QString text = QString(at, u'x') + emoji + QString(20, u'y');
    const QString cut = PrepareMessageValue(text);
    EXPECT_TRUE(cut.endsWith("...")) << at;
    const QString kept = cut.chopped(3);
    EXPECT_EQ(kept, text.left(at < 196 ? 197 : at)) << at;
    EXPECT_FALSE(kept.back().isHighSurrogate()) << at;
  }

  // A prepared value cannot move the emphasis of a template.
  TElementMessages list;
  // The brackets of the value are replaced before formatting, so only those of the template split
  // the text and exactly two parts come out.
  TElementMessage* m = list.AddWithReference(TElementMessage::mkInvalidValue,
                                             FormatStr(2333, {PrepareMessageValue("x]y[z")}), "1");
  ASSERT_EQ(m->Parts.size(), 2);
  EXPECT_EQ(m->Parts[0].Text, "Unsupported");
  EXPECT_EQ(m->Parts[1].Text, QString(" element \"x\uFFFDy\uFFFDz\" in\u00a0this editor"));
}

} // namespace
