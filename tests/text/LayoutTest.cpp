/*
 * Checks where the layout puts rows, elements, tabs and carets, and how much work it does for
 * that. The tests fill a textor, set its Width and call Start; after that, edits lay out again at
 * once unless they stand between BeginUpdate and EndUpdate. Rows are compared as a string, with a
 * bar at a wrap, " / " between paragraphs and E for an element. Expected positions are mostly
 * derived from widths measured in the same font, not from fixed pixels. Two further tests hold the
 * fast measuring and drawing of plain runs against the results of shaping.
 */
#include "LayoutTestSupport.h"
#include "render/DeviceContextManager.h"
#include "render/SheetCanvas.h"
#include "text/Graphemes.h"
#include "text/TextMeasure.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <vector>

using namespace Keyquill;
using namespace KqTest;

namespace {

// Letters without a space or any other break.
QString Wordless(int ALength)
{
  QString text(ALength, Qt::Uninitialized);
  // Runs through a to z again and again, so unit 26 is "a" once more. Each unit is written, as the
  // string starts uninitialized.
  for (int i = 0; i < ALength; ++i)
    text[i] = QChar(u'a' + i % 26);
  return text;
}

// The members are public because case lambdas take the fixture as a LayoutTest reference, and a
// derived test class cannot reach protected members through a reference to its base.
class LayoutTest : public testing::Test
{
public:
  TLayoutTextor T;

  // Works before Start too, so a test can derive its Width from the text it is about to lay out.
  int W(QStringView AText) const { return T.TextWidth(AText); }
  TTextPosition At(int AParagraph, int AUnit) const
  {
    TTextPosition p;
    EXPECT_TRUE(T.IndexToPosition({AParagraph, AUnit}, p)) << AParagraph << ":" << AUnit;
    return p;
  }
  void Append(QStringView AText) { T.InsertText(T.EndPosition(), AText, nullptr); }
  // The pointer is returned so that a test can read Left and Top after the layout has placed the
  // element.
  TTestElement* AppendElement(int AWidth, int AHeight, int ABaseline)
  {
    TTestElement* e = TTestElement::Make(AWidth, AHeight, ABaseline);
    T.InsertElement(T.EndPosition(), e, nullptr);
    return e;
  }
  // Every row of the text, in order, with its geometry.
  std::vector<std::tuple<int, int, int, QString>> Geometry() const
  {
    // Tuples compare member by member, so comparing two of these vectors checks the number and
    // order of rows along with their geometry.
    std::vector<std::tuple<int, int, int, QString>> rows;
    for (TRow* r = T.FirstRow(); r; r = r->Next())
      rows.emplace_back(r->Bottom, r->Descent, r->Width, RowText(T, r));
    return rows;
  }
};

} // namespace

TEST_F(LayoutTest, RowsWrapAtTheLastAllowedBreakElseInsideTheWord)
{
  struct TCase
  {
    const char16_t* Text;
    // A function, because the width depends on the font. One pixel less than "aaa bbb" needs must
    // move "bbb" down, while "abcdefghij" at the width of "abcde" has no break to use and is cut
    // after five letters.
    std::function<int(const LayoutTest&)> Width;
    // The space stays at the end of the upper row, as in "aaa |bbb". At width 1 a row still takes
    // one letter, and width 0 means no wrapping.
    const char* Rows;
  } cases[] = {
      {u"aaa bbb", [](const LayoutTest& A) { return A.W(u"aaa bbb"); }, "aaa bbb"},
      {u"aaa bbb", [](const LayoutTest& A) { return A.W(u"aaa bbb") - 1; }, "aaa |bbb"},
      {u"aaa bbb ccc", [](const LayoutTest& A) { return A.W(u"aaa bbb c"); }, "aaa bbb |ccc"},
      {u"abcdefghij", [](const LayoutTest& A) { return A.W(u"abcde"); }, "abcde|fghij"},
      {u"abc", [](const LayoutTest&) { return 1; }, "a|b|c"},
      {u"aaa bbb ccc", [](const LayoutTest&) { return 0; }, "aaa bbb ccc"},
      {u"", [](const LayoutTest&) { return 50; }, ""},
      {u"one\r\n\r\ntwo three", [](const LayoutTest& A) { return A.W(u"two th"); }, "one /  / two |three"},
  };
  for (const TCase& c : cases) {
    // Each case gets its own textor, since text and width are set before Start; the fixture's one
    // serves only to measure.
    TLayoutTextor t;
    t.InsertText(t.StartPosition(), QStringView(c.Text), nullptr);
    t.Width = c.Width(*this);
    t.Start();
    EXPECT_EQ(Rows(t), QString::fromUtf8(c.Rows))
        << QString::fromUtf16(c.Text).toStdString() << " at " << t.Width;
    for (TParagraph* p = t.FirstParagraph(); p; p = p->Next()) {
      EXPECT_TRUE(p->RowsValid && p->TopValid);
      // Without a width there is nothing to wrap, and a paragraph uses the row class that stands
      // for all of it.
      if (t.Width <= 0) {
        EXPECT_TRUE(dynamic_cast<TWholeParagraphRow*>(p->FirstRow()));
      }
    }
  }
}

