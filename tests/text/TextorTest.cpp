/*
 * Checks a text container built of paragraphs, whose portions hold characters, tab stops or one
 * embedded element. Most tests fill it, run one operation and compare the whole structure with a
 * shape string: "|" separates portions, " / " paragraphs, "T2" is two tab stops, "E" an element
 * and "{A}" names attributes. Positions point into live paragraphs and portions, so tests state
 * places as paragraph:unit pairs and convert them just before use. Switches such as FMultiLine
 * must be set before text goes in, or be followed by Renormalize. Reference counts, change counts
 * and layout counts are checked beside the shape.
 */
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Keyquill;
using namespace KqTest;

namespace KqTest {
KQ_DEFINE_ELEMENT(TTestElement, TVisualElement)
}

namespace {

// GoogleTest builds a new fixture for each test, so T starts empty and A and B start with the
// fixture's reference alone. Tests that check RefCount() against 1 rely on that.
class TextorTest : public testing::Test
{
protected:
  TTextAttributesRef A{SharedFont(10, Qt::black)};
  TTextAttributesRef B{SharedFont(10, Qt::red)};
  // Keyed by pointer, so a shape shows which attribute object a portion holds, not merely an equal
  // one. A and B must be declared above this map, since its initializer reads them.
  std::map<const TTextAttributes*, QString> Names{{A.Get(), "A"}, {B.Get(), "B"}};
  // Declared last so that it is destroyed first, while A, B and Names still exist.
  TTestTextor T;

  QString Shape() const { return Describe(T, Names); }
  // Units count characters, tab stops and elements alike, and the unit equal to the paragraph's
  // length is its end. A bad index is a non-fatal failure: the default position is returned and
  // the test goes on. Fetch positions again after an edit, because portions may have been split or
  // removed.
  TTextPosition At(int AParagraph, int AUnit) const
  {
    TTextPosition p;
    EXPECT_TRUE(T.IndexToPosition({AParagraph, AUnit}, p)) << AParagraph << ":" << AUnit;
    return p;
  }
  // The ends are converted separately and their order is not checked, which lets a test build a
  // reversed range on purpose.
  TTextRange Span(int AP1, int AU1, int AP2, int AU2) const { return {At(AP1, AU1), At(AP2, AU2)}; }
  TTextIndexPosition Index(const TTextPosition& APos) const { return T.PositionToIndex(APos); }
  void Append(QStringView AText, TTextAttributes* AAttributes = nullptr)
  {
    T.InsertText(T.EndPosition(), AText, AAttributes);
  }
};

} // namespace

TEST_F(TextorTest, InsertTextConvertsBreaksAndTabsAsTheSwitchesSay)
{
  // Either order of CR and LF counts as one break, while a repeated CR counts as two: "\r\r"
  // between c and d leaves an empty paragraph. Plain text gives a paragraph break as "\r\n"
  // whatever was inserted. With a switch off, the characters stay in the portion and come back
  // unchanged.
  struct TCase
  {
    bool MultiLine, TabStops;
    const char16_t* Text;
    const char* Shape;
    const char16_t* Plain;
  } cases[] = {
      {true, true, u"a\r\nb\n\rc\r\rd", "a / b / c /  / d", u"a\r\nb\r\nc\r\n\r\nd"},
      {false, true, u"a\r\nb", "a\r\nb", u"a\r\nb"},
      {true, false, u"a\tb", "a\tb", u"a\tb"},
      {true, true, u"a\t\tb\t", "a|T2|b|T1", u"a\t\tb\t"},
      {false, false, u"x\ty\r", "x\ty\r", u"x\ty\r"},
      {true, true, u"\n", " / ", u"\r\n"},
      {true, true, u"\t\r\n\t", "T1 / T1", u"\t\r\n\t"},
  };
  for (const TCase& c : cases) {
    // A new container per case, because the switches take part in how the insertion is cut up and
    // the returned range is compared with the whole text.
    TTestTextor t;
    t.FMultiLine = c.MultiLine;
    t.FTabStops = c.TabStops;
    const TTextRange r = t.InsertText(t.StartPosition(), QStringView(c.Text), nullptr);
    EXPECT_EQ(Describe(t), QString::fromUtf8(c.Shape)) << c.MultiLine << c.TabStops;
    EXPECT_EQ(t.RangeText(r), QString::fromUtf16(c.Plain));
    EXPECT_EQ(r, t.WholeRange());
    EXPECT_EQ(t.GetText(), QString::fromUtf16(c.Plain));
  }
}

