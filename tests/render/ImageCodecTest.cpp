// The codec service round-trips the five formats, the universal image picks its reader by content
// or extension, and its frames blend when drawn.
#include "IconBuilder.h"
#include "render/GDIPlusImage.h"
#include "render/SheetTheme.h"
#include "render/UniversalImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <random>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Reads the stored 32-bit value as it is, where QImage::pixel would convert a premultiplied one
// back to straight alpha. The image needs a 32-bit format and the position must lie inside it, as
// nothing is checked here.
QRgb Raw(const QImage& AFrame, int AX, int AY)
{
  return reinterpret_cast<const QRgb*>(AFrame.constScanLine(AY))[AX];
}

// Goes through the stream reader, so the content alone picks the decoder. Returns a null image
// when no frame came out; MaxDistance then sees a size mismatch, but Raw must not be called on it.
QImage Decode(const QByteArray& ABytes)
{
  QBuffer buffer;
  buffer.setData(ABytes);
  buffer.open(QIODevice::ReadOnly);
  TUniversalImage image;
  image.LoadFromStream(buffer);
  EXPECT_EQ(image.FrameCount(), 1);
  // The frame is returned by value because the image that holds it goes away with this function.
  return image.IsEmpty() ? QImage() : *image.FirstFrame();
}

using TConvert = void (*)(QIODevice&, QIODevice&);

QByteArray Convert(TConvert AConvert, const QByteArray& ASource, const QByteArray& APrefix = QByteArray())
{
  QBuffer source;
  source.setData(ASource);
  source.open(QIODevice::ReadOnly);
  QByteArray out = APrefix;
  QBuffer dest(&out);
  // Append starts writing behind the prefix; with WriteOnly alone the converter would write over
  // it from byte 0.
  dest.open(QIODevice::WriteOnly | QIODevice::Append);
  AConvert(source, dest);
  return out;
}

// The largest of the four channel differences, 0 to 255, taken on the values as given, so
// premultiplied pixels are compared premultiplied.
int Distance(QRgb A, QRgb B)
{
  return std::max({std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)),
                   std::abs(qBlue(A) - qBlue(B)), std::abs(qAlpha(A) - qAlpha(B))});
}

// The largest channel difference between two pictures of the same size.
int MaxDistance(const QImage& A, const QImage& B)
{
  EXPECT_EQ(A.size(), B.size());
  // EXPECT_EQ does not stop the function, so this return keeps Raw inside both pictures. 256 is
  // more than any channel can differ, so it exceeds every tolerance used here.
  if (A.size() != B.size()) return 256;
  int worst = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      worst = std::max(worst, Distance(Raw(A, x, y), Raw(B, x, y)));
  return worst;
}

// Opaque, a few dozen colours, smooth enough for JPEG.
QImage Opaque()
{
  QImage image(24, 16, QImage::Format_ARGB32_Premultiplied);
  // The integer division makes blocks of 4 × 4 pixels: six reds from 0 to 200 and four greens from
  // 0 to 180, 24 colours in all. They fit a GIF palette, so GIF too can be held to a tolerance of
  // 0. Pixel (10, 10), for example, is (80, 120, 128).
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x / 4 * 40, y / 4 * 60, 128));
  return image;
}

// One row of the round-trip test. Name becomes the end of the test's name, so it must be unique
// and hold only letters, digits or underscores. Signature is read up to its first zero byte, so it
// can hold none.
struct TCodecCase
{
  const char* Name;
  TConvert Convert;
  const char* Signature;
  int Tolerance; // JPEG is lossy
  // False skips the two checks of the changed pixels; the opaque pixel is compared either way. It
  // is false for GIF because half transparency cannot come back within 1; its transparency has a
  // test of its own.
  bool KeepsAlpha;
};

class CodecRoundTripTest : public testing::TestWithParam<TCodecCase>
{
};