TEST_F(LayoutTest, RowsKeepTheirSpaceAndStackWithoutGaps)
{
  Append(u"aaa bbb\r\n\r\nccc");
  T.Width = W(u"aaa bbb") - 1;
  T.Start();
  ASSERT_EQ(Rows(T), "aaa |bbb /  / ccc");
  const int line = T.Font->LineHeight();
  int top = 0;
  // The first width includes the space before the wrap. The empty paragraph has width 0 but, as
  // checked below, still a full line of height.
  const int widths[] = {W(u"aaa "), W(u"bbb"), 0, W(u"ccc")};
  int i = 0;
  for (TRow* r = T.FirstRow(); r; r = r->Next(), ++i) {
    // Each row must begin where the one above ended, which rules out gaps and overlaps.
    EXPECT_EQ(r->Top(), top);
    EXPECT_EQ(r->Height(), line) << "an empty paragraph is one line high too";
    EXPECT_EQ(r->Width, widths[i]) << i;
    EXPECT_EQ(r->Descent, T.Font->Descent());
    top = r->Bottom;
  }
  EXPECT_EQ(T.ContentHeight(), 4 * line);
  // The widest row decides, with its trailing space counted.
  EXPECT_EQ(T.ContentWidth(), W(u"aaa "));
  // The row classes know only the boundaries inside the paragraph.
  TParagraph* p = T.FirstParagraph();
  EXPECT_TRUE(dynamic_cast<TWrappedParagraphFirstRow*>(p->FirstRow()));
  EXPECT_TRUE(dynamic_cast<TWrappedParagraphLastRow*>(p->LastRow()));
  // The two rows share one boundary, and the outer ends are those of the paragraph.
  EXPECT_EQ(p->FirstRow()->EndPosition(), p->LastRow()->StartPosition());
  EXPECT_EQ(p->LastRow()->EndPosition(), p->EndPosition());
}

TEST_F(LayoutTest, TabStopsAdvanceToTheNextStopAndWrapBetweenStops)
{
  const int tab = T.Font->TabWidth();
  // If "a" reached the first stop, the tab behind it would go to the second and the expected
  // values would be wrong.
  ASSERT_GT(tab, W(u"a"));
  Append(u"a\tb\r\n\t\tc\r\naaaaaaaaaaaa\tb\r\na\t\t\tb");
  T.Start();
  auto xOf = [&](int AParagraph, int AUnit) {
    const TTextPosition pos = At(AParagraph, AUnit);
    // Asking for the next row at a wrap point measures such a position from the left edge of the
    // lower row.
    return T.XOfPosition(T.RowOfPosition(pos, true), pos);
  };
  EXPECT_EQ(xOf(0, 2), tab);
  EXPECT_EQ(xOf(1, 2), 2 * tab);
  const int wide = W(u"aaaaaaaaaaaa");
  // The next stop is strictly behind the text. With stops every 40 pixels, text 90 wide gives 90 /
  // 40 + 1 = 3, so 120; text ending exactly on 80 would go to 120 as well.
  EXPECT_EQ(xOf(2, 13), (wide / tab + 1) * tab);
  // SetWidth lays out again, unlike setting Width before Start. Two stops and one pixel leave room
  // for "a" and two tabs, while the third tab would end at the third stop and so moves down.
  T.SetWidth(2 * tab + 1);
  EXPECT_EQ(Rows(T).section(" / ", 3, 3), "a\t\t|\tb");
  EXPECT_EQ(xOf(3, 4), tab) << "stops count from the row's left edge";
}

