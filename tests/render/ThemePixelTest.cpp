#include "RenderTestSupport.h"

#include "render/SheetCanvas.h"
#include "render/SheetTheme.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>

namespace KqTest {
namespace {

QImage Canvas(int AWidth, int AHeight, QColor AColor = Qt::transparent)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(AColor);
  return image;
}

// A picture whose row y is red y, so a painted row tells which source row it came from.
QImage RowPicture(int AWidth, int AHeight)
{
  QImage picture(AWidth, AHeight, QImage::Format_ARGB32);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x)
      picture.setPixel(x, y, qRgba(y, x, 0, 255));
  return picture;
}

QImage DrawInto(const TSheetTheme& ATheme, TSheetThemeElement AElement, QSize ASize, QRgb ATint = 0)
{
  QImage image = Canvas(ASize.width(), ASize.height());
  QPainter painter(&image);
  ATheme.Draw(painter, AElement, QRect(QPoint(0, 0), ASize), ATint);
  return image;
}

// The source row (red) of each painted row down column 0, or the source column (green) of each
// painted column along row 0; -1 where nothing was painted.
std::vector<int> Sources(const QImage& AImage, bool ARows)
{
  std::vector<int> sources;
  const int count = ARows ? AImage.height() : AImage.width();
  for (int i = 0; i < count; ++i) {
    const QRgb p = ARows ? AImage.pixel(0, i) : AImage.pixel(i, 0);
    sources.push_back(qAlpha(p) ? (ARows ? qRed(p) : qGreen(p)) : -1);
  }
  return sources;
}

std::vector<int> Rows(const QImage& AImage)
{
  return Sources(AImage, true);
}

std::vector<int> Columns(const QImage& AImage)
{
  return Sources(AImage, false);
}

std::vector<int> Range(int AFrom, int ATo)
{
  std::vector<int> v;
  for (int i = AFrom; i <= ATo; ++i)
    v.push_back(i);
  return v;
}