TEST_P(CodecRoundTripTest, ConvertsAndDecodesBack)
{
  const TCodecCase& c = GetParam();
  const QByteArray png = PngBytes(Opaque());
  const QByteArray prefix("kept");
  const QByteArray out = Convert(c.Convert, png, prefix);
  ASSERT_TRUE(out.startsWith(prefix)); // appended at the destination's position
  const QByteArray encoded = out.mid(prefix.size());
  EXPECT_TRUE(encoded.startsWith(QByteArray(c.Signature))) << encoded.left(8).toHex().constData();
  EXPECT_LE(MaxDistance(Decode(encoded), Opaque()), c.Tolerance);

  QImage alpha = Opaque();
  // setPixel stores the value unchanged in a premultiplied image, so the colour is premultiplied
  // first: (200, 100, 50) at alpha 128 becomes (100, 50, 25, 128).
  alpha.setPixel(1, 1, qPremultiply(qRgba(200, 100, 50, 128)));
  alpha.setPixel(2, 1, 0);
  const QImage back = Decode(Convert(c.Convert, PngBytes(alpha)));
  if (c.KeepsAlpha) {
    // One step of difference is allowed because going to straight alpha in the file and back
    // rounds.
    EXPECT_LE(Distance(Raw(back, 1, 1), Raw(alpha, 1, 1)), 1);
    EXPECT_EQ(Raw(back, 2, 1), 0u);
  }
  EXPECT_LE(Distance(Raw(back, 10, 10), Raw(alpha, 10, 10)), c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTripTest,
                         testing::Values(TCodecCase{"Bmp", ConvertToBmp, "BM", 0, false},
                                         TCodecCase{"Gif", ConvertToGif, "GIF89a", 0, false},
                                         TCodecCase{"Jpeg", ConvertToJpeg, "\xFF\xD8\xFF", 32, false},
                                         TCodecCase{"Png", ConvertToPng, "\x89PNG", 0, true},
                                         TCodecCase{"Tiff", ConvertToTiff, "II*", 0, true}),
                         [](const testing::TestParamInfo<TCodecCase>& AInfo) { return AInfo.param.Name; });

TEST(CodecServiceTest, EveryFormatCanBeReadAndWritten)
{
  EXPECT_NO_THROW(StartImageService());
  for (TImageCodec codec :
       {TImageCodec::Bmp, TImageCodec::Gif, TImageCodec::Jpeg, TImageCodec::Png, TImageCodec::Tiff}) {
    EXPECT_TRUE(ImageServiceCanDecode(codec)) << MimeTypeOfCodec(codec).constData();
    EXPECT_TRUE(ImageServiceCanEncode(codec)) << MimeTypeOfCodec(codec).constData();
  }
}

// The image plugins this process has loaded, by file name.
QStringList LoadedImagePlugins()
{
  QFile maps(QStringLiteral("/proc/self/maps"));
  // The placeholder keeps the list from being empty, so an unreadable map cannot pass for "no
  // plugin loaded".
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("<no maps>")};
  QStringList plugins;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int at = line.indexOf("/imageformats/");
    if (at < 0) continue;
    const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(at))).fileName();
    // A library is mapped in several segments, each with its own line, so its name turns up more
    // than once.
    if (!plugins.contains(name)) plugins << name;
  }
  return plugins;
}