TEST_F(LayoutTest, ElementsSitOnTheBaselineAndNeverSplit)
{
  T.Margins = QMargins(1, 1, 1, 1);
  T.Offset = QPoint(3, 4);
  Append(u"ab");
  TTestElement* e = AppendElement(20, 30, 5);
  Append(u"cd");
  T.Start();
  const int ascent = T.Font->Ascent(), descent = T.Font->Descent();
  TRow* row = T.FirstRow();
  ASSERT_EQ(Rows(T), "abEcd");
  // Above the baseline the element needs 30 - 5 = 25 pixels plus 1 of margin, below it 5 plus 1.
  // The row takes the larger of text and element on each side separately.
  EXPECT_EQ(row->Height(), qMax(ascent, 30 - 5 + 1) + qMax(descent, 5 + 1));
  EXPECT_EQ(row->Descent, qMax(descent, 6));
  // The left margin of 1 and the offset of 3 both count, whereas the row's own coordinates leave
  // the offset out.
  EXPECT_EQ(e->Left, W(u"ab") + 1 + 3);
  EXPECT_EQ(e->Top + e->Height - e->Baseline, row->BaselineY() + 4) << "the element's baseline is the row's";
  // The element takes 20 pixels and a margin on either side, 22 in all.
  EXPECT_EQ(row->Width, W(u"ab") + 22 + W(u"cd"));
  // Too narrow for "ab" and the element: the element starts the next row whole, and the text
  // after it wraps behind it.
  T.SetWidth(W(u"ab") + 10);
  ASSERT_EQ(Rows(T), "ab|E|cd");
  TRow* second = T.FirstRow()->Next();
  EXPECT_EQ(T.FirstRow()->Height(), ascent + descent) << "the element does not raise the row it left";
  EXPECT_EQ(e->Left, 1 + 3);
  EXPECT_EQ(e->Top + e->Height - e->Baseline, second->BaselineY() + 4);
  EXPECT_EQ(second->Width, 22);
  // Narrower than the element itself: it still takes a row of its own.
  T.SetWidth(5);
  // Letters and element alike get a row each: a row holds at least one item even where that item
  // is too wide.
  EXPECT_EQ(Rows(T), "a|b|E|c|d");
}

TEST_F(LayoutTest, TextAfterASpaceInAnotherPortionWrapsThereNotInsideTheWord)
{
  const int tab = T.Font->TabWidth();
  Append(u"ab\tlongwordlongword");
  // Leaves room for the tab and five letters of the word, so a search that looked only at the
  // word's own portion would find a place to cut it.
  T.Width = tab + W(u"longw");
  T.Start();
  // The break after the tab is taken, not one inside the word that follows it.
  EXPECT_EQ(Rows(T).section(u'|', 0, 0), "ab\t");
}

TEST_F(LayoutTest, HitTestsAndCaretRectanglesRoundTrip)
{
  T.Margins = QMargins(1, 0, 1, 0);
  Append(u"The quick brown fox\tjumps over ");
  AppendElement(30, 12, 2);
  Append(u" the lazy dog\r\n\r\nsecond paragraph with wörds");
  T.Width = 90;
  T.Start();
  ASSERT_GT(T.LastRow()->Bottom, 5 * T.Font->LineHeight());
  int checked = 0;
  // The loop has no condition of its own: it leaves at the bottom, after the end position has been
  // checked too.
  for (TTextPosition pos = T.StartPosition();; pos = T.NextPosition(pos)) {
    TRow* row = T.RowOfPosition(pos, true);
    ASSERT_TRUE(row);
    const QRect caret = T.CaretRect(row, pos, 1);
    EXPECT_EQ(caret.top(), row->Top());
    // QRect counts its bottom as the last row of pixels inside, hence the added 1.
    EXPECT_EQ(caret.bottom() + 1, row->Bottom);
    TTextPosition hit;
    TRow* hitRow = nullptr;
    // Aims at the caret's left edge, halfway down. At a wrap point that is the left edge of the
    // lower row, which matches the row asked for above.
    T.PositionAtPoint(QPoint(caret.left(), caret.center().y()), true, nullptr, nullptr, hit, &hitRow);
    EXPECT_EQ(T.PositionToIndex(hit), T.PositionToIndex(pos))
        << T.PositionToIndex(pos).ParagraphIndex << ":" << T.PositionToIndex(pos).CharIndex;
    EXPECT_EQ(hitRow, row);
    ++checked;
    if (pos == T.EndPosition()) break;
  }
  // Makes sure the loop walked through the text and did not stop early.
  EXPECT_GT(checked, 60);
  // Halves of a character, with and without rounding.
  const int b = W(u"T"), h = W(u"h");
  TTextPosition pos;
  // The "h" lies between b and b + h. With rounding, a point left of its middle gives unit 1 and
  // one right of it unit 2; without rounding both stay at unit 1.
  T.PositionAtPoint(QPoint(b + h / 2 - 1, 2), true, nullptr, nullptr, pos);
  EXPECT_EQ(T.PositionToIndex(pos).CharIndex, 1);
  T.PositionAtPoint(QPoint(b + h / 2 + 1, 2), true, nullptr, nullptr, pos);
  EXPECT_EQ(T.PositionToIndex(pos).CharIndex, 2);
  T.PositionAtPoint(QPoint(b + h / 2 + 1, 2), false, nullptr, nullptr, pos);
  EXPECT_EQ(T.PositionToIndex(pos).CharIndex, 1);
  // Far outside: clamped to the ends, or nothing.
  TRow* row = nullptr;
  // A miss is reported as false, yet with clamping the position is still set to the nearest end.
  EXPECT_FALSE(T.PositionAtPoint(QPoint(-500, -500), true, nullptr, nullptr, pos, &row));
  EXPECT_EQ(pos, T.StartPosition());
  T.PositionAtPoint(QPoint(100000, 100000), true, nullptr, nullptr, pos, &row);
  EXPECT_EQ(pos, T.EndPosition());
  // With the last argument false there is no clamping, so neither a hit nor a row comes back.
  EXPECT_FALSE(T.PositionAtPoint(QPoint(5, 100000), true, nullptr, nullptr, pos, &row, false));
  EXPECT_EQ(row, nullptr);
  EXPECT_EQ(T.RowAtY(-1, false), nullptr);
  // The content height is one pixel past the last row, so only clamping leads to that row.
  EXPECT_EQ(T.RowAtY(T.ContentHeight(), true), T.LastRow());
}

