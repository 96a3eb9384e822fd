// Damaged, truncated and lying pictures: a clear message, frames decoded before the fault stay,
// nothing crashes and nothing allocates what the data does not hold.
#include "IconBuilder.h"
#include "render/GDIPlusImage.h"
#include "render/IconImage.h"
#include "render/UniversalImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include <random>
#include <sys/resource.h>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// A pipe-like stream: no size, no seeking.
class TSequentialDevice : public QIODevice
{
public:
  // Opened without the Unbuffered flag, so QIODevice may read ahead into a buffer of its own.
  explicit TSequentialDevice(const QByteArray& ABytes) : FBytes(ABytes) { open(QIODevice::ReadOnly); }
  // Qt refuses to seek on a sequential device, so a reader has to take the bytes in order.
  bool isSequential() const override { return true; }
  // FAt counts bytes handed to QIODevice, some of which may still wait in its buffer; the base
  // class call adds those back.
  qint64 bytesAvailable() const override { return FBytes.size() - FAt + QIODevice::bytesAvailable(); }

protected:
  qint64 readData(char* AData, qint64 AMax) override
  {
    // At the end n is 0, so nothing is copied and FAt stays put.
    const qint64 n = std::min(AMax, qint64(FBytes.size() - FAt));
    if (n > 0) memcpy(AData, FBytes.constData() + FAt, size_t(n));
    FAt += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray FBytes;
  qint64 FAt = 0;
};

QString SequentialLoadMessage(const QByteArray& ABytes)
{
  TSequentialDevice device(ABytes);
  TUniversalImage image;
  try {
    image.LoadFromStream(device);
  } catch (const EKeyquillError& error) {
    return error.Message();
  }
  // As in LoadMessage, an empty string means that the picture decoded, so the two results can be
  // compared directly.
  return QString();
}

// Loads ABytes; answers the message of the EKeyquillError it raised, empty when it decoded. Any
// other exception fails the test.
QString LoadMessage(const QByteArray& ABytes, TUniversalImage* AImage = nullptr)
{
  QBuffer buffer;
  buffer.setData(ABytes);
  buffer.open(QIODevice::ReadOnly);
  TUniversalImage local;
  // A caller that passes AImage can look at it after a failure too, which is how the frames
  // decoded before a fault are checked.
  TUniversalImage& image = AImage ? *AImage : local;
  try {
    image.LoadFromStream(buffer);
  } catch (const EKeyquillError& error) {
    return error.Message();
  }
  return QString();
}

TIconEntrySpec Bitmap(int AWidth, int AHeight, int ABits)
{
  TIconEntrySpec e;
  e.Width = AWidth;
  e.Height = AHeight;
  // The builder has no pixel encoding for depths such as 0, 2 and 64. It still writes a complete
  // file, with empty or zeroed rows, so the depth field is what the reader has to refuse.
  e.BitCount = ABits;
  for (int i = 0; i < 16; ++i)
    e.Palette.push_back(qRgb(i * 16, 100, 200));
  // One value serves the depths used here: the low bits hold x + y as a palette index, at most 6
  // in a 5 × 3 image, and the higher bytes hold colour and alpha for deeper images.
  e.Pixel = [](int x, int y) { return uint32_t(qRgba(x * 9, y * 9, x + y, 200) | (x + y)); };
  e.Mask = [](int x, int y) { return (x ^ y) & 1; };
  return e;
}

QImage Small()
{
  QImage image(6, 5, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(30, 60, 90));
  return image;
}

QByteArray Encoded(const char* AFormat)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Qt can read GIF but has no writer for it, so this format goes through EncodeGif and leaves the
  // buffer unused.
  if (QByteArray(AFormat) == "gif") return EncodeGif(Small());
  QImageWriter writer(&buffer, AFormat);
  EXPECT_TRUE(writer.write(Small())) << AFormat;
  return bytes;
}

// A valid icon of three entries: 4-bit, embedded PNG and 32-bit.
QByteArray ThreeEntryIcon()
{
  TIconEntrySpec png;
  png.Embedded = PngBytes(Small());
  return BuildIcon(1, {Bitmap(5, 3, 4), png, Bitmap(4, 4, 32)});
}

