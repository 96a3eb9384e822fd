/*
 * Paints a wrapped text with inline boxes into an off-screen canvas and judges the result by its
 * pixels. The first fixture paints the text in three ranges around a fixed selection, compares the
 * picture with a reference and then checks that a pass over a smaller area gives the same pixels
 * as a cut from the whole. The second one types through the interactive layer and keeps a screen
 * image current by painting only the reported damage, which must equal a full repaint. In both,
 * text goes in before Start, and a pass image is copied before its pass ends.
 */
#include "LayoutTestSupport.h"
#include "RenderTestSupport.h"
#include "render/SheetCanvas.h"
#include "text/TextorInteractive.h"

#include <QPainter>

#include <memory>

#include <gtest/gtest.h>

using namespace Keyquill;
using namespace KqTest;

namespace {

// An inline element that paints a framed box.
class TBoxElement : public TVisualElement
{
  KQ_ELEMENT(TBoxElement, TVisualElement)
public:
  QColor Color = QColor(0x3080e0);

  static TBoxElement* Make(int AWidth, int AHeight, int ABaseline, QColor AColor)
  {
    auto* e = TElement::Create<TBoxElement>(nullptr, nullptr, nullptr);
    // The baseline counts up from the bottom edge: a box 14 high with baseline 3 has 11 pixels
    // above the line and 3 below it.
    e->SetBounds(0, 0, AWidth, AHeight, ABaseline);
    e->Color = AColor;
    return e;
  }
  void Paint(TCustomSheetCanvas* ACanvas, int) override
  {
    // The int argument is ignored, so the box draws itself alike whether selected or not. The tint
    // that a test looks for has to come from the text painter around this call.
    ACanvas->Rectangle(ClientRect(), 0, Color, QColor(Qt::black));
  }
};

KQ_DEFINE_ELEMENT(TBoxElement, TVisualElement)

// The text drawn as a text element would: inside a padding, the selection painted apart.
class LayoutPaintTest : public testing::Test
{
protected:
  static constexpr QPoint Padding{4, 3};
  TLayoutTextor T;
  TSheetTheme Theme;
  TCustomSheetCanvas Canvas{&Theme};
  TBoxElement* Small = nullptr;
  TBoxElement* Large = nullptr;

  void SetUp() override
  {
    Theme.LoadNamed(QString::fromLatin1(TSheetThemeHolder::DefaultName), QString());
    // One pixel on each side of an inline element, so the 24 wide box takes 26 pixels of its row.
    T.Margins = QMargins(1, 1, 1, 1);
    // The offset goes into the Left and Top of the elements but not into the rows' coordinates.
    // That is why the tests add Padding to row positions and use box positions as they are.
    T.Offset = Padding;
    T.Width = 200;
    auto add = [&](QStringView AText) { T.InsertText(T.EndPosition(), AText, nullptr); };
    add(u"Rows wrap\tat spaces with an inline ");
    Small = TBoxElement::Make(24, 14, 3, QColor(0x3080e0));
    T.InsertElement(T.EndPosition(), Small, nullptr);
    // The line break starts a new paragraph, so the finished text has three: one with the small
    // box, one with the large box, and "Last".
    add(u" box and\u00A0no-break spaces.\r\nA larger box ");
    Large = TBoxElement::Make(40, 24, 6, QColor(0xe08030));
    T.InsertElement(T.EndPosition(), Large, nullptr);
    add(u" sits on the baseline.\r\nLast");
    T.Start();
  }

  // Runs from just behind the tab of the first paragraph to behind "A lar" in the second. The
  // small box lies inside it and the large one outside, which the colour checks rely on.
  TTextRange Selection() const
  {
    TTextRange r;
    EXPECT_TRUE(T.IndexToRange({{0, 10}, {1, 5}}, r));
    return r;
  }