TEST_F(LayoutTest, RowOfPositionGivesTheNextRowAtAWrapPointOnlyWhenAsked)
{
  Append(u"aaa bbb ccc");
  T.Width = W(u"aaa b");
  T.Start();
  ASSERT_EQ(Rows(T), "aaa |bbb |ccc");
  TRow* first = T.FirstRow();
  // This position belongs to two rows, as the end of the first and the start of the second; the
  // flag picks one.
  const TTextPosition wrap = first->EndPosition();
  EXPECT_EQ(T.RowOfPosition(wrap, false), first);
  EXPECT_EQ(T.RowOfPosition(wrap, true), first->NextRow());
  EXPECT_EQ(T.RowOfPosition(T.EndPosition(), true), T.LastRow());
  // A hint in the same paragraph after the position is not trusted.
  EXPECT_EQ(T.RowOfPosition(At(0, 1), false, T.LastRow()), first);
  // Asked about the upper row, the wrap point lies at that row's right edge and not at x 0 of the
  // next.
  EXPECT_EQ(T.XOfPosition(first, wrap), first->Width);
}

TEST_F(LayoutTest, DraggingOverAWideElementTakesItInOnlyNearItsFarEdge)
{
  AppendElement(200, 10, 2);
  T.Start();
  const QPoint down(0, 5);
  TTextPosition pos;
  // The start and current points of the drag are passed only when there is a drag; without them
  // the plain rounding at the middle applies.
  auto unitAt = [&](int AX, const QPoint* ADown) {
    const QPoint point(AX, 5);
    T.PositionAtPoint(point, true, ADown, ADown ? &point : nullptr, pos);
    return T.PositionToIndex(pos).CharIndex;
  };
  // The middle is at 100, so a click at 101 lands behind the element. A drag from x 0 must get
  // past 160, which leaves 40 of the 200 pixels, before the element counts as taken in.
  EXPECT_EQ(unitAt(101, nullptr), 1);
  EXPECT_EQ(unitAt(101, &down), 0);
  EXPECT_EQ(unitAt(160, &down), 0);
  EXPECT_EQ(unitAt(161, &down), 1);
}