// Long runs are scanned for breaks and tabs several characters at a time: one at every place of a
// long text, and controls that are neither, must be found as a character-by-character scan finds them.
TEST_F(TextorTest, InsertTextFindsBreaksAndTabsAtEveryPlaceOfALongText)
{
  const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
  struct TCase
  {
    char16_t Char;
    const char* Between; // the shape between the two halves
  } cases[] = {{u'\t', "|T1|"}, {u'\r', " / "}, {u'\n', " / "}};
  for (const TCase& c : cases)
    for (qsizetype at = 1; at < letters.size(); ++at) {
      TTestTextor t;
      QString text = letters;
      text[at] = QChar(c.Char);
      t.InsertText(t.StartPosition(), text, nullptr);
      QString between = QString::fromUtf8(c.Between);
      // At the last place, 39 of 40 letters, nothing follows the tab, so the shape ends in "|T1"
      // with no closing bar. A break keeps its " / " there, since the empty paragraph after it
      // still shows.
      if (at + 1 == letters.size() && between.endsWith(u'|')) between.chop(1);
      const QString expected = letters.left(at) + between + letters.mid(at + 1);
      EXPECT_EQ(Describe(t), expected) << int(c.Char) << " at " << at;
    }
  // Other controls, Ā (0x100, whose low byte is 0) and NUL are text.
  TTestTextor t;
  // 11 lies between LF (10) and CR (13), and 14 is just above CR, so a scan that tested for a
  // range of codes instead of the exact characters would fail here.
  const QString other = letters.left(10) + QChar(11) + QChar(0x100) + QChar(0) + QChar(14) + letters.mid(10);
  t.InsertText(t.StartPosition(), other, nullptr);
  EXPECT_EQ(t.ParagraphCount(), 1);
  // The same portion being first and last proves that none of the four odd characters cut the run.
  EXPECT_EQ(t.FirstParagraph()->FirstPortion(), t.FirstParagraph()->LastPortion());
  EXPECT_EQ(t.GetText(), other);
}

// A loaded value becomes a portion without a second copy of its characters; the portion's later
// changes leave the value alone.
TEST_F(TextorTest, InsertedStringIsSharedByItsPortionUntilEitherChanges)
{
  // repeated() builds the string at run time, so it has storage of its own that a portion can
  // share.
  const QString value = QStringLiteral("a loaded value of some length").repeated(3);
  T.InsertText(T.StartPosition(), value, nullptr);
  auto* portion = static_cast<TTextPortion*>(T.FirstParagraph()->FirstPortion());
  ASSERT_EQ(portion->ClassType(), TTextPortion::StaticClass());
  // Equal data addresses prove sharing. constData() does not detach, so asking for it leaves the
  // sharing as it was.
  EXPECT_EQ(portion->CharsString().constData(), value.constData());
  // Writing into the middle forces the portion onto its own copy; were the shared storage changed
  // in place, value would show the X as well.
  T.InsertText(At(0, 2), u"X", nullptr);
  EXPECT_EQ(T.GetText(), value.left(2) + u'X' + value.mid(2));
  EXPECT_EQ(value, QStringLiteral("a loaded value of some length").repeated(3));
}

// The portion in front is tried first, then the one starting at the position. If neither has the
// right kind and attributes, a new portion is made, splitting a portion when the place lies inside
// it. Equal attributes are not enough: "E{A}|x{A}" stays two portions because an element cannot
// hold characters.
TEST_F(TextorTest, InsertedTextJoinsANeighbourOnlyOfTheSameKindAndAttributes)
{
  auto element = [&](TTextAttributes* AAttributes) {
    T.InsertElement(T.EndPosition(), TTestElement::Make(), AAttributes);
  };
  struct TCase
  {
    const char* Name;
    std::function<void()> Setup;
    int Paragraph, Unit;
    TTextAttributes* Attributes;
    const char* Shape;
  } cases[] = {
      {"front text takes it",
       [&] {
         Append(u"ab", A.Get());
         Append(u"cd", B.Get());
       },
       0, 2, A.Get(), "abx{A}|cd{B}"},
      {"portion at the position takes it",
       [&] {
         Append(u"ab", A.Get());
         Append(u"cd", B.Get());
       },
       0, 2, B.Get(), "ab{A}|xcd{B}"},
      {"other attributes mid-portion split it", [&] { Append(u"ab", A.Get()); }, 0, 1, B.Get(),
       "a{A}|x{B}|b{A}"},
      {"same attributes mid-portion", [&] { Append(u"ab", A.Get()); }, 0, 1, A.Get(), "axb{A}"},
      {"after an element, other attributes",
       [&] {
         element(nullptr);
         Append(u"cd", A.Get());
       },
       0, 1, B.Get(), "E|x{B}|cd{A}"},
      {"after an element, the following text's attributes",
       [&] {
         element(nullptr);
         Append(u"cd", A.Get());
       },
       0, 1, A.Get(), "E|xcd{A}"},
      {"after an element at the paragraph end", [&] { element(A.Get()); }, 0, 1, A.Get(), "E{A}|x{A}"},
      {"tab stops never take characters", [&] { T.InsertTabStops(T.EndPosition(), 2, nullptr); }, 0, 2,
       nullptr, "T2|x"},
  };
  for (TCase& c : cases) {
    // Setup appends to whatever is there, so each case must begin from an empty text, and At()
    // must run after Setup.
    T.Clear();
    c.Setup();
    const TTextRange r = T.InsertText(At(c.Paragraph, c.Unit), u"x", c.Attributes);
    EXPECT_EQ(Shape(), QString::fromUtf8(c.Shape)) << c.Name;
    EXPECT_EQ(T.RangeText(r), QStringLiteral("x")) << c.Name;
    // The index is the same whether x joined the front portion, joined the following one or got
    // its own, so callers need not know which happened.
    EXPECT_EQ(Index(r.StartPos), (TTextIndexPosition{c.Paragraph, c.Unit})) << c.Name;
  }
}