  // Backgrounds go first because the text is drawn over them. The three ranges meet at the
  // selection's ends, so together they cover the text once.
  QImage Picture(const QRect& AArea)
  {
    Canvas.BeginPass(AArea);
    Canvas.Offset(Padding.x(), Padding.y());
    const TTextRange s = Selection();
    const int marks = TTextor::lfMarks;
    T.PaintParagraphBackgrounds(&Canvas);
    T.Paint(&Canvas, marks, false, {T.StartPosition(), s.StartPos});
    T.Paint(&Canvas, marks | TTextor::lfSelected, true, s);
    T.Paint(&Canvas, marks, false, {s.EndPos, T.EndPosition()});
    // The canvas is reused for later passes, so the shift is taken back before this one ends.
    Canvas.Offset(-Padding.x(), -Padding.y());
    // A deep copy made while the pass is open, so the result does not depend on the canvas
    // afterwards.
    QImage image = Canvas.PassImage().copy();
    Canvas.EndPass(nullptr);
    return image;
  }
  // 208 is the layout width of 200 plus 4 pixels of padding on both sides. The height comes from
  // the layout, so this is valid only after Start.
  QRect Whole() const { return QRect(0, 0, 208, T.ContentHeight() + 2 * Padding.y()); }
};

} // namespace

TEST_F(LayoutPaintTest, WrappedTextWithElementsAndMarksMatchesItsPicture)
{
  // Rows of one paragraph are joined by a bar, so three bars mean at least three wraps.
  ASSERT_GE(Rows(T).count(u'|'), 3) << Rows(T).toStdString();
  const QImage image = Picture(Whole());
  EXPECT_TRUE(MatchesReference(image, QStringLiteral("WrappedTextWithElements")));
  // The boxes are painted where they were placed, inside the padding; the selected one under the
  // selection's tint.
  auto middle = [&](TBoxElement* e) { return image.pixel(e->Left + e->Width / 2, e->Top + e->Height / 2); };
  EXPECT_EQ(middle(Large), Large->Color.rgb());
  EXPECT_NE(middle(Small), Small->Color.rgb());
  // The box colour has blue 224 and red 48, a distance of 176. More than 80 must survive, which
  // shows a tint over the box and not a fill that hides it.
  EXPECT_GT(qBlue(middle(Small)), qRed(middle(Small)) + 80);
  // The last paragraph shows no paragraph mark: right of its text the row stays blank.
  TRow* last = T.LastRow();
  // The bottom right pixel lies in the padding, where no text reaches, and so gives the background
  // colour.
  const QRgb blank = image.pixel(image.width() - 1, image.height() - 1);
  for (int x = T.RowLeft(last) + last->Width + Padding.x(); x < image.width(); ++x)
    for (int y = last->Top() + Padding.y(); y < last->Bottom + Padding.y(); ++y)
      ASSERT_EQ(image.pixel(x, y), blank) << x << "," << y;
  // The first paragraph's mark stands right after its last row.
  TRow* end = T.FirstParagraph()->LastRow();
  // Counts the dark pixels in a strip 8 wide behind the row's text; each comparison adds 0 or 1.
  int ink = 0;
  for (int x = T.RowLeft(end) + end->Width + Padding.x(); x < T.RowLeft(end) + end->Width + Padding.x() + 8;
       ++x)
    for (int y = end->Top() + Padding.y(); y < end->Bottom + Padding.y(); ++y)
      ink += qGray(image.pixel(x, y)) < 100;
  EXPECT_GT(ink, 3);
}

TEST_F(LayoutPaintTest, APartialRepaintMatchesTheWholePicture)
{
  const QImage whole = Picture(Whole());
  // An area inside the text, a band over the full width, and a block that ends at the right edge,
  // 120 + 88 = 208. Their edges may cut through rows and glyphs.
  for (const QRect& area : {QRect(30, 8, 90, 30), QRect(0, 20, 208, 25), QRect(120, 0, 88, 90)}) {
    const QImage part = Picture(area);
    EXPECT_EQ(part, whole.copy(area)) << area.x() << "," << area.y();
  }
}