TEST_F(LayoutTest, AnEditWrapsOnlyItsParagraphAndShiftsTheOthers)
{
  for (int i = 0; i < 200; ++i)
    Append(QStringLiteral("%1Paragraph %2 with a few words").arg(i ? "\r\n" : "").arg(i));
  // Stands in the last paragraph, so its Top shows whether edits further up also move the elements
  // below them.
  TTestElement* below = AppendElement(10, 40, 3);
  T.Width = 150;
  T.Start();
  // Filling the text before Start caused no layouts of its own: each of the 200 paragraphs is
  // wrapped once.
  EXPECT_EQ(T.LayoutStats.Wraps, 200);
  // Takes the geometry left by the edit, discards the whole layout and compares it with a fresh
  // one. The element's Top is checked too, because Geometry holds only rows.
  auto sameAsFullLayout = [&] {
    const auto incremental = Geometry();
    const int elementTop = below->Top;
    T.InvalidateAllLayout();
    EXPECT_EQ(Geometry(), incremental);
    EXPECT_EQ(below->Top, elementTop);
  };
  struct TEdit
  {
    const char* Name;
    // The edits build on each other. After the paragraph break at 20 there is one paragraph more,
    // so later indexes name a different paragraph than at the start.
    std::function<void()> Do;
    // A break wraps both halves, so 2; a join wraps the merged paragraph, so 1; removing one wraps
    // nothing, as the others only move.
    int Wraps;
    // Paragraphs looked at, when the edit keeps the height (-1: not counted).
    int Visits = -1;
  } edits[] = {
      {"typing at the end of the text", [&] { T.InsertText(T.EndPosition(), u"x", nullptr); }, 1, 1},
      {"typing in the middle", [&] { T.InsertText(At(100, 9), u"x", nullptr); }, 1, 1},
      {"a paragraph grows", [&] { T.InsertText(At(100, 9), u" more words that wrap again", nullptr); }, 1},
      {"a tall element", [&] { T.InsertElement(At(50, 3), TTestElement::Make(8, 60, 4), nullptr); }, 1},
      {"a paragraph break", [&] { T.InsertText(At(20, 4), u"\r\n", nullptr); }, 2},
      {"two paragraphs joined",
       [&] {
         T.DeleteRange({At(30, 9), At(31, 3)});
       },
       1},
      {"a paragraph removed", [&] { delete T.FirstParagraph()->Next()->Next(); }, 0},
      {"a paragraph added", [&] { T.AddParagraph(T.FirstParagraph()->Next()); }, 1},
  };
  for (const TEdit& edit : edits) {
    // Reset for each edit, because the comparison with a full layout wraps the whole text and
    // would spoil the counts.
    T.LayoutStats = {};
    edit.Do();
    EXPECT_EQ(T.LayoutStats.Wraps, edit.Wraps) << edit.Name;
    if (edit.Visits >= 0) {
      // With the height unchanged nothing below has to move, so one visit is enough even with 200
      // paragraphs.
      EXPECT_EQ(T.LayoutStats.Visits, edit.Visits) << edit.Name;
    }
    sameAsFullLayout();
  }
  // Inside an update nothing is laid out until its end.
  T.LayoutStats = {};
  T.BeginUpdate();
  T.InsertText(At(5, 0), u"y", nullptr);
  T.InsertText(At(6, 0), u"y", nullptr);
  EXPECT_EQ(T.LayoutStats.Wraps, 0);
  T.EndUpdate();
  // One wrap for each of the two changed paragraphs, done when the update ends.
  EXPECT_EQ(T.LayoutStats.Wraps, 2);
  sameAsFullLayout();
}

TEST_F(LayoutTest, WrappingAWordlessParagraphMeasuresEachUnitAFewTimes)
{
  // A search from the start of the remaining text for every row would measure about n * rows / 2
  // units here (some 300 n); the layout measures only around each row's end.
  const int n = 50000;
  Append(Wordless(n));
  T.Width = 300;
  T.Start();
  // At most 60 letters are expected in a row of 300 pixels, so 50000 letters must give more than
  // 833 rows.
  EXPECT_GT(T.FirstParagraph()->LastRow()->Bottom, n / 60 * T.Font->LineHeight());
  // The limit is 40 units measured for each letter, two million here, and does not grow with the
  // number of rows.
  EXPECT_LT(T.LayoutStats.MeasuredUnits, int64_t(40) * n);
}

TEST_F(LayoutTest, AMillionCharactersWithoutASpaceLayOut)
{
  const int n = 1000000;
  Append(Wordless(n));
  T.Width = 300;
  T.Start();
  TParagraph* p = T.FirstParagraph();
  int rows = 0;
  for (TRow* r = p->FirstRow(); r; r = r->NextRow()) {
    ++rows;
    ASSERT_LE(r->Width, 300);
    // An empty row would mean that the wrapping did not move forward.
    ASSERT_NE(r->StartPosition(), r->EndPosition());
  }
  EXPECT_GT(rows, n / 60);
  EXPECT_LT(T.LayoutStats.MeasuredUnits, int64_t(40) * n);
  // The middle of it answers queries.
  TTextPosition pos;
  TRow* row = nullptr;
  // The point lies well inside a row, away from the wrap points, so the position found must lead
  // back to the same row when that row is given as the hint.
  T.PositionAtPoint(QPoint(100, T.ContentHeight() / 2), true, nullptr, nullptr, pos, &row);
  ASSERT_TRUE(row);
  EXPECT_EQ(T.RowOfPosition(pos, false, row), row);
  // Unwrapped it is one row.
  T.SetWidth(0);
  EXPECT_EQ(T.FirstRow(), T.LastRow());
}

