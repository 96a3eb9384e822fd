// Icon and cursor files of every depth, with and without masks, embedded PNG entries and hot spots
// decode to the pixels the format defines.
#include "render/IconImage.h"
#include "IconBuilder.h"
#include "render/GDIPlusImage.h"
#include "render/UniversalImage.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

constexpr int W = 5; // odd, so rows are padded at every depth
constexpr int H = 3;

// The 555 words of 16-bit images and the colours they stand for.
const std::vector<std::pair<uint32_t, QRgb>> Words555 = {
    {0x7FFF, qRgb(255, 255, 255)}, {0x001F, qRgb(0, 0, 255)},  {0x03E0, qRgb(0, 255, 0)},
    {0x7C00, qRgb(255, 0, 0)},     {0x0010, qRgb(0, 0, 0x84)}, {0x4210, qRgb(0x84, 0x84, 0x84)},
    {0x0000, qRgb(0, 0, 0)},       {0x8001, qRgb(0, 0, 8)}, // the top bit is unused
};

// One entry of depth ABits whose pixels cover its palette, with black and non-black pixels in the
// masked middle row; ALogical receives each pixel's colour as the format defines it.
TIconEntrySpec DepthEntry(int ABits, std::function<QRgb(int, int)>& ALogical)
{
  TIconEntrySpec e;
  e.Width = W;
  e.Height = H;
  e.BitCount = ABits;
  // Depths from 4 up force pixel (2, 1) to raw 0; at depth 1 the formula already gives 0 at (1, 1)
  // and (3, 1). Either way row 1 holds both black and other colours, which the masked cases need.
  auto black = [](int x, int y) { return x == 2 && y == 1; };
  switch (ABits) {
  case 1:
    e.Palette = {qRgb(0, 0, 0), qRgb(200, 30, 40)};
    e.Pixel = [](int x, int y) { return uint32_t((x + y) % 2); };
    break;
  case 4:
    for (int i = 0; i < 16; ++i)
      e.Palette.push_back(qRgb(i * 16, 255 - i * 16, i * 7 + 1));
    // Apart from the black one, the 15 pixels each use a different index from 1 to 15: (4, 2)
    // gives 14 % 15 + 1 = 15, and (2, 1) takes 0 instead of 8.
    e.Pixel = [=](int x, int y) { return black(x, y) ? 0u : uint32_t((x + 5 * y) % 15 + 1); };
    // The loop made entry 0 qRgb(0, 255, 1); without this override the masked row would hold no
    // black pixel and none would turn transparent.
    e.Palette[0] = qRgb(0, 0, 0);
    break;
  case 8:
    for (int i = 0; i < 256; ++i)
      e.Palette.push_back(qRgb(i, (i * 3) & 255, (i * 7 + 1) & 255));
    e.Palette[0] = qRgb(0, 0, 0);
    e.Pixel = [=](int x, int y) { return black(x, y) ? 0u : uint32_t((x * 37 + y * 91) % 255 + 1); };
    break;
  case 16:
    e.Pixel = [=](int x, int y) {
      return black(x, y) ? 0u : Words555[size_t(x + 5 * y) % Words555.size()].first;
    };
    break;
  case 24:
    e.Pixel = [=](int x, int y) { return black(x, y) ? 0u : qRgb(x * 50, y * 80 + 10, 255 - x * 40); };
    break;
  case 32:
    e.Pixel = [=](int x, int y) {
      // Alpha goes by column, so a row mixes opaque, half-transparent and fully transparent
      // pixels. The black pixel is raw 0, alpha included.
      static const int alpha[W] = {255, 128, 0, 64, 255};
      return black(x, y) ? 0u : qRgba(x * 50, y * 80 + 10, 200, alpha[x]);
    };
    break;
  }
  // ALogical outlives this function, so it holds its own copy of the entry instead of a reference
  // to the local e. Changes made later to the returned entry do not reach it.
  const TIconEntrySpec copy = e;
  ALogical = [copy](int x, int y) -> QRgb {
    const uint32_t v = copy.Pixel(x, y);
    switch (copy.BitCount) {
    case 16:
      // The colour is looked up, not computed. Five bits widen to eight by repeating the top ones:
      // 0x10 becomes 0x80 | 0x04 = 0x84.
      for (const auto& [word, colour] : Words555)
        if (word == v) return colour;
      return 0xDEADBEEF;
    case 24:
      // The file stores no alpha at this depth, so the raw black pixel 0 must come back as opaque
      // 0xFF000000.
      return v | 0xFF000000u;
    case 32:
      return v;
    default:
      return copy.Palette[v];
    }
  };
  return e;
}

// What the frame holds, unpremultiplied logic applied: a set mask bit shows black colour bits as
// transparent and all others as opaque black.
QRgb Expected(QRgb ALogical, bool AMasked)
{
  // The comparison drops alpha, so 0xFF000000 and raw 0 both become transparent, while qRgb(200,
  // 30, 40) becomes opaque black.
  if (AMasked) return (ALogical & 0xFFFFFF) == 0 ? 0 : 0xFF000000u;
  return ALogical;
}