uint32_t Crc32(const char* AData, qsizetype ASize)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (qsizetype i = 0; i < ASize; ++i) {
    crc ^= uint8_t(AData[i]);
    // Bitwise CRC-32 as PNG uses it, low bit first. 0u - (crc & 1) is all ones when the low bit is
    // set and zero otherwise, so the polynomial is mixed in without a branch. The text 123456789
    // gives 0xCBF43926.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBE32(QByteArray& ABytes, int AAt, uint32_t AValue)
{
  // PNG stores numbers high byte first, unlike the builder's Put32: 100000 becomes 00 01 86 A0.
  // The four bytes must already exist, as they are overwritten in place.
  for (int i = 0; i < 4; ++i)
    ABytes[AAt + i] = char(AValue >> (24 - 8 * i));
}

// A valid PNG whose header claims AWidth × AHeight pixels (its CRC fixed up).
QByteArray PngClaiming(uint32_t AWidth, uint32_t AHeight)
{
  QByteArray png = PngBytes(Small());
  PutBE32(png, 16, AWidth);
  PutBE32(png, 20, AHeight);
  // The CRC covers the chunk type at byte 12 and the 13 header bytes after it, 17 in all, and is
  // stored at 29. Left stale, it would get the file refused for its checksum before the size
  // mattered.
  PutBE32(png, 29, Crc32(png.constData() + 12, 17));
  return png;
}

// A TIFF whose width and length tags are set to their largest value.
QByteArray TiffClaimingHuge()
{
  QByteArray tiff = Encoded("tiff");
  // II marks little-endian order, which u16 and the patches below depend on.
  EXPECT_TRUE(tiff.startsWith("II*"));
  auto u16 = [&](int AAt) { return int(uint8_t(tiff[AAt])) | int(uint8_t(tiff[AAt + 1])) << 8; };
  // Bytes 4 to 7 hold the offset of the first directory: a 16-bit count, then entries of 12 bytes
  // with the tag at 0, the type at 2 and the value at 8.
  const int ifd = u16(4) | u16(6) << 16;
  int patched = 0;
  for (int i = 0, n = u16(ifd); i < n; ++i) {
    const int entry = ifd + 2 + 12 * i;
    if (u16(entry) != 256 && u16(entry) != 257) continue;
    // SHORT values become 65535, LONG ones 131071.
    const bool isShort = u16(entry + 2) == 3;
    tiff[entry + 8] = char(0xFF);
    tiff[entry + 9] = char(0xFF);
    // Byte 11 stays zero because the real size is tiny, so the value reads 0x0001FFFF.
    if (!isShort) tiff[entry + 10] = char(0x01);
    ++patched;
  }
  // Makes sure that both the width and the length were found; otherwise the file would still be
  // partly honest.
  EXPECT_EQ(patched, 2);
  return tiff;
}

QByteArray JpegClaimingHuge()
{
  QByteArray jpeg = Encoded("jpeg");
  // The baseline frame header follows this marker: two bytes of length, one of precision, then
  // height and width, high byte first. That puts the height at sof + 5.
  const qsizetype sof = jpeg.indexOf("\xFF\xC0");
  EXPECT_GT(sof, 0);
  jpeg[sof + 5] = char(0xFD); // height 65000
  jpeg[sof + 6] = char(0xE8);
  jpeg[sof + 7] = char(0xFD); // width 65000
  jpeg[sof + 8] = char(0xE8);
  return jpeg;
}

QByteArray BmpClaiming(int32_t AWidth, int32_t AHeight)
{
  QByteArray bmp = Encoded("bmp");
  for (int i = 0; i < 4; ++i) {
    // Width and height follow the 14-byte file header and the 4-byte header size, low byte first.
    // The cast keeps negative sizes intact: -5 is written as FB FF FF FF.
    bmp[18 + i] = char(uint32_t(AWidth) >> (8 * i));
    bmp[22 + i] = char(uint32_t(AHeight) >> (8 * i));
  }
  return bmp;
}

QByteArray GifClaimingHuge()
{
  QByteArray gif = EncodeGif(Small());
  for (int at : {6, 7, 8, 9}) // the logical screen
    gif[at] = char(0xFF);
  // The search starts after the 6-byte signature and the 7-byte screen descriptor. Past the comma
  // come left and top, two bytes each, so width and height are at 5 to 8.
  const qsizetype descriptor = gif.indexOf(',', 13);
  for (qsizetype at = descriptor + 5; at < descriptor + 9; ++at) // the image itself
    gif[at] = char(0xFF);
  return gif;
}

struct TLie
{
  const char* Name;
  // A function, so that each use builds fresh bytes.
  std::function<QByteArray()> Bytes;
  const char* Message; // the start of the message; any message when empty
};

const std::vector<TLie>& Lies()
{
  // Built once and shared by the parameterized test and the memory test, so a new lie is covered
  // by both. Names become test names and must be unique letters and digits.
  static const std::vector<TLie> lies = {
      {"CountOf65535", [] { return BuildIcon(1, {Bitmap(5, 3, 8)}, 65535); }, "Stream read error"},
      {"CountOfZero", [] { return BuildIcon(1, {}, 0); }, "Stream read error"},
      {"CountBeyondTheEntries", [] { return BuildIcon(2, {Bitmap(5, 3, 1)}, 2); }, ""},
      {"EmbeddedSizeOf4GiB",
       [] {
         TIconEntrySpec e;
         e.Embedded = PngBytes(Small());
         e.BytesInRes = 0xFFFFFFFFu;
         return BuildIcon(1, {e});
       },
       "Stream read error"},
      {"BitmapSizeOf4GiB",
       [] {
         TIconEntrySpec e = Bitmap(200, 200, 32);
         // The header claims 200 × 4 × 20000 = 16,000,000 colour bytes where 160,000 exist. The
         // huge BytesInRes lets the claim past the size check, so the missing data has to be
         // noticed while reading.
         e.HeaderHeight = 2 * 20000; // 200 × 20000 pixels claimed, 200 × 200 present
         e.BytesInRes = 0xFFFFFFFFu;
         return BuildIcon(1, {e});
       },
       "Stream read error"},
      {"BitmapOf30000Squared",
       [] {
         TIconEntrySpec e = Bitmap(4, 4, 32);
         e.Width = 4;
         QByteArray bytes = BuildIcon(1, {e});
         // Patch the bitmap header to 30000 × 30000 (height doubled) with a resource size to match.
         const int header = 6 + 16;
         // Edits the finished file because the builder would otherwise write the rows as well. At
         // four bytes a pixel the claim is 3.6 GB, and the message must give the height after
         // halving.
         for (int i = 0; i < 4; ++i) {
           bytes[header + 4 + i] = char(uint32_t(30000) >> (8 * i));
           bytes[header + 8 + i] = char(uint32_t(60000) >> (8 * i));
           bytes[6 + 8 + i] = char(0xFF);
         }
         return bytes;
       },
       "The icon image is too large (30000 × 30000 pixels)"},
      {"ResourceSizeTooSmall",
       [] {
         TIconEntrySpec e = Bitmap(5, 3, 8);
         // Enough for the bitmap header alone; the table, colours and mask bring the real need to
         // 40 + 1024 + 24 + 12 = 1100.
         e.BytesInRes = 40;
         return BuildIcon(1, {e});
       },
       "Invalid icon format"},
      {"NegativeHeight",
       [] {
         TIconEntrySpec e = Bitmap(5, 3, 8);
         e.HeaderHeight = -6;
         return BuildIcon(1, {e});
       },
       "Invalid icon format"},
      {"ZeroWidth",
       [] {
         TIconEntrySpec e = Bitmap(5, 3, 8);
         QByteArray bytes = BuildIcon(1, {e});
         // The low byte of the bitmap header's width; the other three are already zero, so 5
         // becomes 0.
         bytes[6 + 16 + 4] = 0;
         return bytes;
       },
       "Invalid icon format"},
      {"TwoBitDepth", [] { return BuildIcon(1, {Bitmap(5, 3, 2)}); }, "GDI object could not be created"},
      {"ZeroBitDepth", [] { return BuildIcon(1, {Bitmap(5, 3, 0)}); }, "GDI object could not be created"},
      {"SixtyFourBitDepth", [] { return BuildIcon(1, {Bitmap(2, 2, 64)}); },
       "GDI object could not be created"},
      {"RunLengthCompressed",
       [] {
         TIconEntrySpec e = Bitmap(5, 3, 8);
         e.Compression = 1;
         return BuildIcon(1, {e});
       },
       "GDI object could not be created"},
      {"EmbeddedPngOf100000Squared",
       [] {
         TIconEntrySpec e;
         e.Embedded = PngClaiming(100000, 100000);
         return BuildIcon(1, {e});
       },
       "Invalid GDI+ operation (3)"},
      {"PngOf100000Squared", [] { return PngClaiming(100000, 100000); }, "Invalid GDI+ operation (3)"},
      {"PngOf4GiBWide", [] { return PngClaiming(0x7FFFFFFF, 1); }, "Invalid GDI+ operation"},
      {"BmpOf100000Squared", [] { return BmpClaiming(100000, 100000); }, "Invalid GDI+ operation"},
      {"BmpOfNegativeWidth", [] { return BmpClaiming(-5, 5); }, "Invalid GDI+ operation"},
      {"GifOf65535Squared", [] { return GifClaimingHuge(); }, "Invalid GDI+ operation (3)"},
      {"JpegOf65000Squared", [] { return JpegClaimingHuge(); }, "Invalid GDI+ operation (3)"},
      {"TiffOfHugeSize", [] { return TiffClaimingHuge(); }, "Invalid GDI+ operation"},
  };
  return lies;
}

class LyingPictureTest : public testing::TestWithParam<TLie>
{
};

TEST_P(LyingPictureTest, GivesAClearMessage)
{
  const QString message = LoadMessage(GetParam().Bytes());
  EXPECT_FALSE(message.isEmpty());
  // Only the start is compared, so an expectation without a code also accepts a message that ends
  // in one.
  EXPECT_TRUE(message.startsWith(QString::fromUtf8(GetParam().Message))) << message.toStdString();
  // A stream without a size reads the same way.
  EXPECT_EQ(SequentialLoadMessage(GetParam().Bytes()), message);
}

INSTANTIATE_TEST_SUITE_P(Lies, LyingPictureTest, testing::ValuesIn(Lies()),
                         [](const testing::TestParamInfo<TLie>& AInfo) { return AInfo.param.Name; });

// In a child whose address space is capped a little above what it uses, a lie that made the reader
// allocate what it claims would fail with bad_alloc and end the child.
TEST(LyingPictureDeathTest, NoLieAllocatesWhatItClaims)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory needs the address space this test caps";
#endif
  const auto run = [] {
    // The inputs are built before the limit is set, so that only decoding them runs under it.
    std::vector<QByteArray> inputs;
    for (const TLie& lie : Lies())
      inputs.push_back(lie.Bytes());
    StartImageService();
    // One good load before measuring, so that what the decoders map on first use counts as already
    // in use and not against the allowance.
    TUniversalImage warm;
    LoadMessage(ThreeEntryIcon(), &warm);
    rlimit limit{};
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    // The first number in statm is the total address space in pages. The exit codes 3, 4 and 5
    // tell a failed measurement, a failed limit and a lie that decoded apart.
    if (!statm || fscanf(statm, "%lu", &pages) != 1) std::_Exit(3);
    fclose(statm);
    // Current use, counted in pages of 4 KiB, plus 512 MiB: room for ordinary decoding, but far
    // less than the 3.6 GB of the 30000 × 30000 bitmap.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + 512ul * 1024 * 1024;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    for (const QByteArray& bytes : inputs)
      if (LoadMessage(bytes).isEmpty() || SequentialLoadMessage(bytes).isEmpty()) std::_Exit(5);
    // Leaves at once, without running static destructors or exit handlers in the limited child.
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// Inputs the fuzzer found, kept as they were found.
TEST(BadIconTest, FuzzerFindingsDoNotCrash)
{
  const char* findings[] = {
      // a 16-bit depth field and a huge width overflowed the size computation
      "AAABAAEABD4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+"
      "Pj4+"
      "Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+"
      "PgMCAAEkAQBIAAAAFgAAACgAAAAEAAAABgAAAAEAAQAAAAAAeFY0EgAAAAAAAAAAAAAAAQAEAwIAAQAB"
      "AEgAAAAMAAAAKAAAAAQAAAAGAAAAAAAAAAAAAP8AAAHvEAAAAAAAAAAAAAAAAABAAAAAIAAAAJAAAAA=",
  };
  // Surviving is not enough: each input must also be refused with a message, and an exception
  // other than EKeyquillError escapes LoadMessage and fails the test.
  for (const char* finding : findings)
    EXPECT_FALSE(LoadMessage(QByteArray::fromBase64(finding)).isEmpty());
}

TEST(BadIconTest, FramesBeforeTheFaultStay)
{
  TIconEntrySpec broken;
  // Forty bytes hold the signature and the whole header chunk, 33 together, but no pixel data, so
  // the PNG looks valid until it is decoded.
  broken.Embedded = PngBytes(Small()).left(40);
  TUniversalImage image;
  EXPECT_FALSE(LoadMessage(BuildIcon(1, {Bitmap(5, 3, 24), broken}), &image).isEmpty());
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Size(), QSize(5, 3));
}

TEST(BadIconTest, DirectorySizesGiveWayToTheBitmapHeader)
{
  TIconEntrySpec e = Bitmap(5, 3, 8);
  // Both directory sizes contradict the bitmap header, 48 for the width and 0, meaning 256, for
  // the height.
  e.DirWidth = 48;
  e.DirHeight = 0;
  TUniversalImage image;
  EXPECT_EQ(LoadMessage(BuildIcon(1, {e}), &image), QString());
  EXPECT_EQ(image.Size(), QSize(5, 3));
}

// Every prefix of a valid file decodes or says why; so does each of many random byte changes.
void ExpectEveryDamageHandled(const QByteArray& AValid, int AStep)
{
  // The result is ignored because some damaged pictures still decode. What fails here is a crash
  // or an exception of another type.
  for (qsizetype n = 0; n < AValid.size(); n += AStep)
    LoadMessage(AValid.left(n));
  // Seeded with the file's size, so the same valid file gets the same damage in each run and a
  // failure can be repeated.
  std::mt19937 random(uint32_t(AValid.size()));
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes = AValid;
    for (int k = 0, changes = 1 + int(random() % 4); k < changes; ++k)
      bytes[qsizetype(random() % uint32_t(bytes.size()))] = char(random());
    LoadMessage(bytes);
  }
}

TEST(BadIconTest, TruncatedAndDamagedIconsAreHandled)
{
  const QByteArray icon = ThreeEntryIcon();
  // The undamaged icon must decode first, or the refusals below would prove nothing.
  ASSERT_EQ(LoadMessage(icon), QString());
  ExpectEveryDamageHandled(icon, 1);
  // Stricter than the helper: the last entry's mask ends the file, so a prefix of any length lacks
  // something and must be refused.
  for (qsizetype n = 0; n < icon.size(); ++n)
    EXPECT_FALSE(LoadMessage(icon.left(n)).isEmpty()) << n;
}

TEST(BadPictureTest, TruncatedAndDamagedPicturesAreHandled)
{
  for (const char* format : {"bmp", "gif", "jpeg", "png", "tiff"}) {
    SCOPED_TRACE(format);
    const QByteArray valid = Encoded(format);
    ASSERT_EQ(LoadMessage(valid), QString());
    // Unlike icons, a shortened picture may still decode here, so no refusal is demanded; the step
    // of 3 tries every third length.
    ExpectEveryDamageHandled(valid, 3);
  }
}

} // namespace
