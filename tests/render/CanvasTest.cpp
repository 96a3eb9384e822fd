/*
 * Checks the sheet canvas by reading back the pixels it paints. A test begins a pass over a sheet
 * rectangle, which gives a white bitmap of that size, paints in element coordinates moved by
 * Offset, and inspects PassImage, whose pixel (0, 0) is the top left of the pass rectangle.
 * EndPass then closes the pass and can put the bitmap on a painter. Other tests cover theme fonts,
 * the title width cache and image lists. The last one ties the drawing together: a scene painted
 * in parts must equal the same scene painted whole.
 */
#include "RenderTestSupport.h"

#include "render/DeviceContextManager.h"
#include "render/ImageList.h"
#include "render/SheetCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace KqTest {
namespace {

// Pixels of the pass that differ from the window colour.
int Changed(const QImage& AImage, QRgb ABackground = qRgb(255, 255, 255))
{
  // The comparison covers the whole ARGB value, so a pixel that differs only in alpha counts too.
  int n = 0;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      n += AImage.pixel(x, y) != ABackground;
  return n;
}

TEST(Canvas, OffsetsMoveThePaintingAndTheClip)
{
  TSheetCanvas canvas;
  canvas.BeginPass(QRect(100, 50, 40, 30));
  EXPECT_EQ(canvas.ClipRect(), QRect(100, 50, 40, 30));
  // The clip is given in element coordinates, so moving the origin by (110, 60) turns its corner
  // (100, 50) into (-10, -10) while the size stays.
  canvas.Offset(110, 60);
  EXPECT_EQ(canvas.ClipRect(), QRect(-10, -10, 40, 30));
  EXPECT_EQ(canvas.ElementOffset(), QPoint(110, 60));
  // The 3 by 3 rectangle covers -12 to -10 and shares the clip's corner pixel; the 2 by 2 one ends
  // at -11 and just misses it.
  EXPECT_TRUE(canvas.IsVisible(QRect(-12, -12, 3, 3)));
  EXPECT_FALSE(canvas.IsVisible(QRect(-12, -12, 2, 2)));
  // Element point (1, 2) lies at sheet (111, 62), pass bitmap (11, 12).
  canvas.FilledRect(QRect(1, 2, 1, 1), Qt::red);
  // Offsets add up, so the opposite step restores the sheet coordinates.
  canvas.Offset(-110, -60);
  EXPECT_EQ(canvas.ClipRect(), QRect(100, 50, 40, 30));
  const QImage image = canvas.PassImage();
  EXPECT_EQ(image.pixel(11, 12), qRgb(255, 0, 0));
  EXPECT_EQ(Changed(image), 1);

  QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::black);
  {
    QPainter painter(&target);
    canvas.EndPass(&painter);
  }
  EXPECT_FALSE(canvas.InPass());
  EXPECT_EQ(target.pixel(111, 62), qRgb(255, 0, 0));
  // The pass lands at its own sheet position: its white background starts at x = 100, and the
  // target stays black one pixel to the left.
  EXPECT_EQ(target.pixel(100, 50), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(99, 50), qRgb(0, 0, 0));
}

// Inverted pixels of a focus frame on white, as a set of points.
QList<QPoint> Dots(void (TCustomSheetCanvas::*AFrame)(const QRect&), const QRect& ARect, const QRect& APass)
{
  // The dots are collected row by row, left to right, so expected lists must use that order.
  // Adding the pass origin turns bitmap positions into sheet positions, which makes passes with
  // different origins comparable.
  TSheetCanvas canvas;
  canvas.BeginPass(APass);
  (canvas.*AFrame)(ARect);
  QList<QPoint> dots;
  const QImage& image = canvas.PassImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (p == qRgb(0, 0, 0))
        dots << QPoint(x, y) + APass.topLeft();
      else
        EXPECT_EQ(p, qRgb(255, 255, 255)) << x << "," << y;
    }
  canvas.EndPass(nullptr);
  return dots;
}