// A 2 × 1 BMP, 24 bits, written by hand so that no encoder is asked.
QByteArray TinyBmp()
{
  QByteArray bytes("BM");
  // The whole file is 62 bytes: 14 of file header, 40 of info header and 8 of pixels. The pixels
  // therefore start at byte 54, which is the offset written below.
  Put32(bytes, 14 + 40 + 8);
  Put32(bytes, 0);
  Put32(bytes, 14 + 40);
  Put32(bytes, 40);
  Put32(bytes, 2);
  Put32(bytes, 1);
  Put16(bytes, 1);
  Put16(bytes, 24);
  // Six zero fields, 24 bytes, complete the 40-byte info header: no compression, and the sizes,
  // resolutions and palette counts left at 0.
  for (int i = 0; i < 6; ++i)
    Put32(bytes, 0);
  // Blue comes first, so this is a red pixel and a green one, then two bytes that pad the row from
  // 6 to a multiple of 4. The length is given because the bytes include zeros.
  bytes.append("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  return bytes;
}

bool Decodes(const QByteArray& ABytes)
{
  TGDIPlusImage image;
  image.LoadFromBytes(ABytes);
  return image.IsLoaded();
}

// Each runs in a process of its own: plugins, once loaded, stay, and the service decides once.
// Reading the theme and PNG or BMP pictures loads no image plugin (asking Qt about its formats
// loads every one with its libraries, which would cost every start), and one format's decoder is
// looked for alone.
TEST(CodecServiceDeathTest, BuiltInFormatsLoadNoPluginAndAFormatLoadsOnlyItsOwn)
{
  // In this style the child starts the test program afresh and runs only this test, so it inherits
  // neither plugins nor service decisions from tests that ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, a different one for each step that fails, since a
  // failed expectation inside it would not reach the parent. The order matters: the plugin list
  // must be looked at before JPEG is asked for, because that question loads a plugin.
  const auto run = [] {
    TSheetTheme theme;
    theme.LoadBuiltIn();
    QFile png(QStringLiteral(":/theme/OmnipadDefaultThemeImage.png"));
    if (theme.Picture.isNull() || !png.open(QIODevice::ReadOnly) || !Decodes(png.readAll()) ||
        !Decodes(TinyBmp()))
      std::_Exit(2);
    if (!LoadedImagePlugins().isEmpty()) {
      std::fprintf(stderr, "loaded: %s\n", qPrintable(LoadedImagePlugins().join(u' ')));
      std::_Exit(3);
    }
    if (!ImageServiceCanDecode(TImageCodec::Jpeg)) std::_Exit(4);
    if (LoadedImagePlugins() != QStringList{QStringLiteral("libqjpeg.so")}) {
      std::fprintf(stderr, "loaded: %s\n", qPrintable(LoadedImagePlugins().join(u' ')));
      std::_Exit(5);
    }
    std::_Exit(0);
  };
  // The empty pattern matches whatever was written to stderr, so only the exit code decides.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Without any plugin only Qt's own formats are read, a JPEG says which decoder is missing, and the
// missing encoders are named.
TEST(CodecServiceDeathTest, WithoutPluginsTheMissingFormatsAreNamed)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    QTemporaryDir nothing;
    // This must come before the first question to the service, which decides once. With an empty
    // folder as the only library path, no plugin can be found.
    QCoreApplication::setLibraryPaths({nothing.path()});
    const bool builtIn = ImageServiceCanDecode(TImageCodec::Png) && ImageServiceCanDecode(TImageCodec::Bmp) &&
                         ImageServiceCanEncode(TImageCodec::Png) && ImageServiceCanEncode(TImageCodec::Bmp);
    const bool plugins = ImageServiceCanDecode(TImageCodec::Jpeg) ||
                         ImageServiceCanDecode(TImageCodec::Gif) ||
                         ImageServiceCanDecode(TImageCodec::Tiff) ||
                         ImageServiceCanEncode(TImageCodec::Jpeg) || ImageServiceCanEncode(TImageCodec::Tiff);
    if (!builtIn || plugins || !Decodes(TinyBmp())) std::_Exit(2);
    try {
      // The signature alone is enough to recognise a JPEG, so the complaint is about the missing
      // decoder and not about unknown data. The length is given because of the zero byte.
      Decodes(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
      std::_Exit(3);
    } catch (const EGdipException& e) {
      if (e.Status() != EGdipException::UnknownImageFormat ||
          !e.Message().contains(QStringLiteral("No JPEG decoder")))
        std::_Exit(4);
    }
    try {
      StartImageService();
      std::_Exit(5);
    } catch (const EGdipException& e) {
      std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
      if (e.Status() != EGdipException::GenericError ||
          !e.Message().contains(QStringLiteral("image/jpeg, image/tiff")))
        std::_Exit(6);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(CodecServiceTest, GifKeepsTransparencyAndApproximatesManyColours)
{
  QImage image(80, 70, QImage::Format_ARGB32_Premultiplied);
  // Red and green alone differ for each pair of x and y, so the 5600 pixels have 5600 colours, far
  // more than the 256 a GIF palette holds.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 3, y * 3, (x * y) & 255));
  image.setPixel(5, 5, 0);
  image.setPixel(6, 5, qPremultiply(qRgba(255, 255, 255, 100)));
  const QImage back = Decode(Convert(ConvertToGif, PngBytes(image)));
  ASSERT_EQ(back.size(), image.size());
  EXPECT_EQ(Raw(back, 5, 5), 0u);
  EXPECT_EQ(Raw(back, 6, 5), 0u); // less than half opaque
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(Raw(image, x, y)) == 255) {
        // ASSERT stops at the first bad pixel instead of reporting thousands of them.
        ASSERT_LE(Distance(Raw(back, x, y), Raw(image, x, y)), 26) << x << "," << y;
      }
}

TEST(CodecServiceTest, GifOfNoiseReadsBackExactlyPastAFullCodeTable)
{
  // Noise of 256 colours fills the 4096-entry code table many times over.
  QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // Red is the index itself, so there are at most 256 colours; they fit the palette exactly
      // and the difference must be 0.
      const uint32_t i = random() % 256;
      image.setPixel(x, y, qRgb(int(i), int(255 - i), int((i * 5) & 255)));
    }
  EXPECT_EQ(MaxDistance(Decode(EncodeGif(image)), image), 0);
  QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
  one.fill(qRgb(1, 2, 3));
  EXPECT_EQ(Raw(Decode(EncodeGif(one)), 0, 0), qRgb(1, 2, 3));
}

// Expects loading to fail with this status and a message that holds AText, and no frame to be left
// behind. The message shows only the status's low byte, so AStatus must stay below 256 for the
// prefix to match.
void ExpectStatus(const QByteArray& ABytes, int AStatus, const QString& AText)
{
  QBuffer buffer;
  buffer.setData(ABytes);
  buffer.open(QIODevice::ReadOnly);
  TUniversalImage image;
  try {
    image.LoadFromStream(buffer);
    ADD_FAILURE() << "decoded " << ABytes.left(8).toHex().constData();
  } catch (const EGdipException& error) {
    EXPECT_EQ(error.Status(), AStatus);
    EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Invalid GDI+ operation (%1)").arg(AStatus)))
        << error.what();
    EXPECT_TRUE(error.Message().contains(AText)) << error.what();
  }
  EXPECT_TRUE(image.IsEmpty());
}

TEST(CodecServiceTest, WhatCannotBeDecodedSaysWhy)
{
  // The statuses tell the cases apart: 2 for empty or damaged data, 6 for a recognised format
  // without a decoder, 13 for data that is not recognised.
  ExpectStatus(QByteArray(), 2, "empty");
  // Placeable WMF, plain WMF and EMF: no decoder on this system.
  ExpectStatus(QByteArray("\xD7\xCD\xC6\x9A\0\0", 6) + QByteArray(40, '\0'), 6, "Metafiles");
  ExpectStatus(QByteArray("\x01\0\x09\0\0\x03", 6) + QByteArray(40, '\0'), 6, "Metafiles");
  ExpectStatus(QByteArray("\x02\0\x09\0\0\x01", 6) + QByteArray(40, '\0'), 6, "Metafiles");
  QByteArray emf("\x01\0\0\0", 4);
  // The 4 bytes above and these 36 put " EMF" at offset 40, where an EMF header has its signature.
  emf += QByteArray(36, '\0') + " EMF" + QByteArray(40, '\0');
  ExpectStatus(emf, 6, "Metafiles");
  // 0, 0, 3, 0 is no icon; neither is text.
  ExpectStatus(QByteArray("\0\0\3\0\1\0", 6) + QByteArray(40, '\0'), 13, "not known");
  ExpectStatus("just some text", 13, "not known");
  ExpectStatus(QByteArray("\x89PNG\r\n\x1A\n") + QByteArray(30, 'z'), 2, "PNG");
}

TEST(CodecServiceTest, TheMessageCarriesTheStatusLowByte)
{
  // 0x1207 has the low byte 7, which the message shows, while Status() keeps the whole value.
  EXPECT_EQ(EGdipException(0x1207).Message(), "Invalid GDI+ operation (7)");
  EXPECT_EQ(EGdipException(0x1207).Status(), 0x1207);
}

TEST(CodecServiceTest, SavingWithoutAPictureFails)
{
  TGDIPlusImage image;
  QBuffer dest;
  dest.open(QIODevice::WriteOnly);
  EXPECT_THROW(image.SaveAsPng(dest), EGdipException);
  // The failure must come before anything is written.
  EXPECT_EQ(dest.size(), 0);
}

TEST(UniversalImageTest, TheFirstBytesChooseTheReader)
{
  // Icon and cursor headers go to our reader: its complaint about the empty directory shows it.
  for (const char* head : {"\0\0\1\0\0\0", "\0\0\2\0\0\0"}) {
    QBuffer buffer;
    buffer.setData(QByteArray(head, 6));
    buffer.open(QIODevice::ReadOnly);
    TUniversalImage image;
    try {
      image.LoadFromStream(buffer);
      ADD_FAILURE() << "an empty directory was accepted";
    } catch (const EFileError& error) {
      EXPECT_EQ(error.Message(), "Stream read error");
    }
  }
  EXPECT_EQ(Raw(Decode(PngBytes(Opaque())), 5, 9), Raw(Opaque(), 5, 9));
}

TEST(UniversalImageTest, TheExtensionChoosesTheReaderOfAFile)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file is closed when the lambda returns, so the bytes are on disk before the path reaches
  // LoadFromFile.
  auto write = [&](const QString& AName, const QByteArray& ABytes) {
    QFile file(dir.filePath(AName));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
    return file.fileName();
  };
  TIconEntrySpec e;
  e.Width = 2;
  e.Height = 2;
  e.BitCount = 24;
  e.Pixel = [](int, int) { return uint32_t(qRgb(1, 2, 3)); };
  const QByteArray icon = BuildIcon(1, {e});
  const QByteArray png = PngBytes(Opaque());

  TUniversalImage image;
  // The capitals show that the extension is compared without regard to case.
  image.LoadFromFile(write("a.ICO", icon));
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(Raw(*image.FirstFrame(), 1, 1), qRgb(1, 2, 3));
  image.LoadFromFile(write("b.cur", icon));
  EXPECT_EQ(image.FrameCount(), 2); // loading appends
  image.Clear();
  // An icon extension reads the bytes as an icon whatever they are; others go to the codecs.
  EXPECT_THROW(image.LoadFromFile(write("c.Ico", png)), EKeyquillError);
  EXPECT_THROW(image.LoadFromFile(write("d.png", icon)), EGdipException);
  // The image was cleared before the two failures, so this shows that neither left a frame behind.
  EXPECT_TRUE(image.IsEmpty());
  // Only the last extension counts, so this file goes to the codecs.
  image.LoadFromFile(write("e.ico.png", png));
  EXPECT_EQ(image.Size(), Opaque().size());
  EXPECT_THROW(image.LoadFromFile(dir.filePath("missing.png")), EFileError);
}

TEST(UniversalImageTest, FramesCopyClearAndDrawWithBlending)
{
  TUniversalImage image;
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.FirstFrame(), nullptr);
  EXPECT_THROW(image.Size(), EKeyquillError);
  QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
  target.fill(qRgb(255, 255, 255));
  image.Draw(target, 0, 0); // nothing to draw
  EXPECT_EQ(Raw(target, 0, 0), qRgb(255, 255, 255));

  // A new frame starts without a picture; the caller assigns one through the returned pointer.
  QImage* first = image.AddFrame();
  *first = QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
  first->fill(qPremultiply(qRgba(0, 0, 255, 128)));
  QImage* second = image.AddFrame();
  *second = QImage(3, 1, QImage::Format_ARGB32_Premultiplied);
  second->fill(qRgb(255, 0, 0));
  EXPECT_EQ(image.FrameCount(), 2);
  // The size is that of the first frame, not the extent of all: the second is 3 wide.
  EXPECT_EQ(image.Size(), QSize(2, 2));
  EXPECT_EQ(image.GetImages(1), second);
  EXPECT_THROW(image.GetImages(2), EKeyquillError);

  {
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    image.Draw(painter, 1, 1); // blends, whatever mode the painter had
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Source);
    // The last argument picks the frame: the red 3 × 1 one covers columns 0 to 2 of the bottom
    // row.
    image.Draw(painter, 0, 3, 1);
  }
  EXPECT_EQ(Raw(target, 0, 0), qRgb(255, 255, 255));
  // Blue at alpha 128 leaves 127/255 of the white, so red and green end near 127. Copying in
  // Source mode would have left a half-transparent pixel instead.
  EXPECT_LE(Distance(Raw(target, 1, 1), qRgb(127, 127, 255)), 1);
  EXPECT_EQ(Raw(target, 2, 3), qRgb(255, 0, 0));

  TUniversalImage copy;
  // The frame already there shows that Assign replaces: appending would give three.
  copy.AddFrame();
  copy.Assign(image);
  ASSERT_EQ(copy.FrameCount(), 2);
  EXPECT_NE(copy.FirstFrame(), image.FirstFrame());
  EXPECT_EQ(*copy.GetImages(1), *second);
  image.Clear();
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(copy.FrameCount(), 2);
}

} // namespace