TEST_F(LayoutTest, HostileTextNeverSplitsAClusterAndNeverCrashes)
{
  QString marks(QStringLiteral("e"));
  // One letter and 10000 combining marks form a single cluster, which must not be divided.
  marks += QString(10000, QChar(0x0301));
  // Holds lone surrogates, one of them at the very end, direction controls, marks after spaces,
  // joined emoji, flags and control characters. Some literals are cut after an escape because \x
  // swallows all hex digits that follow, so the letter b would become part of the number.
  const QString texts[] = {
      QStringView(u"a\xD800"
                  "b\xDC00"
                  "c\xDBFF\xDFFF"
                  "d")
              .toString() +
          QChar(0xD800),
      QStringView(u"abc \x202E"
                  "reversed \x2066"
                  "isolate\x2069 \x200F"
                  "x \x061C")
          .toString(),
      marks + QStringLiteral(" after"),
      QStringView(u"word \u0301mark word \u0301mark ab \u200D\u0308cd").toString(),
      QStringView(
          u"\U0001F469\U0001F3FD\u200D\U0001F4BB \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 x\u0308\u0301y")
          .toString(),
      QStringView(u"\x01\x02\x1F ctl \x7F").toString() + QChar(0xFFFF),
  };
  for (const QString& text : texts) {
    // From no wrapping at all, through widths below a single letter, to rows of a few letters.
    for (int width : {0, 1, 7, 25, 60}) {
      TLayoutTextor t;
      t.InsertText(t.StartPosition(), text, nullptr);
      t.Width = width;
      t.Start();
      const QString s = t.GetText();
      for (TRow* r = t.FirstRow(); r; r = r->Next()) {
        const TTextPosition start = r->StartPosition();
        // The cast gives null where the row does not start in a text portion, and then there is no
        // cluster to check.
        if (auto* q = dynamic_cast<TTextPortion*>(start.Portion)) {
          EXPECT_TRUE(IsGraphemeBoundary(q->Chars(), start.Offset)) << width << " row at " << start.Offset;
        }
        // A row holding the letter with its marks costs a long measurement per probe.
        const int step = r->Width > 0 && RowText(t, r).size() > 200 ? qMax(3, r->Width / 3) : 3;
        // Starts and may end slightly outside the row, so the clamping at both edges is covered as
        // well.
        for (int x = -2; x <= r->Width + 2; x += step) {
          const TTextPosition hit = t.RowPositionAtX(r, x, true, nullptr, nullptr);
          if (auto* q = dynamic_cast<TTextPortion*>(hit.Portion)) {
            EXPECT_TRUE(IsGraphemeBoundary(q->Chars(), hit.Offset)) << width << " hit at " << hit.Offset;
          }
        }
      }
      // The allowance grows with the text's length; the added 1000 keeps short texts from failing
      // on fixed costs.
      EXPECT_LT(t.LayoutStats.MeasuredUnits, int64_t(200) * text.size() + 1000);
    }
  }
  // The letter with its ten thousand marks stays whole in a row narrower than itself.
  TLayoutTextor t;
  t.InsertText(t.StartPosition(), marks, nullptr);
  // One pixel is far too little for the cluster, which must still come out as a single row.
  t.Width = 1;
  t.Start();
  EXPECT_EQ(t.FirstRow(), t.LastRow());
}

TEST(TextMeasureTest, PlainRunsAddUpToTheShapedWidth)
{
  QString latin;
  // Printable characters below 0x300, leaving out the control range from 127 to 159.
  for (char16_t c = 32; c < 0x300; ++c)
    if (c < 127 || c >= 160) latin += QChar(c);
  const QString samples[] = {latin, QStringLiteral("AVA To Wa fi ffl office Yo"),
                             QStringLiteral("Snippet 123: Dear colleague, thank you"),
                             QStringLiteral("soft\u00ADhyphen and e\u0301 and \u4E2D\u6587 \U0001F600"),
                             QStringLiteral("tab\tand\x01control")};
  for (int size : {7, 8, 10, 13, 20})
    for (uint8_t style : {uint8_t(0), TRichTextAttributes::fsBold, TRichTextAttributes::fsItalic}) {
      TTextAttributesRef font(SharedFont(size, Qt::black, style));
      for (const QString& s : samples)
        for (qsizetype from = 0; from < s.size(); from += 11)
          for (qsizetype length : {1, 2, 7, 30, 400}) {
            // mid stops at the end of the string, so a length of 400 can mean all that remains.
            // Short and long runs from shifting starts must agree with the font's own width.
            const QStringView run = QStringView(s).mid(from, length);
            ASSERT_EQ(MeasureText(font.Get(), run), font->TextWidth(run))
                << size << " " << int(style) << " '" << run.toString().toStdString() << "'";
          }
    }
}