TEST(Canvas, FocusFramesInvertEveryOtherPixelOfTheirOutline)
{
  const QRect pass(0, 0, 10, 10);
  const auto single = &TCustomSheetCanvas::FocusFrame;
  const auto twice = &TCustomSheetCanvas::DoubleFocusFrame;
  // The outline spans x 2 to 5 and y 2 to 4, ten pixels in all. The five inverted ones have an
  // even x + y, so on the right edge only (5, 3) is hit.
  EXPECT_EQ(Dots(single, QRect(2, 2, 4, 3), pass), QList<QPoint>({{2, 2}, {4, 2}, {5, 3}, {2, 4}, {4, 4}}));
  // 3 by 3: the outline and, one pixel in, the 1 by 1 middle.
  EXPECT_EQ(Dots(twice, QRect(2, 2, 3, 3), pass), QList<QPoint>({{2, 2}, {4, 2}, {3, 3}, {2, 4}, {4, 4}}));
  // 2 by 2: one frame, then the rectangle is empty.
  EXPECT_EQ(Dots(twice, QRect(2, 2, 2, 2), pass), QList<QPoint>({{2, 2}, {3, 3}}));
  EXPECT_TRUE(Dots(single, QRect(2, 2, 0, 5), pass).isEmpty());
  // The dots stay where they are when the pass starts elsewhere.
  const QList<QPoint> whole = Dots(single, QRect(3, 3, 7, 6), QRect(0, 0, 12, 12));
  // The start at the odd x = 1 matters: a pattern counted from the bitmap's own corner would swap
  // dots and gaps here.
  const QList<QPoint> part = Dots(single, QRect(3, 3, 7, 6), QRect(1, 0, 11, 12));
  EXPECT_EQ(part, whole);
  // Inverting twice gives the picture back.
  TSheetCanvas canvas;
  canvas.BeginPass(pass);
  canvas.FilledRect(QRect(0, 0, 10, 10), QColor(10, 200, 30));
  canvas.FocusFrame(QRect(1, 1, 8, 8));
  // Inversion takes each channel from 255: 10, 200, 30 becomes 245, 55, 225.
  EXPECT_EQ(canvas.PassImage().pixel(1, 1), qRgb(245, 55, 225));
  canvas.FocusFrame(QRect(1, 1, 8, 8));
  EXPECT_EQ(Changed(canvas.PassImage(), qRgb(10, 200, 30)), 0);
}

TEST(Canvas, VeilsAndSelectionBlendTheThemeColours)
{
  // Each call paints one pixel of row 0, so the x position identifies the call in the checks
  // below.
  TSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, 10, 10));
  canvas.SelectionFill(QRect(0, 0, 1, 1), true);
  canvas.SelectionFill(QRect(1, 0, 1, 1), false);
  canvas.DisabledVeil(QRect(2, 0, 1, 1));
  canvas.SelectionOverlay(QRect(3, 0, 1, 1), TCustomSheetCanvas::sfSelected);
  canvas.SelectionOverlay(QRect(4, 0, 1, 1), TCustomSheetCanvas::sfSelected | TCustomSheetCanvas::sfInactive);
  // The inactive flag only picks the colour; without sfSelected nothing is painted.
  canvas.SelectionOverlay(QRect(5, 0, 1, 1), TCustomSheetCanvas::sfInactive);
  // The gap colour goes down first and the selection is blended over it, hence the black
  // background expected for pixel 6. An invalid colour without flags leaves the white alone.
  canvas.PaintGap(QRect(6, 0, 1, 1), QColor(0, 0, 0), TCustomSheetCanvas::sfSelected);
  canvas.PaintGap(QRect(7, 0, 1, 1), QColor(), 0);
  const QImage& image = canvas.PassImage();
  // Colour c of alpha a over white: c * a / 255 + 255 - a.
  auto over = [](QRgb AColor, QRgb ABack) {
    // For example, a channel of 100 with alpha 51 over white gives (100 * 51 + 255 * 204) / 255 =
    // 224.
    const int a = qAlpha(AColor);
    auto ch = [&](int AC, int AB) { return (AC * a + AB * (255 - a)) / 255.0; };
    return std::array<double, 3>{ch(qRed(AColor), qRed(ABack)), ch(qGreen(AColor), qGreen(ABack)),
                                 ch(qBlue(AColor), qBlue(ABack))};
  };
  auto expectNear = [&](int AX, QRgb AColor, QRgb ABack) {
    const auto e = over(AColor, ABack);
    const QRgb p = image.pixel(AX, 0);
    // The exact result is a fraction while the pixel holds whole steps, so a difference of one
    // step is accepted.
    EXPECT_NEAR(qRed(p), e[0], 1.5) << AX;
    EXPECT_NEAR(qGreen(p), e[1], 1.5) << AX;
    EXPECT_NEAR(qBlue(p), e[2], 1.5) << AX;
  };
  const QRgb white = qRgb(255, 255, 255);
  expectNear(0, TSheetTheme::DefaultSelectColor, white);
  expectNear(1, TSheetTheme::DefaultSelectInactiveColor, white);
  expectNear(2, TSheetTheme::DefaultDisableColor, white);
  EXPECT_EQ(image.pixel(3, 0), image.pixel(0, 0));
  EXPECT_EQ(image.pixel(4, 0), image.pixel(1, 0));
  EXPECT_EQ(image.pixel(5, 0), white) << "not selected";
  expectNear(6, TSheetTheme::DefaultSelectColor, qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(7, 0), white);
}