TEST_F(TextorTest, SplittingAParagraph)
{
  TTextAttributesRef paragraphEnd{SharedFont(12)};
  // The attributes are filled in while private and then exchanged for the shared object through
  // GetShared(). The margin must be set before that call.
  TParagraphAttributesRef para{[] {
    auto p = TAttributes::Create<TRichParagraphAttributes>();
    p->SetLeftMargin(4);
    return static_cast<TParagraphAttributes*>(p->GetShared());
  }()};
  Append(u"abcd", A.Get());
  T.FirstParagraph()->SetParagraphAttributes(para.Get());
  T.FirstParagraph()->SetTextAttributes(paragraphEnd.Get());

  TTextRange r = T.SplitParagraph(At(0, 2), B.Get());
  EXPECT_EQ(Shape(), "ab{A} / cd{A}");
  // The returned range covers exactly the new break: from the end of the first paragraph to the
  // start of the next.
  EXPECT_EQ(r, (TTextRange{T.FirstParagraph()->EndPosition(), T.LastParagraph()->StartPosition()}));
  // Portions moved: the old paragraph's end attributes go along.
  EXPECT_EQ(T.LastParagraph()->TextAttributes(), paragraphEnd.Get());
  EXPECT_EQ(T.LastParagraph()->ParagraphAttributes(), para.Get());

  // Splitting at the very end moves no portions, so here the new paragraph takes the attributes
  // passed in, B. The paragraph attributes are still carried over from the paragraph that was
  // split.
  r = T.SplitParagraph(T.EndPosition(), B.Get());
  EXPECT_EQ(Shape(), "ab{A} / cd{A} / ");
  EXPECT_EQ(T.LastParagraph()->TextAttributes(), B.Get());
  EXPECT_EQ(T.LastParagraph()->ParagraphAttributes(), para.Get());
  EXPECT_EQ(r.EndPos, T.EndPosition());
}

TEST_F(TextorTest, DeletingRanges)
{
  // Units are counted before the deletion. In "ab\t\tcd" the range 0:3 to 0:6 covers the second
  // tab, c and d, which shortens the tab portion from two stops to one. A range from 0:3 to 1:0
  // covers nothing but the break, so the paragraphs merge and no character goes.
  struct TCase
  {
    const char16_t* Text;
    int P1, U1, P2, U2;
    const char* Shape;
    TTextIndexPosition Result;
  } cases[] = {
      // Middle of one paragraph to the middle of another: the remaining portions stay separate.
      {u"abc\r\ndef", 0, 1, 1, 2, "a|f", {0, 1}},
      {u"abc\r\nmid\r\ndef", 0, 1, 2, 2, "a|f", {0, 1}},
      {u"abc\r\ndef", 0, 3, 1, 0, "abc|def", {0, 3}},
      {u"abc\r\ndef", 0, 0, 1, 3, "", {0, 0}},
      {u"ab\tcd", 0, 2, 0, 3, "ab|cd", {0, 2}},
      {u"ab\t\tcd", 0, 3, 0, 6, "ab|T1", {0, 3}},
      {u"abc", 0, 1, 0, 1, "abc", {0, 1}},
      {u"abc\r\n", 0, 3, 1, 0, "abc", {0, 3}},
  };
  for (const TCase& c : cases) {
    T.SetText(c.Text);
    const TTextPosition p = T.DeleteRange(Span(c.P1, c.U1, c.P2, c.U2));
    EXPECT_EQ(Shape(), QString::fromUtf8(c.Shape)) << QString::fromUtf16(c.Text).toStdString();
    EXPECT_EQ(Index(p), c.Result) << QString::fromUtf16(c.Text).toStdString();
    // A portion whose units are all deleted must be removed, not left behind with length 0; an
    // empty paragraph has no portions.
    for (TParagraph* par = T.FirstParagraph(); par; par = par->Next())
      for (TPortion* q = par->FirstPortion(); q; q = q->Next())
        EXPECT_GE(q->Length(), 1);
  }
}

TEST_F(TextorTest, DeletingAcrossParagraphsKeepsTheFirstParagraphsAttributes)
{
  Append(u"abc\r\ndef");
  T.FirstParagraph()->SetTextAttributes(A.Get());
  T.LastParagraph()->SetTextAttributes(B.Get());
  T.DeleteRange(Span(0, 2, 1, 1));
  EXPECT_EQ(T.ParagraphCount(), 1);
  EXPECT_EQ(T.FirstParagraph()->TextAttributes(), A.Get());
  EXPECT_EQ(T.GetText(), "abef");
  // The paragraph that held B is gone, and its reference with it, leaving the fixture's own.
  EXPECT_EQ(B->RefCount(), 1);
}