// Plain runs are painted from the glyph table: the pixels must be the shaper's, at any start x.
TEST(TextMeasureTest, PlainRunsPaintAsTheShaperPaintsThem)
{
  const QString samples[] = {QStringLiteral("Snippet 123: Dear colleague, thank you for your message"),
                             QStringLiteral("AVA To Wa fi ffl office Yo \u00E9t\u00E9 Gr\u00FC\u00DFe ~|{}"),
                             QStringLiteral("il1 mmm WWW ... ,,, ;;; \u0141\u00F8\u0111\u01FF")};
  int drawnPlain = 0;
  for (int size : {7, 10, 13})
    for (uint8_t style : {uint8_t(0), TRichTextAttributes::fsBold, TRichTextAttributes::fsItalic}) {
      TTextAttributesRef font(SharedFont(size, QColor(20, 40, 200), style));
      // The reference points into the attributes, so the font reference above has to outlive it.
      const TFontHandle& handle = static_cast<TRichTextAttributes*>(font.Get())->EnsureFont();
      for (const QString& s : samples)
        for (int x : {0, 3, 17}) {
          // Two images of the same size and format, so that a direct comparison of them is
          // meaningful.
          QImage plain(700, 40, QImage::Format_ARGB32_Premultiplied), shaped(plain.size(), plain.format());
          plain.fill(Qt::white);
          shaped.fill(Qt::white);
          // An impossible start value: a call that does not set the width fails the check below.
          int width = -1;
          {
            // The block ends the painter before the image is compared.
            QPainter p(&plain);
            p.setPen(QColor(20, 40, 200));
            drawnPlain += DrawPlainText(p, handle, s, x, 30, width) ? 1 : 0;
          }
          {
            QPainter p(&shaped);
            p.setFont(handle.Font);
            p.setPen(QColor(20, 40, 200));
            p.drawText(QPoint(x, 30), s);
          }
          ASSERT_EQ(width, font->TextWidth(s)) << size << " " << int(style) << " " << s.toStdString();
          // Compares exactly, without any tolerance for antialiased edges.
          ASSERT_TRUE(plain == shaped) << size << " " << int(style) << " x " << x << " " << s.toStdString();
        }
    }
  // Three sizes, styles, samples and starting points make 81 runs, and none of them may have been
  // refused.
  EXPECT_EQ(drawnPlain, 3 * 3 * 3 * 3);
  // Runs the table cannot draw are left to the shaper.
  TTextAttributesRef font(SharedFont(10, Qt::black, 0));
  const TFontHandle& handle = static_cast<TRichTextAttributes*>(font.Get())->EnsureFont();
  QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  int width = -1;
  // A combining mark, a Chinese character, a tab and a soft hyphen must each make the call return
  // false, so that the caller can fall back to shaping.
  for (const QString& s : {QStringLiteral("e\u0301"), QStringLiteral("\u4E2D"), QStringLiteral("a\tb"),
                           QStringLiteral("soft\u00ADhyphen")})
    EXPECT_FALSE(DrawPlainText(p, handle, s, 0, 30, width)) << s.toStdString();
  // Nor are runs on a scaled device (a pass at twice the pixels): the shaper picks the font there.
  QImage doubled(200, 80, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter is created, which then works in 100 by 40 logical units on 200 by 80
  // pixels.
  doubled.setDevicePixelRatio(2);
  QPainter scaled(&doubled);
  EXPECT_FALSE(DrawPlainText(scaled, handle, QStringLiteral("plain"), 0, 30, width));
}

TEST_F(LayoutTest, QueriesWhileALayoutIsPendingKeepAwayFromChangedParagraphs)
{
  Append(u"first paragraph\r\nsecond one with words\r\nthird");
  T.Width = 60;
  T.Start();
  // Taken while the layout is still valid, to aim at the same place during and after the update.
  const int y = T.FirstParagraph()->Next()->FirstRow()->Top() + 1;
  T.BeginUpdate();
  // The second paragraph's rows still name the portion this frees.
  T.DeleteRange({At(1, 0), At(1, 21)});
  T.InsertText(At(1, 0), u"new", nullptr);
  // Null even with clamping asked for: a stale row is withheld and no neighbour is offered
  // instead.
  EXPECT_EQ(T.RowAtY(y, true), nullptr);
  EXPECT_EQ(T.RowOfPosition(At(1, 1), true), nullptr);
  // Paragraphs that did not change keep answering from their old rows.
  EXPECT_NE(T.RowOfPosition(At(2, 1), true), nullptr);
  for (TRow* r = T.FirstRow(); r; r = r->Next())
    EXPECT_NE(r->Paragraph(), T.FirstParagraph()->Next());
  TCustomSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, 100, 100));
  // Paints the full range in the middle of the update, which must pass over the rows of the
  // changed paragraph.
  T.Paint(&canvas, TTextor::lfMarks, true, T.WholeRange());
  canvas.EndPass(nullptr);
  T.EndUpdate();
  EXPECT_EQ(Rows(T).section(" / ", 1, 1), "new");
  // The first paragraph kept its height, so the same y meets the second paragraph again.
  EXPECT_EQ(T.RowAtY(y, true)->Paragraph(), T.FirstParagraph()->Next());
}