TEST(Canvas, RectanglesFrameAndFill)
{
  TSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, 12, 12));
  // The fill colour comes before the frame colour, and an invalid colour leaves that part out. The
  // one pixel frame lies inside the rectangle, here on 1 and 4, so 0 and 5 stay white.
  canvas.Rectangle(QRect(1, 1, 4, 4), 0, Qt::blue, Qt::red);
  canvas.Rectangle(QRect(6, 1, 4, 4), 0, QColor(), Qt::red);
  canvas.Rectangle(QRect(1, 6, 4, 4), 0, Qt::blue, QColor());
  canvas.Rectangle(QRect(6, 6, 6, 6), 4, Qt::green, QColor());
  const QImage& image = canvas.PassImage();
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
  EXPECT_EQ(image.pixel(1, 1), red);
  EXPECT_EQ(image.pixel(4, 4), red);
  EXPECT_EQ(image.pixel(2, 2), blue);
  EXPECT_EQ(image.pixel(3, 3), blue);
  EXPECT_EQ(image.pixel(0, 0), white);
  EXPECT_EQ(image.pixel(5, 5), white);
  EXPECT_EQ(image.pixel(7, 2), white) << "no fill";
  EXPECT_EQ(image.pixel(9, 1), red);
  EXPECT_EQ(image.pixel(1, 6), blue) << "no frame: the fill covers the rectangle";
  EXPECT_EQ(image.pixel(4, 9), blue);
  // Rounded: the middle and the edge centres are filled, the very corners are not.
  EXPECT_EQ(image.pixel(9, 9), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(11, 9), qRgb(0, 255, 0));
  // Only full green is ruled out, since a smoothed corner may be partly coloured.
  EXPECT_NE(image.pixel(11, 11), qRgb(0, 255, 0));
}

TEST(Canvas, FontsFollowTheThemeAndItsSizeStep)
{
  TSheetThemeHolder holder;
  TSheetCanvas canvas(&holder);
  const int resolution = TDeviceContextManager::Instance().Resolution();
  // Point sizes at step 0, indexed by TSheetThemeFont. Each step adds two points: at step 1 and a
  // resolution of 96, a 10 point font has 12 * 96 / 72 = 16 pixels.
  const int sizes[SheetThemeFontCount] = {10, 10, 10, 13, 9};
  for (int step = 0; step < 3; ++step) {
    holder.SetSizeStep(step);
    canvas.Reset();
    for (int f = 0; f < SheetThemeFontCount; ++f)
      EXPECT_EQ(canvas.Font(TSheetThemeFont(f)).pixelSize(), MulDiv(sizes[f] + 2 * step, resolution, 72))
          << "font " << f << " step " << step;
    // The margins are divided as integers: at step 1 the 7 becomes 980 / 100 = 9, and the 1 stays
    // 1.
    EXPECT_EQ(canvas.ThemePadding(steField), QMargins(7, 1, 7, 1) * (100 + 40 * step) / 100);
  }
  EXPECT_TRUE(canvas.Font(stfComment).italic());
  EXPECT_EQ(canvas.Font(stfFixed).family(), QStringLiteral("DejaVu Sans Mono"));
  // A step applied without a reset still gives the new font.
  holder.SetSizeStep(0);
  // The canvas last used step 2, so a stale font would show here as 14 points instead of 10.
  EXPECT_EQ(canvas.Font(stfValue).pixelSize(), MulDiv(10, resolution, 72));
}

TEST(Canvas, TitleWidthsAreCachedUntilReset)
{
  TSheetCanvas canvas;
  const int width = canvas.TitleTextWidth(QStringLiteral("Title"));
  EXPECT_GT(width, 0);
  EXPECT_EQ(canvas.TextWidthCacheSize(), 1);
  // Asking again for the same title must not add an entry; the count of 2 below comes from the
  // longer title alone.
  EXPECT_EQ(canvas.TitleTextWidth(QStringLiteral("Title")), width);
  EXPECT_GT(canvas.TitleTextWidth(QStringLiteral("Title, longer")), width);
  EXPECT_EQ(canvas.TextWidthCacheSize(), 2);
  EXPECT_GT(canvas.TextWidth(stfFixed, QStringLiteral("Title")), 0);
  EXPECT_EQ(canvas.TextWidthCacheSize(), 2) << "other fonts are not cached";
  canvas.Reset();
  EXPECT_EQ(canvas.TextWidthCacheSize(), 0);
  // The height of "0" in each font.
  EXPECT_EQ(canvas.LineHeight(stfFixed), QFontMetrics(canvas.Font(stfFixed)).height());
  EXPECT_GT(canvas.LineHeight(stfStone), 10);
}