TEST_F(TextorTest, PlainTextOfRanges)
{
  T.InsertText(T.EndPosition(), u"a", nullptr);
  T.InsertElement(T.EndPosition(), TTestElement::Make(), nullptr);
  T.InsertText(T.EndPosition(), u"\t\tb\r\ncd", nullptr);
  EXPECT_EQ(Shape(), "a|E|T2|b / cd");
  // The element takes up unit 1 but adds no characters. The units are a, E, tab, tab, b, so a
  // range from 0:3 starts at the second tab, and one from 0:5 to 1:0 is the break alone.
  EXPECT_EQ(T.GetText(), "a\t\tb\r\ncd");
  EXPECT_EQ(T.RangeText(Span(0, 1, 0, 2)), "");
  EXPECT_EQ(T.RangeText(Span(0, 3, 1, 1)), "\tb\r\nc");
  EXPECT_EQ(T.RangeText(Span(0, 5, 1, 0)), "\r\n");
  EXPECT_EQ(T.RangeText(Span(1, 2, 1, 2)), "");

  // Visits are per portion, with the break after each paragraph but the last; a stop ends the walk.
  QStringList visits;
  int stopAfter = 0;
  auto record = [&](TParagraph*, TTextPosition& APos, bool& AStop, int ACount) {
    visits << (APos.Portion ? QString::number(ACount) : QStringLiteral("end"));
    // The visit is recorded before this comparison, so size is at least 1 and a stopAfter of 0
    // never stops the walk.
    AStop = visits.size() == stopAfter;
  };
  // Portions cut by the range count just their covered units: "cd" gives 1 here because the range
  // ends at 1:1. The walk over the whole text with true gives 2 for it, and then also visits the
  // end of the last paragraph.
  EXPECT_TRUE(T.ForEachInRange(Span(0, 0, 1, 1), false, record));
  EXPECT_EQ(visits.join(u' '), "1 1 2 1 end 1");
  visits.clear();
  EXPECT_TRUE(T.ForEachInRange(T.WholeRange(), true, record));
  EXPECT_EQ(visits.join(u' '), "1 1 2 1 end 2 end");
  visits.clear();
  stopAfter = 2;
  // The result tells whether the walk ran to its end; the visit that sets the stop flag is still
  // counted.
  EXPECT_FALSE(T.ForEachInRange(T.WholeRange(), true, record));
  EXPECT_EQ(visits.join(u' '), "1 1");
  T.Clear();
  EXPECT_EQ(T.GetText(), "");
  EXPECT_TRUE(T.IsEmpty());
}