TEST_F(LayoutTest, ParagraphAttributesPlaceRowsAndPaintTheirBackground)
{
  // Builds a fresh attribute set and returns a counted reference to its shared instance, which is
  // what the paragraph is given.
  auto attributes = [](uint8_t AAlignment, int ALeft, int AFirst, int ARight, QColor ABack) {
    auto a = TAttributes::Create<TRichParagraphAttributes>();
    a->SetAlignment(AAlignment);
    a->SetLeftMargin(ALeft);
    a->SetFirstRowIndent(AFirst);
    a->SetRightMargin(ARight);
    a->SetBackColor(ABack);
    return TParagraphAttributesRef(static_cast<TParagraphAttributes*>(a->GetShared()));
  };
  Append(u"aaa bbb ccc ddd");
  // Wide enough for about two words with the margins taken off, so the text wraps in each case.
  T.Width = W(u"aaa bbb ") + 30;
  struct TCase
  {
    uint8_t Alignment;
    int Left, First, Right;
    // Functions of the row, since right and centred rows depend on a width known only after the
    // layout. Left: 5 + 7 = 12 for the first row, 5 for the next. Right: the indent does not
    // matter. Centre: half the free space between the margins is added to the left margin, and the
    // indent of 6 comes on top.
    std::function<int(const TRow*)> FirstLeft, NextLeft;
  } cases[] = {
      {TParagraphAttributes::paLeft, 5, 7, 3, [](const TRow*) { return 12; }, [](const TRow*) { return 5; }},
      {TParagraphAttributes::paRight, 5, 7, 3, [&](const TRow* r) { return T.Width - 3 - r->Width; },
       [&](const TRow* r) { return T.Width - 3 - r->Width; }},
      {TParagraphAttributes::paCenter, 4, 6, 2,
       [&](const TRow* r) { return 4 + (T.Width - 6 - r->Width) / 2 + 6; },
       [&](const TRow* r) { return 4 + (T.Width - 6 - r->Width) / 2; }},
  };
  T.Start();
  for (const TCase& c : cases) {
    TParagraphAttributesRef a = attributes(c.Alignment, c.Left, c.First, c.Right, QColor(Qt::red));
    T.FirstParagraph()->SetParagraphAttributes(a.Get());
    // Fetched again for each case, after the new attributes have caused another layout.
    TRow* first = T.FirstRow();
    // Stops here if there is only one row, because NextRow is used below without a check for null.
    ASSERT_NE(first, T.LastRow()) << "the paragraph wraps";
    EXPECT_EQ(T.RowLeft(first), c.FirstLeft(first)) << int(c.Alignment);
    EXPECT_EQ(T.RowLeft(first->NextRow()), c.NextLeft(first->NextRow())) << int(c.Alignment);
    for (TRow* r = first; r; r = r->NextRow())
      EXPECT_LE(T.RowLeft(r) + r->Width, T.Width - c.Right) << int(c.Alignment);
  }
  // The background covers the paragraph between its margins.
  TCustomSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, T.Width, T.ContentHeight()));
  T.PaintParagraphBackgrounds(&canvas);
  const QImage image = canvas.PassImage().copy();
  canvas.EndPass(nullptr);
  // The last case is still in force, with margins 4 and 2. Red therefore begins at x 4 and ends
  // before Width - 2, and the pixels at 3 and Width - 2 are the first ones outside it.
  EXPECT_EQ(image.pixel(4, T.ContentHeight() - 1), QColor(Qt::red).rgb());
  EXPECT_NE(image.pixel(3, 1), QColor(Qt::red).rgb());
  EXPECT_NE(image.pixel(T.Width - 2, 1), QColor(Qt::red).rgb());
}