namespace {

// Typing through the interactive layer, its owner editing as a text element does; the picture on
// "screen" is kept up to date by repainting only what the layout reports as damaged.
class PartialRepaintTest : public testing::Test
{
protected:
  static constexpr QPoint Padding{4, 3};
  static constexpr QSize Screen{230, 160};
  TLayoutTextor T;
  TSheetTheme Theme;
  TCustomSheetCanvas Canvas{&Theme};
  // Declared after the text it is built on, so it is destroyed first.
  std::unique_ptr<TTextorInteractive> Layer;
  QImage ScreenImage;
  // The caret as last painted, in layout coordinates without the padding.
  QRect Caret;

  // The layer does not change the text itself but asks its owner to. A null text means deletion
  // only; otherwise the text goes in where the deletion ended, and the caret is set behind it.
  void OnNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify != TTextorInteractive::tnReplaceSelection) return;
    const auto* text = reinterpret_cast<const QString*>(AParam1);
    TTextPosition at = T.DeleteRange(Layer->Selection());
    if (text) at = T.InsertText(at, *text, nullptr).EndPos;
    Layer->SetCaret(at);
  }

  void SetUp() override
  {
    Theme.LoadNamed(QString::fromLatin1(TSheetThemeHolder::DefaultName), QString());
    T.Offset = Padding;
    T.Width = 200;
  }
  // Text with "E" standing for an inline box.
  void Start(QStringView AText)
  {
    // "Box E in" splits into "Box " and " in", and a box goes in front of each run but the first.
    // A capital E therefore cannot occur as a letter in the text.
    const QList<QStringView> runs = AText.split(u'E');
    for (qsizetype i = 0; i < runs.size(); ++i) {
      if (i) T.InsertElement(T.EndPosition(), TBoxElement::Make(20, 16, 4, QColor(0x3080e0)), nullptr);
      T.InsertText(T.EndPosition(), runs[i], nullptr);
    }
    T.Start();
    Layer = std::make_unique<TTextorInteractive>(&T);
    Layer->AddNotifyEvent(TItfNotifyEvent::Of<&PartialRepaintTest::OnNotify>(this));
  }
  TTextPosition At(int AParagraph, int AUnit)
  {
    TTextPosition p;
    EXPECT_TRUE(T.IndexToPosition({AParagraph, AUnit}, p));
    return p;
  }
  QImage Paint(const QRect& AArea)
  {
    Canvas.BeginPass(AArea);
    Canvas.Offset(Padding.x(), Padding.y());
    Layer->Paint(&Canvas, TTextorInteractive::pfSelection | TTextorInteractive::pfMarks);
    // The caret is part of the picture, so one left behind at its old place would show up in the
    // comparison.
    if (!Layer->HasSelection()) Canvas.FilledRect(Layer->CaretRect(), Qt::black);
    Canvas.Offset(-Padding.x(), -Padding.y());
    QImage image = Canvas.PassImage().copy();
    Canvas.EndPass(nullptr);
    return image;
  }
  void ShowAll()
  {
    ScreenImage = Paint(QRect(QPoint(), Screen));
    // Throws away the damage that the first layout reported, so the next Repaint sees only what
    // the edit caused.
    T.TakeDamage();
    Caret = Layer->CaretRect();
  }
  // Repaints what the layouts since the last call changed; answers that area on screen.
  QRect Repaint()
  {
    // The caret's old and new places too, as an editor invalidates them.
    const QRect caret = Layer->CaretRect();
    // Damage and carets are in layout coordinates; they are moved by the padding to screen
    // coordinates before being clipped to the screen.
    const QRect area = (T.TakeDamage() | Caret | caret).translated(Padding) & QRect(QPoint(), Screen);
    Caret = caret;
    if (area.isEmpty()) return area;
    const QImage part = Paint(area);
    QPainter p(&ScreenImage);
    // Replaces the old pixels, alpha included, instead of blending the new part over them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(area.topLeft(), part);
    return area;
  }
};

} // namespace