TEST_F(TextorTest, SteppingVisitsEveryUnitAndBreakOnceAndIndexesRoundTrip)
{
  Append(u"ab\t");
  T.InsertElement(T.EndPosition(), TTestElement::Make(), nullptr);
  Append(u"\r\n\r\nc", A.Get());
  // Units: paragraph 0 has a, b, tab, element; paragraph 1 is empty; paragraph 2 has c.
  std::vector<TTextIndexPosition> seen;
  TTextPosition p = T.StartPosition();
  for (;;) {
    seen.push_back(Index(p));
    TTextPosition back;
    ASSERT_TRUE(T.IndexToPosition(seen.back(), back));
    EXPECT_EQ(back, p);
    const TTextPosition n = T.NextPosition(p);
    // NextPosition returns its argument at the end of the text, and that is what ends the loop.
    // PrevPosition does the same at the start.
    if (n == p) break;
    EXPECT_TRUE(T.IsBefore(p, n));
    EXPECT_FALSE(T.IsBefore(n, p));
    EXPECT_EQ(T.PrevPosition(n), p);
    p = n;
  }
  // Five units plus one end position for each of three paragraphs make eight positions. A break is
  // a single step, from 0:4 to 1:0, and the empty paragraph has the one position 1:0.
  const std::vector<TTextIndexPosition> expected{{0, 0}, {0, 1}, {0, 2}, {0, 3},
                                                 {0, 4}, {1, 0}, {2, 0}, {2, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(T.PrevPosition(T.StartPosition()), T.StartPosition());

  TTextPosition q;
  EXPECT_TRUE(T.IndexToPosition({0, 4}, q));
  EXPECT_EQ(q, T.FirstParagraph()->EndPosition());
  EXPECT_FALSE(T.IndexToPosition({0, 5}, q));
  EXPECT_FALSE(T.IndexToPosition({3, 0}, q));
  EXPECT_FALSE(T.IndexToPosition({-1, 0}, q));
  EXPECT_FALSE(T.IndexToPosition({0, -1}, q));

  TTextRange r;
  EXPECT_TRUE(T.IndexToRange({{0, 1}, {2, 1}}, r));
  EXPECT_EQ(T.RangeToIndex(r), (TTextIndexRange{{0, 1}, {2, 1}}));
  // Paragraph 2 has one unit, so 2:1 is its last valid index and 2:2 is refused. The next call is
  // refused for its order, though both of its ends exist.
  EXPECT_FALSE(T.IndexToRange({{0, 1}, {2, 2}}, r));
  EXPECT_FALSE(T.IndexToRange({{2, 0}, {0, 1}}, r));
  EXPECT_TRUE(T.InRange(At(0, 3), r));
  // The end of a range is not part of it, while its start is: 2:1 is out and 0:1 is in.
  EXPECT_FALSE(T.InRange(At(2, 1), r));
  EXPECT_TRUE(T.InRange(At(0, 1), r));
}

TEST_F(TextorTest, CharactersAroundPositions)
{
  Append(u"ab");
  T.InsertElement(T.EndPosition(), TTestElement::Make(), nullptr);
  Append(u"\r\n");
  int c = 0;
  TTextPosition p;
  // On success c gets the character and p the position on its far side. An element succeeds with c
  // set to -1. Breaks are not crossed: at a paragraph's end CharAfter fails even though another
  // paragraph follows, and CharBefore fails likewise at 1:0.
  ASSERT_TRUE(T.CharAfter(At(0, 1), c, p));
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(Index(p), (TTextIndexPosition{0, 2}));
  ASSERT_TRUE(T.CharAfter(At(0, 2), c, p));
  EXPECT_EQ(c, -1);
  EXPECT_FALSE(T.CharAfter(At(0, 3), c, p));
  ASSERT_TRUE(T.CharBefore(At(0, 3), c, p));
  EXPECT_EQ(c, -1);
  EXPECT_EQ(Index(p), (TTextIndexPosition{0, 2}));
  ASSERT_TRUE(T.CharBefore(At(0, 2), c, p));
  EXPECT_EQ(c, 'b');
  EXPECT_FALSE(T.CharBefore(At(0, 0), c, p));
  EXPECT_FALSE(T.CharBefore(At(1, 0), c, p));
}

TEST_F(TextorTest, ApplyingAttributesSplitsPortionsAtTheRangeEnds)
{
  Append(u"abcdef");
  TTextRange r = T.ApplyAttributes(Span(0, 1, 0, 4), false, B.Get());
  EXPECT_EQ(Shape(), "a|bcd{B}|ef");
  EXPECT_EQ(T.RangeText(r), "bcd");
  // The range handed back points at the starts of "bcd" and "ef", portions that exist after the
  // split, so it can be used for the next edit at once.
  EXPECT_EQ(r.StartPos.Offset, 0);
  EXPECT_EQ(r.EndPos.Offset, 0);

  // Re-applying the same attributes changes nothing and reports no change.
  const int changes = T.ChangedCount;
  T.ApplyAttributes(r, false, B.Get());
  EXPECT_EQ(Shape(), "a|bcd{B}|ef");
  EXPECT_EQ(T.ChangedCount, changes);

  Append(u"\r\ngh");
  // With true the paragraphs' own end attributes are set too, as the two TextAttributes() checks
  // show. Unit 5 is f, so "ef" is split in front of it.
  r = T.ApplyAttributes(Span(0, 5, 1, 2), true, A.Get());
  EXPECT_EQ(Shape(), "a|bcd{B}|e|f{A} / gh{A}");
  EXPECT_EQ(T.FirstParagraph()->TextAttributes(), A.Get());
  EXPECT_EQ(T.LastParagraph()->TextAttributes(), A.Get());
  EXPECT_EQ(T.RangeText(r), "f\r\ngh");

  T.ApplyAttributes(Span(0, 0, 0, 1), false, nullptr);
  EXPECT_EQ(Shape(), "a|bcd{B}|e|f{A} / gh{A}");
}

TEST_F(TextorTest, AttributesForTypedText)
{
  Append(u"ab", A.Get());
  Append(u"cd", B.Get());
  T.SplitParagraph(T.EndPosition(), B.Get());
  EXPECT_EQ(T.AttributesAt(At(0, 1)), A.Get());
  EXPECT_EQ(T.AttributesAt(At(0, 2)), A.Get()); // the portion in front wins at a boundary
  EXPECT_EQ(T.AttributesAt(At(0, 0)), A.Get());
  EXPECT_EQ(T.AttributesAt(At(0, 4)), B.Get());
  EXPECT_EQ(T.AttributesAt(At(1, 0)), B.Get()); // empty paragraph: its end attributes
}

TEST_F(TextorTest, ClearKeepsOneEmptyParagraphWithItsAttributes)
{
  Append(u"ab\r\ncd\r\nef", A.Get());
  T.FirstParagraph()->SetTextAttributes(B.Get());
  T.Clear();
  EXPECT_EQ(T.ParagraphCount(), 1);
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_EQ(T.FirstParagraph()->TextAttributes(), B.Get());
  // Three paragraphs of text were using A; a count above 1 would mean that a removed portion or
  // paragraph had kept its reference.
  EXPECT_EQ(A->RefCount(), 1); // only the fixture's reference is left
}

TEST_F(TextorTest, RunsAndRenormalizing)
{
  T.FMultiLine = false;
  T.FTabStops = false;
  T.SetText(u"a\tb\r\nc");
  // With both switches off the tab and the break are ordinary characters in one paragraph: a, tab,
  // b, E, CR, LF, c are units 0 to 6.
  T.InsertElement(At(0, 3), TTestElement::Make(), nullptr);
  EXPECT_EQ(Shape(), "a\tb|E|\r\nc");
  // The second argument picks the direction, forward for true. A run stops at an element met on
  // the way, but one directly beside the starting position is passed over: from 0:3 the text after
  // E is found.
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 1), true, true)), "\tb");
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 3), true, true)), "\r\nc");
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 4), false, true)), "a\tb");
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 5), false, true)), "\r");

  T.FMultiLine = true;
  T.FTabStops = true;
  // Setting the switches leaves the existing text as it is; this call cuts it up again under the
  // new rules. The element keeps its place, and doing it again with the switches off gives back
  // the first shape.
  T.Renormalize();
  EXPECT_EQ(Shape(), "a|T1|b|E / c");
  // The last argument decides whether a run may cross a paragraph break: from the end of paragraph
  // 0 it finds nothing with false and "\r\nc" with true.
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 4), true, false)), "");
  EXPECT_EQ(T.RangeText(T.RunRange(At(0, 4), true, true)), "\r\nc");
  EXPECT_EQ(T.RangeText(T.RunRange(At(1, 1), false, false)), "c");
  EXPECT_EQ(T.RangeText(T.RunRange(At(1, 1), false, true)), "\r\nc");

  T.FMultiLine = false;
  T.FTabStops = false;
  T.Renormalize();
  EXPECT_EQ(Shape(), "a\tb|E|\r\nc");
}

