#include "LayoutTestSupport.h"
#include "RenderTestSupport.h"
#include "render/SheetCanvas.h"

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
    e->SetBounds(0, 0, AWidth, AHeight, ABaseline);
    e->Color = AColor;
    return e;
  }
  void Paint(TCustomSheetCanvas* ACanvas, int) override
  {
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
    T.Margins = QMargins(1, 1, 1, 1);
    T.Offset = Padding;
    T.Width = 200;
    auto add = [&](QStringView AText) { T.InsertText(T.EndPosition(), AText, nullptr); };
    add(u"Rows wrap\tat spaces with an inline ");
    Small = TBoxElement::Make(24, 14, 3, QColor(0x3080e0));
    T.InsertElement(T.EndPosition(), Small, nullptr);
    add(u" box and\u00A0no-break spaces.\r\nA larger box ");
    Large = TBoxElement::Make(40, 24, 6, QColor(0xe08030));
    T.InsertElement(T.EndPosition(), Large, nullptr);
    add(u" sits on the baseline.\r\nLast");
    T.Start();
  }

  TTextRange Selection() const
  {
    TTextRange r;
    EXPECT_TRUE(T.IndexToRange({{0, 10}, {1, 5}}, r));
    return r;
  }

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
    Canvas.Offset(-Padding.x(), -Padding.y());
    QImage image = Canvas.PassImage().copy();
    Canvas.EndPass(nullptr);
    return image;
  }
  QRect Whole() const { return QRect(0, 0, 208, T.ContentHeight() + 2 * Padding.y()); }
};

} // namespace

TEST_F(LayoutPaintTest, WrappedTextWithElementsAndMarksMatchesItsPicture)
{
  ASSERT_GE(Rows(T).count(u'|'), 3) << Rows(T).toStdString();
  const QImage image = Picture(Whole());
  EXPECT_TRUE(MatchesReference(image, QStringLiteral("WrappedTextWithElements")));
  // The boxes are painted where they were placed, inside the padding; the selected one under the
  // selection's tint.
  auto middle = [&](TBoxElement* e) { return image.pixel(e->Left + e->Width / 2, e->Top + e->Height / 2); };
  EXPECT_EQ(middle(Large), Large->Color.rgb());
  EXPECT_NE(middle(Small), Small->Color.rgb());
  EXPECT_GT(qBlue(middle(Small)), qRed(middle(Small)) + 80);
  // The last paragraph shows no paragraph mark: right of its text the row stays blank.
  TRow* last = T.LastRow();
  const QRgb blank = image.pixel(image.width() - 1, image.height() - 1);
  for (int x = T.RowLeft(last) + last->Width + Padding.x(); x < image.width(); ++x)
    for (int y = last->Top() + Padding.y(); y < last->Bottom + Padding.y(); ++y)
      ASSERT_EQ(image.pixel(x, y), blank) << x << "," << y;
  // The first paragraph's mark stands right after its last row.
  TRow* end = T.FirstParagraph()->LastRow();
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
  for (const QRect& area : {QRect(30, 8, 90, 30), QRect(0, 20, 208, 25), QRect(120, 0, 88, 90)}) {
    const QImage part = Picture(area);
    EXPECT_EQ(part, whole.copy(area)) << area.x() << "," << area.y();
  }
}