std::vector<int> operator+(std::vector<int> A, const std::vector<int>& B)
{
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(NineSlice, BandsFollowTheZones)
{
  TSheetTheme theme;
  LoadTheme(theme, QStringLiteral(R"(<I><Element Cut="0,0,22,22" Zone="11,11,11,11"/></I>)"),
            RowPicture(23, 23));
  // 10 high: bands of 5 and 5, cut from the top and the bottom of the source.
  EXPECT_EQ(Rows(DrawInto(theme, steElement, {23, 10})), Range(0, 4) + Range(18, 22));
  // 30 high: 11, the middle row stretched over 8, 11.
  EXPECT_EQ(Rows(DrawInto(theme, steElement, {23, 30})),
            Range(0, 10) + std::vector<int>(8, 11) + Range(12, 22));
  // Exactly the fixed parts: no middle.
  EXPECT_EQ(Rows(DrawInto(theme, steElement, {23, 22})), Range(0, 10) + Range(12, 22));
}

TEST(NineSlice, UnevenZonesSplitByShareRoundingHalvesToEven)
{
  TSheetTheme theme;
  LoadTheme(
      theme,
      QStringLiteral(R"(<I><Field Cut="0,0,5,0" Zone="3,0,1,0"/><Name Cut="0,0,1,0" Zone="1,0,1,0"/></I>)"),
      RowPicture(6, 1));
  // Width 3 of zones 3 and 1: left min(3, round(2.25)) = 2, right the rest.
  EXPECT_EQ(Columns(DrawInto(theme, steField, {3, 1})), std::vector<int>({0, 1, 5}));
  // Width 1 of zones 1 and 1: round(0.5) = 0, so the single column is the right band.
  EXPECT_EQ(Columns(DrawInto(theme, steName, {1, 1})), std::vector<int>({1}));
}

TEST(NineSlice, FillModesTileStretchOrLeaveEmpty)
{
  TSheetTheme theme;
  LoadTheme(theme, QStringLiteral(R"(<I>
    <Field Cut="0,0,9,0" Zone="2,0,2,0" FillModeClient="1"/>
    <Name Cut="0,0,9,0" Zone="2,0,2,0" FillModeClient="2"/>
    <Container Cut="0,0,9,0" Zone="2,0,2,0" FillModeClient="3"/>
    <Error Cut="0,0,9,0" Zone="2,0,2,0"/>
  </I>)"),
            RowPicture(10, 1));
  // Tiles of the 6-column middle from its left, the last one cut.
  std::vector<int> tiled = Range(0, 1) + Range(2, 7) + Range(2, 7) + Range(2, 5) + Range(8, 9);
  EXPECT_EQ(Columns(DrawInto(theme, steField, {20, 1})), tiled);
  EXPECT_EQ(Columns(DrawInto(theme, steName, {20, 1})), Range(0, 1) + std::vector<int>(16, -1) + Range(8, 9));
  // An out-of-range mode stretches: every middle column, in order, each two or three times.
  const std::vector<int> stretched = Columns(DrawInto(theme, steContainer, {20, 1}));
  const std::vector<int> middle(stretched.begin() + 2, stretched.begin() + 18);
  EXPECT_TRUE(std::is_sorted(middle.begin(), middle.end()));
  for (int column = 2; column <= 7; ++column)
    EXPECT_GE(std::count(middle.begin(), middle.end(), column), 2) << column;
  EXPECT_EQ(std::vector<int>(stretched.begin() + 18, stretched.end()), Range(8, 9));
  // Not resizable: the whole piece stretches, zones or not (with the zones it would be 0, 1, ?, 8, 9).
  EXPECT_EQ(Columns(DrawInto(theme, steErrorSign, {5, 1})), std::vector<int>({0, 2, 4, 6, 8}));
}

TEST(NineSlice, TilesOutsideTheTargetAreSkippedAndTheRestDrawn)
{
  TSheetTheme theme;
  LoadTheme(theme, QStringLiteral(R"(<I><ExternalEditingMode Cut="0,0,2,0" FillModeClient="1"/></I>)"),
            RowPicture(3, 1));
  QImage image = Canvas(4, 1);
  {
    QPainter painter(&image);
    painter.translate(-1000, 0);
    theme.Draw(painter, steExternalEditingMode, QRect(0, 0, 1004, 1));
  }
  // 1000 = 333 tiles of 3 plus one column: the target starts with column 1 of a tile.
  EXPECT_EQ(Columns(image), std::vector<int>({1, 2, 0, 1}));
}

TEST(Tint, BlendsTheColourIntoEveryVisiblePixel)
{
  QImage picture(4, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(100, 150, 200, 255));
  picture.setPixel(1, 0, qRgba(100, 150, 200, 0));
  picture.setPixel(2, 0, qRgba(100, 150, 200, 102));
  picture.setPixel(3, 0, qRgba(255, 0, 0, 128));
  TSheetTheme theme;
  LoadTheme(theme, QStringLiteral(R"(<I><Field Cut="0,0,2,0" ColorOver="3,0"/><Name Cut="0,0,2,0"/></I>)"),
            picture);
  const QImage tinted = DrawInto(theme, steField, {3, 1});
  // 128/255 of red over the pixel: 255 * 0.502 + 100 * 0.498 = 177.8; 150 * 0.498 = 74.7; 200 * 0.498 = 99.6.
  EXPECT_EQ(tinted.pixel(0, 0), qRgba(178, 75, 100, 255));
  EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 0) << "transparent pixels stay transparent";
  const QRgb partial = qUnpremultiply(tinted.pixel(2, 0));
  EXPECT_EQ(qAlpha(partial), 102);
  EXPECT_NEAR(qRed(partial), 178, 2);
  EXPECT_NEAR(qGreen(partial), 75, 2);
  // Without its own tint the element draws the picture; a tint given by the caller wins.
  EXPECT_EQ(DrawInto(theme, steName, {3, 1}).pixel(0, 0), qRgba(100, 150, 200, 255));
  EXPECT_EQ(DrawInto(theme, steName, {3, 1}, qRgba(0, 0, 255, 255)).pixel(0, 0), qRgba(0, 0, 255, 255));
  // The copy is made once per colour.
  EXPECT_EQ(theme.GetElements(steField).ColorOverImages.size(), 1u);
  DrawInto(theme, steField, {3, 1});
  EXPECT_EQ(theme.GetElements(steField).ColorOverImages.size(), 1u);
}