TEST_F(TextorTest, EveryPrimitiveNotifiesOnceAndLayoutWaitsForTheLock)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TTestTextor&)> Edit;
  } cases[] = {
      {"insert", [](TTestTextor& t) { t.InsertText(t.EndPosition(), u"x\ty\r\nz\r\n", nullptr); }},
      {"delete", [](TTestTextor& t) { t.DeleteRange(t.WholeRange()); }},
      {"split", [](TTestTextor& t) { t.SplitParagraph(t.StartPosition(), nullptr); }},
      {"set text", [](TTestTextor& t) { t.SetText(u"a\r\nb"); }},
      {"clear", [](TTestTextor& t) { t.Clear(); }},
      {"renormalize", [](TTestTextor& t) { t.Renormalize(); }},
  };
  for (const TCase& c : cases) {
    TTestTextor t;
    t.SetText(u"ab\r\ncd\tef\r\ngh");
    // SetText notifies as well, so the counters are cleared to measure the edit alone. The
    // insertion makes several portions and paragraphs and must still count as one change.
    t.ChangedCount = t.LayoutCount = 0;
    c.Edit(t);
    EXPECT_EQ(t.ChangedCount, 1) << c.Name;
    EXPECT_EQ(t.LayoutCount, 1) << c.Name;
    EXPECT_EQ(t.UpdateCount(), 0);
    EXPECT_EQ(t.LayoutLock(), 0);
  }

  // Built with its layout locked: edits mark layout as pending, and the one UnlockLayout() below
  // runs it once for all of them.
  TTestTextor locked(true);
  locked.SetText(u"abc");
  locked.BeginUpdate();
  locked.InsertText(locked.EndPosition(), u"d", nullptr);
  locked.InsertText(locked.EndPosition(), u"e", nullptr);
  EXPECT_EQ(locked.ChangedCount, 1); // from SetText; the open update holds the rest back
  locked.EndUpdate();
  EXPECT_EQ(locked.ChangedCount, 2);
  EXPECT_EQ(locked.LayoutCount, 0);
  EXPECT_TRUE(locked.LayoutPending());
  locked.UnlockLayout();
  EXPECT_EQ(locked.LayoutCount, 1);
  EXPECT_FALSE(locked.LayoutPending());
}

TEST_F(TextorTest, AnElementPortionOwnsItsElement)
{
  bool freed = false, detached = false;
  std::unique_ptr<TTestElement> owner(TTestElement::Make());
  auto* e = TTestElement::Make(30, 20, 4);
  // The element starts out under another parent, so the last check can show that freeing it also
  // unlinks it there and leaves owner no dangling child.
  e->SetParent(owner.get());
  e->Freed = &freed;
  e->Detached = &detached;
  T.FMargins = QMargins(1, 2, 3, 4);
  const TTextRange r = T.InsertElement(T.EndPosition(), e, nullptr);
  auto* portion = dynamic_cast<TElementPortion*>(r.StartPos.Portion);
  ASSERT_NE(portion, nullptr);
  EXPECT_EQ(portion->Element(), e);
  EXPECT_EQ(e->Portion(), portion);
  EXPECT_EQ(portion->Length(), 1);
  EXPECT_EQ(portion->CharAt(0), -1);

  int x = 10;
  // Width 30 plus left margin 1 and right margin 3 is 34, and x moves on from 10 to 44. Top margin
  // 2 adds to the ascent, giving 18, and bottom margin 4 to the descent, giving 8.
  EXPECT_EQ(portion->Measure(x, 0, 1), 34);
  EXPECT_EQ(x, 44);
  int ascent = 0, descent = 0;
  portion->GetAscentDescent(ascent, descent);
  EXPECT_EQ(ascent, 20 - 4 + 2);
  EXPECT_EQ(descent, 4 + 4);
  portion->Offset(5, -2);
  EXPECT_EQ(e->Left, 5);
  EXPECT_EQ(e->Top, -2);

  // Embedding the same element twice is refused.
  EXPECT_THROW(T.InsertElement(T.EndPosition(), e, nullptr), ETextError);
  T.DeleteRange(r);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(detached);
  EXPECT_EQ(owner->FirstSub, nullptr);
}