QBuffer* Stream(const QByteArray& ABytes)
{
  // The caller owns the buffer. It keeps its own data, so ABytes may be a temporary; setData must
  // come before open because QBuffer refuses new data while open.
  auto* buffer = new QBuffer;
  buffer->setData(ABytes);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

void Load(TUniversalImage& AImage, const QByteArray& ABytes)
{
  std::unique_ptr<QBuffer> buffer(Stream(ABytes));
  AImage.LoadFromStream(*buffer);
}

QRgb Raw(const QImage& AFrame, int AX, int AY)
{
  // Reads the stored 32-bit word, so the frame needs a 32-bit format. In a premultiplied frame a
  // translucent colour must be premultiplied before it is compared.
  return reinterpret_cast<const QRgb*>(AFrame.constScanLine(AY))[AX];
}

struct TDepthCase
{
  int Bits;
  bool Masked;
};

class IconDepthTest : public testing::TestWithParam<TDepthCase>
{
};

TEST_P(IconDepthTest, DecodesToTheFormatsPixels)
{
  const auto [bits, masked] = GetParam();
  std::function<QRgb(int, int)> logical;
  TIconEntrySpec e = DepthEntry(bits, logical);
  auto mask = [](int, int y) { return y == 1; };
  // Without a mask function the builder still writes the mask rows, all zero, so MaskSize is 12 in
  // both cases.
  if (masked) e.Mask = mask;
  const QByteArray bytes = BuildIcon(1, {e});

  TIconImage icon;
  {
    std::unique_ptr<QBuffer> buffer(Stream(bytes));
    icon.LoadFromStream(*buffer);
  }
  ASSERT_EQ(icon.Count(), 1);
  EXPECT_FALSE(icon.IsCursor);
  const TKIconData& d = icon.Entries[0];
  EXPECT_EQ(d.BitCount, bits);
  // The header size includes the colour table of four bytes per entry: 40 + 64 = 104 at 4 bits, 40
  // + 1024 = 1064 at 8, and 40 alone above that.
  EXPECT_EQ(d.HeaderSize, 40 + (bits <= 8 ? 4 << bits : 0));
  EXPECT_EQ(d.ColorSize, RowBytes(W, bits) * H);
  EXPECT_EQ(d.MaskSize, 4 * H);
  EXPECT_EQ(icon.GetImageSizes(0), QSize(W, H));

  TUniversalImage image;
  Load(image, bytes);
  ASSERT_EQ(image.FrameCount(), 1);
  const QImage& frame = *image.FirstFrame();
  ASSERT_EQ(frame.size(), QSize(W, H));
  EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
  // These counters prove that the masked row reached both outcomes of Expected; a change to
  // DepthEntry that lost one of them would otherwise pass unnoticed.
  int transparent = 0, black = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool set = masked && mask(x, y);
      const QRgb want = Expected(logical(x, y), set);
      if (set) ++(want == 0 ? transparent : black);
      // At 32 bits, pixel (1, 0) is (50, 10, 200) with alpha 128 and must be stored as (25, 5,
      // 100) with alpha 128.
      EXPECT_EQ(Raw(frame, x, y), qPremultiply(want)) << "pixel " << x << "," << y;
    }
  if (masked) {
    EXPECT_GT(transparent, 0);
    EXPECT_GT(black, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, IconDepthTest,
                         testing::Values(TDepthCase{1, false}, TDepthCase{1, true}, TDepthCase{4, false},
                                         TDepthCase{4, true}, TDepthCase{8, false}, TDepthCase{8, true},
                                         TDepthCase{16, false}, TDepthCase{16, true}, TDepthCase{24, false},
                                         TDepthCase{24, true}, TDepthCase{32, false}, TDepthCase{32, true}),
                         [](const testing::TestParamInfo<TDepthCase>& AInfo) {
                           return "Bits" + std::to_string(AInfo.param.Bits) +
                                  (AInfo.param.Masked ? "Masked" : "");
                         });

TEST(IconImageTest, EntriesBecomeFramesInDirectoryOrderWithEmbeddedPngDecoded)
{
  std::function<QRgb(int, int)> logical8, logical24;
  TIconEntrySpec first = DepthEntry(8, logical8);
  QImage png(4, 2, QImage::Format_ARGB32);
  png.fill(qRgba(10, 20, 30, 255));
  png.setPixel(3, 1, qRgba(255, 0, 0, 128));
  TIconEntrySpec second;
  second.Embedded = PngBytes(png);
  second.DirWidth = 0; // 256
  second.DirHeight = 0;
  TIconEntrySpec third = DepthEntry(24, logical24);
  third.Trailing = QByteArray(7, 'x'); // skipped by BytesInRes
  const QByteArray bytes = BuildIcon(1, {first, second, third});

  TIconImage icon;
  std::unique_ptr<QBuffer> buffer(Stream(bytes));
  icon.LoadFromStream(*buffer);
  ASSERT_EQ(icon.Count(), 3);
  QByteArray embedded;
  EXPECT_FALSE(icon.GetEmbedded(0, embedded));
  ASSERT_TRUE(icon.GetEmbedded(1, embedded));
  EXPECT_EQ(embedded, second.Embedded);
  EXPECT_EQ(icon.GetImageSizes(1), QSize(256, 256)); // the directory's 0 stands for 256
  EXPECT_EQ(icon.GetImageSizes(2), QSize(W, H));

  TUniversalImage image;
  Load(image, bytes);
  ASSERT_EQ(image.FrameCount(), 3);
  EXPECT_EQ(Raw(*image.GetImages(0), 1, 1), logical8(1, 1));
  const QImage& decoded = *image.GetImages(1);
  // The frame takes its size from the PNG itself, although GetImageSizes reports the directory's
  // 256 × 256 for the same entry.
  ASSERT_EQ(decoded.size(), QSize(4, 2));
  EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(Raw(decoded, 0, 0), qRgba(10, 20, 30, 255));
  EXPECT_EQ(Raw(decoded, 3, 1), qPremultiply(qRgba(255, 0, 0, 128)));
  // The last pixel of the last frame, (200, 170, 95), comes out right only if the reader found
  // where the third entry starts.
  EXPECT_EQ(Raw(*image.GetImages(2), 4, 2), logical24(4, 2));
}

TEST(IconImageTest, CursorKeepsItsHotSpots)
{
  std::function<QRgb(int, int)> logical;
  TIconEntrySpec e = DepthEntry(1, logical);
  // A cursor's directory keeps the hot spot in the two words where an icon has planes and bit
  // count, so the builder's fields for those carry it here.
  e.Planes = 3;      // hot spot x
  e.DirBitCount = 2; // hot spot y
  TIconEntrySpec big = DepthEntry(32, logical);
  big.Planes = 17;
  big.DirBitCount = 31;
  const QByteArray bytes = BuildIcon(2, {e, big});

  TIconImage icon;
  std::unique_ptr<QBuffer> buffer(Stream(bytes));
  icon.LoadFromStream(*buffer);
  EXPECT_TRUE(icon.IsCursor);
  ASSERT_EQ(icon.Count(), 2);
  EXPECT_EQ(icon.Entries[0].HotSpotX, 3);
  EXPECT_EQ(icon.Entries[0].HotSpotY, 2);
  EXPECT_EQ(icon.Entries[1].HotSpotX, 17);
  EXPECT_EQ(icon.Entries[1].HotSpotY, 31);
  EXPECT_EQ(icon.Entries[0].BitCount, 1); // the bitmap header's depth replaces the directory's

  TUniversalImage image;
  Load(image, bytes);
  EXPECT_EQ(image.FrameCount(), 2);
}

TEST(IconImageTest, StoredOffsetsAreNotUsedToSeek)
{
  std::function<QRgb(int, int)> logical;
  TIconEntrySpec e = DepthEntry(4, logical);
  // The image really starts at byte 6 + 16 = 22. A reader that sought to this offset would find
  // nothing, so decoding shows that it reads straight on from the directory.
  e.ImageOffset = 0xFFFFFFF0u;
  TIconImage icon;
  std::unique_ptr<QBuffer> buffer(Stream(BuildIcon(1, {e})));
  icon.LoadFromStream(*buffer);
  ASSERT_EQ(icon.Count(), 1);
  EXPECT_EQ(icon.Entries[0].ImageOffset, 0xFFFFFFF0u);
  QImage frame;
  icon.ToBitmap(0, frame);
  EXPECT_EQ(Raw(frame, 4, 0), logical(4, 0));
}

TEST(IconImageTest, ResourceSizeMustCoverHeaderColoursAndMask)
{
  // A 4-bit image: 104 bytes of header and table, then colour and mask rows.
  std::function<QRgb(int, int)> logical;
  TIconEntrySpec e = DepthEntry(4, logical);
  // This comes to 104 + 12 + 12 = 128 bytes, the smallest size the reader may accept.
  const uint32_t needed = 104 + RowBytes(W, 4) * H + RowBytes(W, 1) * H;
  e.BytesInRes = needed;
  {
    TIconImage icon;
    std::unique_ptr<QBuffer> buffer(Stream(BuildIcon(1, {e})));
    icon.LoadFromStream(*buffer);
    EXPECT_EQ(icon.Entries[0].HeaderSize, 104);
  }
  // Only the declared size shrinks, to 127; the stream still holds all 128 bytes, so the refusal
  // must come from the size check and not from a failed read.
  e.BytesInRes = needed - 1;
  TIconImage icon;
  std::unique_ptr<QBuffer> buffer(Stream(BuildIcon(1, {e})));
  try {
    icon.LoadFromStream(*buffer);
    FAIL() << "a short resource was accepted";
  } catch (const EInvalidGraphic& error) {
    EXPECT_EQ(error.Message(), "Invalid icon format");
  }
}

} // namespace