TEST(HiDpi, PaintersOfTwoDevicePixelsPerPixelTakeTheDoublePicture)
{
  TSheetTheme theme;
  theme.LoadBuiltIn();
  ASSERT_EQ(theme.Picture2x.size(), theme.Picture.size() * 2);
  for (const TSheetThemeElement element : {steErrorSign, steExpanded}) {
    const QRect cut = theme.SourceRect(element);
    QImage image(cut.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      theme.DrawAt(painter, element, QPoint(0, 0));
    }
    QImage expected = theme.Picture2x.copy(QRect(cut.topLeft() * 2, cut.size() * 2));
    image.setDevicePixelRatio(1);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        differing += qAbs(qAlpha(image.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 1;
    EXPECT_EQ(differing, 0) << TSheetTheme::ElementKnotName(element).toStdString();
  }
}

// --- the built-in theme drawn at a few sizes, against the pictures beside the tests

// Each element: smaller than its fixed parts, exactly their size, and large; at the point above them.
QImage ElementSheet(const TSheetTheme& ATheme, TSheetThemeElement AElement, qreal ARatio)
{
  const QSize cut = ATheme.CutSize(AElement);
  QSize fixed(ATheme.MinWidth(AElement), ATheme.MinHeight(AElement));
  if (fixed.width() == 0) fixed.setWidth(cut.width());
  if (fixed.height() == 0) fixed.setHeight(cut.height());
  fixed = fixed.boundedTo(QSize(150, 129));
  const QSize sizes[] = {QSize(std::max(1, fixed.width() / 2), std::max(1, fixed.height() / 2)), fixed,
                         QSize(std::max(3 * fixed.width(), 60), std::max(2 * fixed.height(), 34))};
  const int gap = 4;
  int width = gap + std::min(cut.width(), 150) + gap, height = 0;
  for (const QSize& s : sizes) {
    width += s.width() + gap;
    height = std::max(height, s.height());
  }
  height = std::max(height, std::min(cut.height(), 129)) + 2 * gap;
  QImage image(QSize(width, height) * ARatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ARatio);
  image.fill(Qt::white);
  QPainter painter(&image);
  int x = gap;
  ATheme.DrawAt(painter, AElement, QPoint(x, gap));
  x += std::min(cut.width(), 150) + gap;
  for (const QSize& s : sizes) {
    ATheme.Draw(painter, AElement, QRect(QPoint(x, gap), s));
    x += s.width() + gap;
  }
  return image;
}

class BuiltInPicture : public ::testing::TestWithParam<int>
{
};

TEST_P(BuiltInPicture, MatchesItsReference)
{
  TSheetTheme theme;
  theme.LoadBuiltIn();
  const auto element = TSheetThemeElement(GetParam());
  // The whole-picture pieces show the whole picture; their drawing adds nothing to look at.
  const QString name = TSheetTheme::ElementKnotName(element);
  EXPECT_TRUE(MatchesReference(ElementSheet(theme, element, 1), name));
  EXPECT_TRUE(MatchesReference(ElementSheet(theme, element, 2), name + QStringLiteral("@2x")));
}

INSTANTIATE_TEST_SUITE_P(Elements, BuiltInPicture, ::testing::Range(0, SheetThemeElementCount),
                         [](const ::testing::TestParamInfo<int>& AInfo) {
                           return TSheetTheme::ElementKnotName(TSheetThemeElement(AInfo.param)).toStdString();
                         });

// A small sheet as the elements will paint it: frames, names, text, signs, marks and veils.
void PaintSample(TCustomSheetCanvas& ACanvas)
{
  ACanvas.DrawThemeElement(steSheet, QRect(0, 0, 320, 150));
  ACanvas.DrawThemeElement(steLogicFrame, QRect(6, 6, 308, 138));
  ACanvas.DrawThemeElementAt(steExpanded, QPoint(10, 10));
  ACanvas.DrawThemeElement(steComment, QRect(34, 10, 140, 20));
  QPainter& p = *ACanvas.Painter();
  p.setFont(ACanvas.Font(stfComment));
  p.setPen(QColor::fromRgb(ACanvas.Theme().GetFonts(stfComment).Color));
  p.drawText(QRect(40, 12, 130, 16), Qt::AlignVCenter, QStringLiteral("Greetings"));
  ACanvas.DrawThemeElement(steNamePublic, QRect(14, 40, 80, 20));
  ACanvas.DrawThemeElement(steField, QRect(100, 40, 150, 20));
  p.setFont(ACanvas.Font(stfValue));
  p.setPen(Qt::black);
  p.drawText(QRect(107, 40, 140, 20), Qt::AlignVCenter, QStringLiteral("Kind regards,"));
  ACanvas.SelectionFill(QRect(107, 43, 30, 14), true);
  ACanvas.DrawThemeElementAt(steNeedValueSign, QPoint(256, 43));
  ACanvas.DrawThemeElementAt(steErrorSign, QPoint(274, 43));
  ACanvas.DrawThemeElement(steElement, QRect(14, 68, 60, 24));
  ACanvas.DrawThemeElement(steElementCommand, QRect(80, 68, 60, 24));
  ACanvas.DrawThemeElement(steElementExpression, QRect(146, 68, 60, 24));
  ACanvas.DrawThemeElement(steElementTechnical, QRect(212, 68, 60, 24));
  ACanvas.DrawThemeElement(steContainer, QRect(14, 100, 90, 36));
  ACanvas.DrawThemeElement(steImageChess, QRect(20, 106, 40, 24));
  ACanvas.DrawThemeElement(steSubstitution, QRect(112, 100, 70, 21));
  ACanvas.DrawThemeElementAt(steCheckBoxChecked, QPoint(190, 104));
  ACanvas.DrawThemeElementAt(steCheckBoxUnchecked, QPoint(206, 104));
  ACanvas.DrawThemeElement(steUnaccepted, QRect(226, 100, 80, 20));
  ACanvas.DrawText(QPoint(230, 102), Qt::darkRed, QStringLiteral("<Odd/>"));
  ACanvas.DrawThemeElement(steMark, QRect(224, 98, 84, 24));
  ACanvas.DrawThemeElement(steDescription, QRect(112, 124, 120, 16));
  ACanvas.DisabledVeil(QRect(240, 124, 66, 16));
  ACanvas.FocusFrame(QRect(98, 38, 154, 24));
}

TEST(BuiltInSample, MatchesItsReferenceAtOneAndTwoTimes)
{
  for (const qreal ratio : {1.0, 2.0}) {
    TSheetCanvas canvas;
    canvas.BeginPass(QRect(0, 0, 320, 150), ratio);
    PaintSample(canvas);
    const QImage image = canvas.PassImage();
    canvas.EndPass(nullptr);
    EXPECT_TRUE(MatchesReference(image, ratio == 1 ? QStringLiteral("Sample") : QStringLiteral("Sample@2x")));
  }
}

} // namespace
} // namespace KqTest