TEST_F(TextorTest, HitTestingInsidePortions)
{
  Append(u"abc", A.Get());
  auto* text = T.FirstParagraph()->FirstPortion();
  const TTextAttributes* a = A.Get();
  const int wa = a->TextWidth(u"a"), wab = a->TextWidth(u"ab"), wabc = a->TextWidth(u"abc");
  // The middle of b: with rounding, a point past it gives the place after b (2), and without
  // rounding b itself (1).
  const int mid = wa + (wab - wa) / 2;
  struct TCase
  {
    int X;
    bool Round;
    int Expected;
  } cases[] = {{0, true, 0},        {wa + 1, true, 1}, {mid + 1, true, 2}, {mid + 1, false, 1},
               {wab - 1, false, 1}, {wab, false, 2},   {-5, false, 0}};
  for (const TCase& c : cases) {
    int x = 0;
    EXPECT_EQ(text->HitTest(x, c.X, nullptr, nullptr, c.Round, 3, 0), c.Expected) << c.X;
    EXPECT_EQ(x, 0);
  }
  int x = 0;
  // A point at or beyond the right edge is a miss: the result is -1 and x moves on by the
  // portion's width, to where a following portion would begin. A hit leaves x alone.
  EXPECT_EQ(text->HitTest(x, wabc, nullptr, nullptr, true, 3, 0), -1);
  EXPECT_EQ(x, wabc);

  // A 200-pixel element dragged over from its left is taken in only past x + 160.
  auto* e = T.InsertElement(T.EndPosition(), TTestElement::Make(200, 10, 2), nullptr).StartPos.Portion;
  const QPoint down(0, 0), right(150, 0), left(-150, 0);
  x = 0;
  EXPECT_EQ(e->HitTest(x, 150, &down, &right, true, 1, 0), 0);
  EXPECT_EQ(e->HitTest(x, 161, &down, &right, true, 1, 0), 1);
  // With no drag, 101 is past the middle and takes the element in. When dragging leftwards, 41 is
  // already enough.
  EXPECT_EQ(e->HitTest(x, 101, nullptr, nullptr, true, 1, 0), 1);
  EXPECT_EQ(e->HitTest(x, 41, &down, &left, true, 1, 0), 1);
  EXPECT_EQ(e->HitTest(x, 199, nullptr, nullptr, false, 1, 0), 0);
  EXPECT_EQ(e->HitTest(x, 200, nullptr, nullptr, false, 1, 0), -1);
  EXPECT_EQ(x, 200);

  // Tab stops advance to the next stop; one standing on a stop moves a whole width.
  auto* tabs = T.InsertTabStops(T.EndPosition(), 2, A.Get()).StartPos.Portion;
  const int w = a->TabWidth();
  x = 5;
  tabs->Measure(x, 0, 2);
  // From 5 the first stop goes to w and the second to 2w, so the first is narrower than a full
  // tab.
  EXPECT_EQ(x, 2 * w);
  x = w;
  tabs->Measure(x, 0, 1);
  EXPECT_EQ(x, 2 * w);
  x = 0;
  EXPECT_EQ(tabs->HitTest(x, w + w / 2 + 1, nullptr, nullptr, true, 2, 0), 2);
  EXPECT_EQ(tabs->HitTest(x, w + 1, nullptr, nullptr, true, 2, 0), 1);
}

TEST_F(TextorTest, BreaksAndWords)
{
  // -1 stands for something that is not a character, such as an element, and it breaks on both
  // sides. A space belongs to the word before it: no break comes in front of it, one comes after.
  // The last case is the two halves of a surrogate pair, which must stay together.
  struct TCase
  {
    int Prev, Next;
    bool Break, Word;
  } cases[] = {{'a', 'b', false, true},  {'a', ' ', false, true}, {' ', 'b', true, false},
               {'\t', 'b', true, false}, {'a', -1, true, false},  {-1, 'a', true, false},
               {'a', '.', false, false}, {'1', '_', false, true}, {0xD83D, 0xDE00, false, true}};
  for (const TCase& c : cases) {
    EXPECT_EQ(T.IsBreakBetween(c.Prev, c.Next), c.Break) << c.Prev << " " << c.Next;
    EXPECT_EQ(T.SameWord(c.Prev, c.Next), c.Word) << c.Prev << " " << c.Next;
  }
}

TEST_F(TextorTest, LoneSurrogatesAreKeptAndMeasuredAsReplacementCharacters)
{
  const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
  Append(lone, A.Get());
  EXPECT_EQ(T.GetText(), lone);
  int x = 0;
  T.FirstParagraph()->FirstPortion()->Measure(x, 0, 4);
  EXPECT_EQ(x, A->TextWidth(u"a\uFFFDb\uFFFD"));
  // Half of a pair on its own is unpaired too.
  const QString pair = QString::fromUtf16(u"\U0001F600");
  EXPECT_EQ(A->TextWidth(QStringView(pair).first(1)), A->TextWidth(u"\uFFFD"));
}

