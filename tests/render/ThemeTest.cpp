/*
 * Checks how a TSheetTheme turns an info text and a picture into element and font data, and how a
 * TSheetThemeHolder picks the theme in use. Colours are given as pixel positions, so an info and
 * its picture have to be changed together. Later tests feed in damaged data, where a load either
 * succeeds or raises EKeyquillError, and write theme files into a temporary folder for the holder
 * to find.
 */
#include "RenderTestSupport.h"

#include "foundation/Exceptions.h"
#include "render/SheetTheme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace KqTest {
namespace {

// --- the built-in theme

TEST(BuiltInTheme, HasTheListedColoursAtItsNamedPixels)
{
  TSheetTheme theme;
  theme.LoadBuiltIn();
  EXPECT_EQ(theme.Picture.size(), QSize(150, 129));
  EXPECT_EQ(theme.Picture2x.size(), QSize(300, 258));
  struct TCase
  {
    TSheetThemeElement Element;
    QRgb Color;
  } cases[] = {
      {steElement, qRgba(67, 101, 254, 133)},         {steElementExpression, qRgba(115, 168, 223, 133)},
      {steElementTechnical, qRgba(13, 98, 195, 133)}, {steElementCommand, qRgba(174, 117, 224, 133)},
      {steField, qRgba(213, 224, 249, 133)},          {steName, qRgba(223, 199, 249, 133)},
      {steNamePrivate, qRgba(242, 213, 202, 133)},    {steNamePublic, qRgba(205, 242, 225, 133)},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(theme.GetElements(c.Element).ColorOver, c.Color)
        << TSheetTheme::ElementKnotName(c.Element).toStdString();
  EXPECT_EQ(theme.GetFonts(stfStone).Color, qRgb(229, 234, 255));
  EXPECT_EQ(theme.GetFonts(stfValue).Color, qRgb(0, 0, 0));
  EXPECT_EQ(theme.GetFonts(stfComment).Color, qRgb(142, 137, 104));
  // The root gives no colours: the built-in values stay.
  EXPECT_EQ(theme.DisableColor, qRgba(220, 220, 220, 190));
  EXPECT_EQ(theme.SelectColor, qRgba(95, 143, 216, 130));
  EXPECT_EQ(theme.SelectInactiveColor, qRgba(237, 237, 230, 185));
}

TEST(BuiltInTheme, ReadsItsInfo)
{
  TSheetTheme theme;
  theme.LoadBuiltIn();
  // The fonts the test machine has.
  EXPECT_EQ(theme.GetFonts(stfValue).Name, QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(theme.GetFonts(stfFixed).Name, QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(theme.GetFonts(stfArt).Name, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(theme.GetFonts(stfArt).Size, 13);
  EXPECT_TRUE(theme.GetFonts(stfComment).Italic);
  EXPECT_EQ(theme.GetFonts(stfComment).Size, 9);

  const TSheetThemeElementData& description = theme.GetElements(steDescription);
  // Cut holds position and size, while the info text gives inclusive right and bottom edges: this
  // piece covers x 80 to 108 and y 0 to 15, which makes 29 by 16.
  EXPECT_EQ(description.Cut, QRect(80, 0, 29, 16));
  EXPECT_EQ(description.Zones, QMargins(14, 9, 4, 4));
  EXPECT_EQ(description.Padding, QMargins(14, 2, 7, 4));
  EXPECT_EQ(description.MouseTransparent, QMargins(8, 0, 2, 2));
  EXPECT_EQ(description.Margins, QMargins(-3, -5, 0, 0));
  const TSheetThemeElementData& frame = theme.GetElements(steLogicFrame);
  EXPECT_EQ(frame.FillModeLeft, TSheetThemeElementData::fmTile);
  EXPECT_EQ(frame.FillModeClient, TSheetThemeElementData::fmEmpty);
  // Not resizable: read without zones.
  EXPECT_EQ(theme.GetElements(steCheckBoxChecked).Zones, QMargins());
  EXPECT_EQ(theme.GetElements(steCheckBoxChecked).Padding, QMargins(14, 1, 2, 1));
  EXPECT_EQ(theme.CutSize(steErrorSign), QSize(14, 14));
  EXPECT_EQ(theme.CutSize(steSubstitutionContinue), QSize(2, 21));
  // "Sheet" and "CheckBox" have no cut: the whole picture.
  EXPECT_EQ(theme.SourceRect(steSheet), QRect(0, 0, 150, 129));
  EXPECT_EQ(theme.MinWidth(steElement), 22);
  EXPECT_EQ(theme.MinHeight(steField), 12);
}

// --- reading a theme info

const QString PlainInfo = QStringLiteral(R"(<Info>
  <Field Cut="1,2,3,4" Padding="1,2,3,4" ColorOver="5,0"/>
  <Name Padding="7,7,7,7" Margins="-3,-3,-3,-3"/>
  <Element Cut="0,0,0,0" FillModeClient="3" FillModeLeft="1" Zone="2,x,,99999"/>
  <Error Zone="3,3,3,3" FillModeClient="1"/>
  <Comment Margins="-20000,5,abc" Padding="-1,20000,2,2" MouseTransparent="1,2,3,4,5,6"/>
  <Unknown Cut="1,1,1,1"/>
  <CodeFont Name="No Such Font, dejavu sans mono ,DejaVu Sans" Size="12" Bold="1" Color="5,0" SecondColor="6,0"/>
  <FixedFont Name="No Such Font" Size="x" Bold="yes" SecondColor="7,0"/>
</Info>)");

// The three pixels set in the top row are the ones PlainInfo names as "5,0", "6,0" and "7,0". The
// 10 by 8 size matters too: whole-picture cuts and the oversized cut among the bad themes are
// measured against it.
QImage PlainPicture()
{
  QImage picture = Filled(10, 8, qRgba(10, 20, 30, 255));
  picture.setPixel(5, 0, qRgba(67, 101, 254, 133));
  picture.setPixel(6, 0, qRgba(1, 2, 3, 200));
  picture.setPixel(7, 0, 0);
  return picture;
}

TEST(ThemeInfo, FallbacksFollowTheChain)
{
  TSheetTheme theme;
  LoadTheme(theme, PlainInfo, PlainPicture());
  // "NamePrivate" is missing: "Name" is read; "Container" is missing: "Field" is read.
  EXPECT_EQ(theme.GetElements(steNamePrivate).Padding, QMargins(7, 7, 7, 7));
  // The fallback picks a whole knot, not single attributes: "Name" has no Cut, and the one of
  // "Field" further down the chain is not taken in its place.
  EXPECT_EQ(theme.GetElements(steNamePrivate).Cut, QRect());
  EXPECT_EQ(theme.GetElements(steContainer).Padding, QMargins(1, 2, 3, 4));
  EXPECT_EQ(theme.GetElements(steImageContainer).Cut, QRect(1, 2, 3, 3));
  // Without "Name" as well, "Field" is read.
  TSheetTheme bare;
  LoadTheme(bare, QStringLiteral(R"(<Info><Field Padding="4,4,4,4"/></Info>)"), PlainPicture());
  EXPECT_EQ(bare.GetElements(steNamePrivate).Padding, QMargins(4, 4, 4, 4));
  // No knot on the whole chain: everything takes its default.
  EXPECT_EQ(bare.GetElements(steLogicFrame).Padding, QMargins());
  EXPECT_EQ(bare.SourceRect(steLogicFrame), QRect(0, 0, 10, 8));
  // "NeedValue" falls back to "Error".
  EXPECT_EQ(theme.GetElements(steNeedValueSign).Zones, QMargins());
}

TEST(ThemeInfo, ValuesAreReadByTheirForms)
{
  TSheetTheme theme;
  LoadTheme(theme, PlainInfo, PlainPicture());
  // A cut of 1,2,3,4 is a 3 by 3 piece at (1, 2); four zeros are the whole picture.
  EXPECT_EQ(theme.SourceRect(steField), QRect(1, 2, 3, 3));
  EXPECT_EQ(theme.SourceRect(steElement), QRect(0, 0, 10, 8));
  const TSheetThemeElementData& element = theme.GetElements(steElement);
  EXPECT_EQ(element.FillModeClient, TSheetThemeElementData::fmStretch) << "3 is out of range";
  EXPECT_EQ(element.FillModeLeft, TSheetThemeElementData::fmTile);
  // Each part of "2,x,,99999" is read by itself: 2 is kept, x and the empty part become 0, and
  // 99999 is cut to the limit of 10000.
  EXPECT_EQ(element.Zones, QMargins(2, 0, 0, 10000));
  // Not resizable: zones and fill modes are not read.
  EXPECT_EQ(theme.GetElements(steErrorSign).Zones, QMargins());
  EXPECT_EQ(theme.GetElements(steErrorSign).FillModeClient, TSheetThemeElementData::fmStretch);
  const TSheetThemeElementData& comment = theme.GetElements(steComment);
  // Margins may be negative, down to -10000; the unreadable third part and the missing fourth both
  // give 0.
  EXPECT_EQ(comment.Margins, QMargins(-10000, 5, 0, 0));
  // Padding has 0 as its lower limit, so -1 becomes 0 where a margin would keep it.
  EXPECT_EQ(comment.Padding, QMargins(0, 10000, 2, 2));
  EXPECT_EQ(comment.MouseTransparent, QMargins(1, 2, 3, 4));
  // Pixels keep their alpha for tints, drop it for font colours.
  EXPECT_EQ(theme.GetElements(steField).ColorOver, qRgba(67, 101, 254, 133));
  const TSheetThemeFontData& code = theme.GetFonts(stfValue);
  // The list is tried from the left: the first font does not exist here, and the second matches in
  // spite of its lower case and the spaces around it. The result has the font's own spelling.
  EXPECT_EQ(code.Name, QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(code.BaseSize, 12);
  EXPECT_TRUE(code.Bold);
  EXPECT_EQ(code.Color, qRgb(67, 101, 254));
  EXPECT_TRUE(code.HasSecondColor);
  EXPECT_EQ(code.SecondColor, qRgb(1, 2, 3));
  const TSheetThemeFontData& fixed = theme.GetFonts(stfFixed);
  EXPECT_EQ(fixed.Name, QString());
  EXPECT_EQ(fixed.BaseSize, 0);
  EXPECT_FALSE(fixed.Bold);
  EXPECT_FALSE(fixed.HasSecondColor) << "a pixel whose colour is 0 is none";
  // A missing font knot: no name, size 0, black.
  EXPECT_EQ(theme.GetFonts(stfArt).Name, QString());
  EXPECT_EQ(theme.GetFonts(stfArt).Color, qRgb(0, 0, 0));
}

TEST(ThemeInfo, PixelCoordinatesAreClampedAndRootColoursRead)
{
  // Two corner pixels differ from the rest, so a wrong clamp shows in the colour. In this 4 by 4
  // picture 99,-5 ends at (3, 0) and -1,100 at (0, 3).
  QImage picture = Filled(4, 4, qRgba(0, 0, 0, 255));
  picture.setPixel(3, 0, qRgba(1, 2, 3, 4));
  picture.setPixel(0, 3, qRgba(9, 8, 7, 6));
  TSheetTheme theme;
  LoadTheme(theme, QStringLiteral(R"(<X DisableColor="99,-5" SelectColor="-1,100"/>)"), picture);
  EXPECT_EQ(theme.DisableColor, qRgba(1, 2, 3, 4));
  EXPECT_EQ(theme.SelectColor, qRgba(9, 8, 7, 6));
  EXPECT_EQ(theme.SelectInactiveColor, TSheetTheme::DefaultSelectInactiveColor);
}

TEST(ThemeInfo, SizeStepScalesMarginsAndPaddingAndFonts)
{
  TSheetTheme theme;
  LoadTheme(theme, PlainInfo, PlainPicture());
  theme.ApplySizeStep(2);
  // At step 2 the expected numbers fit five thirds of the base: 7 gives 11.67 and then 12, and -3
  // gives -5 with its sign kept.
  EXPECT_EQ(theme.GetElements(steName).PaddingScaled, QMargins(12, 12, 12, 12));
  EXPECT_EQ(theme.GetElements(steName).MarginsScaled, QMargins(-5, -5, -5, -5));
  // A font gains 2 points a step, 12 to 16 here. BaseSize stays as read, so that a later step
  // starts from it and not from a scaled size.
  EXPECT_EQ(theme.GetFonts(stfValue).Size, 16);
  EXPECT_EQ(theme.GetFonts(stfValue).BaseSize, 12);
  // A load keeps the step.
  LoadTheme(theme, QStringLiteral(R"(<Info><Field Padding="6,6,6,6"/><CodeFont Size="10"/></Info>)"),
            PlainPicture());
  EXPECT_EQ(theme.GetElements(steField).PaddingScaled, QMargins(10, 10, 10, 10));
  EXPECT_EQ(theme.GetFonts(stfValue).Size, 14);
  theme.ApplySizeStep(1);
  EXPECT_EQ(theme.GetElements(steField).PaddingScaled, QMargins(8, 8, 8, 8));
  EXPECT_EQ(theme.GetFonts(stfValue).Size, 12);
  // A step of 7 acts like step 0, which brings back the base values 6 and 10.
  theme.ApplySizeStep(7);
  EXPECT_EQ(theme.GetElements(steField).PaddingScaled, QMargins(6, 6, 6, 6));
  EXPECT_EQ(theme.GetFonts(stfValue).Size, 10);
}

// --- bad input

// A PNG header that claims AWidth by AHeight pixels and has no data.
QByteArray PngHeader(uint32_t AWidth, uint32_t AHeight)
{
  // CRC-32 worked bit by bit: 0u - (c & 1) is all ones when the lowest bit is set and zero
  // otherwise. The cast to uint8_t keeps bytes above 127 from spreading their sign into the upper
  // bits.
  auto crc = [](const QByteArray& ABytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : ABytes) {
      c ^= uint8_t(ch);
      for (int k = 0; k < 8; ++k)
        c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t AValue) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
      b[i] = char(AValue >> (24 - 8 * i));
    return b;
  };
  QByteArray chunk =
      QByteArray("IHDR") + be32(AWidth) + be32(AHeight) + QByteArray("\x08\x06\x00\x00\x00", 5);
  // The length 13 counts the chunk's data without its four-letter type, while the checksum covers
  // both. It has to be right, or the header would be rejected as damaged before its huge size
  // matters.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc(chunk));
}

TEST(ThemeInfo, BadThemesRaiseAndLeaveTheThemeAsItWas)
{
  const QByteArray goodPicture = PngBytes(PlainPicture());
  const QByteArray truncated = goodPicture.left(goodPicture.size() / 2);
  // The last case is one column too wide: edges are inclusive, so 0,0,10,7 needs 11 by 8 pixels
  // and the picture has 10 by 8.
  struct TCase
  {
    const char* What;
    QByteArray Info;
    QByteArray Picture;
  } cases[] = {
      {"info not in the markup format", "just some words", goodPicture},
      {"no picture", "<Info/>", QByteArray()},
      {"damaged picture", "<Info/>", QByteArray("\x89PNG\r\n\x1a\nrubbish", 16)},
      {"truncated picture", "<Info/>", truncated},
      {"huge picture", "<Info/>", PngHeader(100000, 100000)},
      {"picture smaller than a piece", R"(<Info><Field Cut="0,0,10,7"/></Info>)", goodPicture},
  };
  for (const TCase& c : cases) {
    TSheetTheme theme;
    // The built-in theme is loaded first so that there is something to lose: the size and padding
    // checked below are its values, not those of a half-read theme.
    theme.LoadBuiltIn();
    EXPECT_THROW(theme.LoadFromData(c.Info, c.Picture), EKeyquillError) << c.What;
    EXPECT_EQ(theme.Picture.size(), QSize(150, 129)) << c.What;
    EXPECT_EQ(theme.GetElements(steField).Padding, QMargins(7, 1, 7, 1)) << c.What;
  }
}

TEST(ThemeInfo, DamagedThemesLoadOrRaiseAndAlwaysDraw)
{
  QFile infoFile(QStringLiteral(":/theme/OmnipadDefaultThemeInfo.txt"));
  QFile pictureFile(QStringLiteral(":/theme/OmnipadDefaultThemeImage.png"));
  ASSERT_TRUE(infoFile.open(QIODevice::ReadOnly) && pictureFile.open(QIODevice::ReadOnly));
  const QByteArray info = infoFile.readAll(), picture = pictureFile.readAll();
  // Digits, commas and minus signs where numbers stand give odd zones, cuts and modes.
  const char replacements[] = "0123456789,-x\"<>/ ";
  uint32_t seed = 12345;
  // Steps a linear congruential generator that wraps at 32 bits, then drops the low 8 bits, which
  // repeat in short cycles. The seed is fixed, so a failing round can be repeated.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int loaded = 0, raised = 0;
  QImage target(64, 48, QImage::Format_ARGB32_Premultiplied);
  for (int round = 0; round < 300; ++round) {
    QByteArray damagedInfo = info, damagedPicture = picture;
    for (int k = 0; k < 8; ++k)
      damagedInfo[int(next() % info.size())] = replacements[next() % (sizeof(replacements) - 1)];
    // The text is damaged in every round, picture bytes in every third, and the picture is cut
    // short in every seventh: round 21 gets all three, round 1 just the text.
    if (round % 3 == 0)
      for (int k = 0; k < 4; ++k)
        damagedPicture[int(next() % picture.size())] = char(next());
    if (round % 7 == 0) damagedPicture.truncate(int(next() % picture.size()));
    TSheetTheme theme;
    try {
      theme.LoadFromData(damagedInfo, damagedPicture);
      ++loaded;
    } catch (const EKeyquillError&) {
      ++raised;
    }
    target.fill(Qt::white);
    QPainter painter(&target);
    for (int e = 0; e < SheetThemeElementCount; ++e) {
      // The first rectangle runs from x -3 to 66, past both sides of the 64 pixel wide target, and
      // grows in height with e. The next is 3 by 2, so zones can be larger than the space there
      // is.
      theme.Draw(painter, TSheetThemeElement(e), QRect(-3, 2, 70, 5 + e));
      theme.Draw(painter, TSheetThemeElement(e), QRect(1, 1, 3, 2));
      theme.DrawAt(painter, TSheetThemeElement(e), QPoint(e, -e), qRgba(0, 0, 200, 100));
    }
  }
  // Both outcomes have to occur, or the damage would be too heavy or too light to test one of the
  // paths.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(raised, 0);
}

// --- theme selection

class ThemeFolder : public ::testing::Test
{
protected:
  QTemporaryDir Folder;
  // A failed ASSERT_TRUE leaves this helper but not the test that called it. The file is closed on
  // return, so its bytes are written before a holder looks for them.
  void Write(const QString& AName, const QByteArray& ABytes)
  {
    QFile file(Folder.path() + u'/' + AName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
  }
};

TEST_F(ThemeFolder, APairReplacesTheBuiltInLookAndTheStepChangesEveryFont)
{
  // The cut 0,0,3,3 covers the whole 4 by 4 picture. The font sizes 8 to 12 follow the order of
  // TSheetThemeFont, which the loop below relies on.
  Write(QStringLiteral("Mine.txt"), R"(<ThemeInfo><Field Cut="0,0,3,3" Padding="5,5,5,5"/>
    <ElementFont Size="8"/><CodeFont Size="9"/><FixedFont Size="10"/><ArtFont Size="11"/><CommentFont Size="12"/>
  </ThemeInfo>)");
  Write(QStringLiteral("Mine.png"), PngBytes(Filled(4, 4, qRgba(200, 0, 0, 255))));
  Write(QStringLiteral("Broken.txt"), "<ThemeInfo/>");
  TSheetThemeHolder holder;
  holder.ThemesFolder = Folder.path();
  EXPECT_EQ(holder.ThemeNames(), QStringList({"Default", "Broken", "Mine"}));
  EXPECT_EQ(holder.Theme().Picture.size(), QSize(150, 129));

  holder.SetName(QStringLiteral("Mine"));
  EXPECT_FALSE(holder.HasTheme()) << "a new name drops the theme";
  // The load happens in this call, not in SetName. The reference must not be used after the next
  // change of name, which drops the theme.
  TSheetTheme& mine = holder.Theme();
  EXPECT_EQ(mine.Picture.size(), QSize(4, 4));
  EXPECT_EQ(mine.GetElements(steField).PaddingScaled, QMargins(5, 5, 5, 5));
  EXPECT_TRUE(mine.LoadError().isEmpty());
  QImage painted(4, 4, QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::white);
  {
    QPainter painter(&painted);
    mine.DrawAt(painter, steField, QPoint(0, 0));
  }
  EXPECT_EQ(painted.pixel(1, 1), qRgb(200, 0, 0));

  holder.SetSizeStep(2);
  EXPECT_EQ(&holder.Theme(), &mine) << "a new step is applied to the theme in place";
  for (int f = 0; f < SheetThemeFontCount; ++f)
    EXPECT_EQ(mine.GetFonts(TSheetThemeFont(f)).Size, 8 + f + 4) << f;
  EXPECT_EQ(mine.GetElements(steField).PaddingScaled, QMargins(9, 9, 9, 9));

  // A pair without its picture and a missing pair give the built-in theme, which keeps the step.
  for (const char* name : {"Broken", "Missing"}) {
    // A pair that cannot be loaded raises nothing here: the reason goes to LoadError. The 14 is
    // the built-in size 10 plus 4 points for step 2.
    holder.SetName(QString::fromLatin1(name));
    EXPECT_EQ(holder.Theme().Picture.size(), QSize(150, 129)) << name;
    EXPECT_FALSE(holder.Theme().LoadError().isEmpty()) << name;
    EXPECT_EQ(holder.Theme().GetFonts(stfValue).Size, 14) << name;
  }
  // The built-in name is matched without regard to case, so this is not a failed load and
  // LoadError is empty again.
  holder.SetName(QStringLiteral("default"));
  EXPECT_EQ(holder.Theme().Picture.size(), QSize(150, 129));
  EXPECT_TRUE(holder.Theme().LoadError().isEmpty());
}

} // namespace
} // namespace KqTest