TEST_F(PartialRepaintTest, TypingRepaintsOnlyWhatChangedAndGivesTheWholePicture)
{
  const QString text = QStringLiteral("First row of words wraps at the width of the text here, on.\r\n"
                                      "Box E in a row.\r\n"
                                      "Tab\tstop, last.\r\n"
                                      "One more paragraph below, long enough to take two rows.");
  struct TCase
  {
    const char* Name;
    // -1: the paragraph's end.
    int Paragraph, Unit;
    // Units selected in front of the caret, replaced by what is typed (nothing: Backspace).
    int Selected;
    QString Typed;
    // Only the rest of the caret's row may be repainted.
    bool RowRest;
  };
  const TCase cases[] = {
      {"end of a row", 2, -1, 0, QStringLiteral("s"), true},
      {"backspace at the end of a row", 2, -1, 0, QString(), true},
      {"middle of a row", 0, 9, 0, QStringLiteral("j"), false},
      {"wrap change", 0, 14, 0, QStringLiteral("wwwwwwwwww"), false},
      {"after an inline element", 1, 5, 0, QStringLiteral("y"), false},
      {"inline element in the row", 1, -1, 0, QStringLiteral("j"), true},
      {"over a selection", 0, 14, 5, QStringLiteral("q"), false},
      {"selection across a paragraph break", 1, 3, 20, QStringLiteral("q"), false},
      {"backspace joins paragraphs", 2, 0, 0, QString(), false},
      {"before a tab", 2, 3, 0, QStringLiteral("t"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The text starts locked; later rounds lock it again for Start.
    if (Layer) T.LockLayout();
    // The layer goes before the text is cleared, since its selection refers to that text.
    Layer.reset();
    T.Clear();
    Start(text);
    TTextPosition caret = At(c.Paragraph, 0);
    caret = c.Unit < 0 ? caret.Paragraph->EndPosition() : At(c.Paragraph, c.Unit);
    if (c.Selected > 0) {
      TTextPosition from = caret;
      // With 20 steps from unit 3, this walks past the paragraph's start into the one before.
      for (int i = 0; i < c.Selected; ++i)
        from = T.PrevPosition(from);
      Layer->Select({from, caret}, false);
    } else
      Layer->SetCaret(caret);
    ShowAll();
    const TRow* row = T.RowOfPosition(caret, false);
    ASSERT_TRUE(row);
    // Copied before the edit, because wrapping the paragraph again may replace its rows; the row
    // pointer is not used after typing.
    const QRect rowRect = T.RowRect(row);
    if (c.Typed.isEmpty()) {
      int key = Qt::Key_Backspace;
      Layer->KeyDown(key, {});
    } else {
      ASSERT_TRUE(Layer->TypeText(c.Typed));
    }
    const QRect area = Repaint();
    EXPECT_FALSE(area.isEmpty());
    if (c.RowRest) {
      // Only the rest of the one row.
      EXPECT_EQ(area.top(), rowRect.top() + Padding.y());
      EXPECT_EQ(area.height(), rowRect.height());
      // The caret stands at the row's end, so repainting from the left half on would be too much.
      EXPECT_GT(area.left(), rowRect.left() + rowRect.width() / 2);
    }
    const QImage whole = Paint(QRect(QPoint(), Screen));
    EXPECT_EQ(ScreenImage, whole);
    if (ScreenImage != whole) {
      // On a mismatch, collects the bounding rectangle of the differing pixels for the message.
      QRect diff;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
          if (whole.pixel(x, y) != ScreenImage.pixel(x, y)) diff |= QRect(x, y, 1, 1);
      ADD_FAILURE() << "differs in " << diff.x() << "," << diff.y() << " " << diff.width() << "x"
                    << diff.height() << ", repainted " << area.x() << "," << area.y() << " " << area.width()
                    << "x" << area.height();
    }
  }
}