TEST(Canvas, ImageListsDrawTheirCells)
{
  TImageList list(2, 2);
  QImage strip(5, 4, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  // Two whole columns and two rows of 2 by 2 cells fit, with reds 0, 40, 100 and 140. Cell 3 is
  // the bottom right one: 40 * 1 + 100 * 1 = 140.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      strip.setPixel(x, y, qRgba(40 * (x / 2) + 100 * (y / 2), 0, 0, 255));
  EXPECT_EQ(list.AddStrip(strip), 0);
  EXPECT_EQ(list.Count(), 4) << "the partial column is left out";
  // AddStrip returns the index of the first cell it added, so the second strip starts after the
  // four present.
  EXPECT_EQ(list.AddStrip(strip), 4);
  EXPECT_EQ(list.Image(3).pixel(1, 1), qRgb(140, 0, 0));

  QImage pair(32, 16, QImage::Format_ARGB32);
  pair.fill(Qt::transparent);
  // SmallImages is a shared list that may already hold images, so the index is checked relative to
  // base: the pair takes two places and the next cell gets base + 2.
  const int base = SmallImages().AddStrip(pair);
  TSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, 20, 20));
  QImage cell(16, 16, QImage::Format_ARGB32);
  cell.fill(qRgba(0, 0, 255, 255));
  const int index = SmallImages().Add(cell);
  canvas.DrawImage(TCustomSheetCanvas::ilSmall, 2, 3, index);
  // Indices past the end or below zero draw nothing, so the changed pixels stay at the 16 * 16 =
  // 256 of the one valid image.
  canvas.DrawImage(TCustomSheetCanvas::ilSmall, 2, 3, 100000);
  canvas.DrawImage(TCustomSheetCanvas::ilSmall, 2, 3, -1);
  EXPECT_EQ(canvas.PassImage().pixel(2, 3), qRgb(0, 0, 255));
  EXPECT_EQ(canvas.PassImage().pixel(17, 18), qRgb(0, 0, 255));
  EXPECT_EQ(Changed(canvas.PassImage()), 256);
  EXPECT_EQ(index, base + 2);
}

// The same scene painted whole and in part agrees in the part.
void PaintScene(TCustomSheetCanvas& ACanvas)
{
  ACanvas.DrawThemeElement(steLogicFrame, QRect(3, 3, 190, 90));
  ACanvas.Offset(10, 10);
  ACanvas.DrawThemeElement(steField, QRect(0, 0, 120, 22));
  ACanvas.DrawThemeElement(steExternalEditingMode, QRect(0, 30, 77, 33));
  ACanvas.DrawThemeElement(steFrameDot, QRect(90, 30, 61, 33));
  ACanvas.DrawText(QPoint(8, 3), Qt::black, QStringLiteral("Partial"));
  ACanvas.SelectionFill(QRect(8, 3, 20, 14), false);
  // The offset is undone before the focus frame, which is therefore placed in sheet coordinates,
  // and the canvas is left as it was found.
  ACanvas.Offset(-10, -10);
  ACanvas.DoubleFocusFrame(QRect(8, 8, 130, 26));
}

TEST(Canvas, APartialRepaintMatchesTheWholeOne)
{
  TSheetCanvas canvas;
  canvas.BeginPass(QRect(0, 0, 200, 100));
  PaintScene(canvas);
  const QImage whole = canvas.PassImage();
  canvas.EndPass(nullptr);
  // The first part cuts through elements and text, the second is the full area, and the third is a
  // strip three pixels wide whose last column is the left edge of the logic frame.
  for (const QRect part : {QRect(37, 22, 91, 51), QRect(0, 0, 200, 100), QRect(1, 1, 3, 97)}) {
    canvas.BeginPass(part);
    PaintScene(canvas);
    // Equality is exact, so clipping may not shift a pattern, a glyph or a blended pixel.
    EXPECT_EQ(canvas.PassImage(), whole.copy(part)) << part.x() << "," << part.y();
    canvas.EndPass(nullptr);
  }
}

} // namespace
} // namespace KqTest