TEST_F(TextorTest, BadPositionsAndCountsRaiseBeforeAnythingChanges)
{
  Append(u"abc\r\ndef");
  TTestTextor other;
  auto* first = T.FirstParagraph()->FirstPortion();
  auto privateAttributes = TAttributes::Create<TRichTextAttributes>();
  auto* stranger = TTestElement::Make();
  T.InsertElement(T.EndPosition(), stranger, nullptr);
  // The portion "abc" has 3 units, so offset 4 is refused while 3 is still accepted as its end.
  // The element is already embedded, and the private attributes never went through GetShared().
  struct TCase
  {
    const char* Name;
    std::function<void()> Call;
  } cases[] = {
      {"position of another text", [&] { T.InsertText(other.StartPosition(), u"x", nullptr); }},
      {"offset past the portion",
       [&] {
         T.InsertText({T.FirstParagraph(), first, 4}, u"x", nullptr);
       }},
      {"negative offset",
       [&] {
         T.NextPosition({T.FirstParagraph(), first, -1});
       }},
      {"paragraph end with an offset",
       [&] {
         T.InsertText({T.FirstParagraph(), nullptr, 1}, u"x", nullptr);
       }},
      {"portion of another paragraph",
       [&] {
         T.IsBefore({T.LastParagraph(), first, 0}, T.StartPosition());
       }},
      {"null paragraph", [&] { T.PositionToIndex({}); }},
      {"reversed range", [&] { T.DeleteRange(Span(1, 1, 0, 2)); }},
      {"reversed range in one portion", [&] { T.RangeText(Span(0, 2, 0, 1)); }},
      {"private attributes", [&] { T.InsertText(T.EndPosition(), u"x", privateAttributes.get()); }},
      {"null element", [&] { T.InsertElement(T.EndPosition(), nullptr, nullptr); }},
      {"embedded element", [&] { T.InsertElement(T.StartPosition(), stranger, nullptr); }},
      {"unit past a portion", [&] { first->CharAt(3); }},
      {"update not begun", [&] { T.EndUpdate(); }},
      {"layout not locked", [&] { T.UnlockLayout(); }},
      {"not a portion class",
       [&] {
         T.InsertContent(T.EndPosition(), TParagraph::StaticClass(), TPortionContent::OfChars(u"x"), nullptr);
       }},
  };
  const QString before = Describe(T);
  for (const TCase& c : cases) {
    EXPECT_THROW(c.Call(), ETextError) << c.Name;
    EXPECT_EQ(Describe(T), before) << c.Name;
    // An exception must not leave an update or a layout lock open, or later edits would never
    // notify or lay out.
    EXPECT_EQ(T.UpdateCount(), 0) << c.Name;
    EXPECT_EQ(T.LayoutLock(), 0) << c.Name;
  }
  // Empty insertions are no edits at all.
  const TTextPosition end = T.EndPosition();
  EXPECT_EQ(T.InsertText(end, u"", nullptr), (TTextRange{end, end}));
  EXPECT_EQ(T.InsertTabStops(end, 0, nullptr), (TTextRange{end, end}));
  EXPECT_EQ(Describe(T), before);
  // An unnormalized position at a portion's end is taken as the place after it.
  EXPECT_EQ(T.CheckPosition({T.FirstParagraph(), first, 3}), T.FirstParagraph()->EndPosition());
}

// The runs of an inserted string share its storage: each edits on its own copy, and the string
// and the other runs keep their characters, however the references end.
TEST_F(TextorTest, RunsCutFromOneStringEditApartFromItAndEachOther)
{
  T.FMultiLine = true;
  T.FTabStops = true;
  // Made at run time: a literal has no storage to share.
  auto value = std::make_unique<QString>(QString::fromLatin1("abc\tdef\r\nghi"));
  T.InsertText(T.EndPosition(), *value, nullptr);
  EXPECT_EQ(Shape(), "abc|T1|def / ghi");
  auto* first = static_cast<TTextPortion*>(T.FirstParagraph()->FirstPortion());
  auto* second = static_cast<TTextPortion*>(T.FirstParagraph()->LastPortion());
  EXPECT_EQ(first->CharsString().constData(), value->constData()); // shared, not copied
  // "def" starts 4 characters into the string, after "abc" and the tab, so its run points into the
  // middle of the same storage.
  EXPECT_EQ(second->CharsString().constData(), value->constData() + 4);
  T.InsertChars(At(0, 3), u"X", nullptr);
  EXPECT_EQ(*value, QStringLiteral("abc\tdef\r\nghi"));
  // The string ends while "def" and "ghi" have not been edited yet, so their runs must keep the
  // shared storage alive by themselves.
  value.reset();
  T.InsertChars(At(0, 1), u"Y", nullptr);
  // After X and Y the first portion is "aYbcX", units 0 to 4, and the tab is unit 5, so this range
  // removes the d.
  T.DeleteRange(Span(0, 6, 0, 7));
  T.InsertChars(At(1, 3), u"Z", nullptr);
  EXPECT_EQ(Shape(), "aYbcX|T1|ef / ghiZ");
  EXPECT_EQ(T.GetText(), QStringLiteral("aYbcX\tef\r\nghiZ"));
}
