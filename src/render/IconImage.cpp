/*
 * Parses an icon or cursor stream into a list of entries and turns a chosen bitmap entry into a
 * 32-bit QImage. LoadFromStream reads the whole directory first and then the images in the same
 * order; an embedded stream is kept as it is, while ReadBitmapEntry checks a bitmap's header and
 * splits its data into header with colour table, colour bits and mask bits. ToBitmap later works
 * from those stored parts alone, so its pointer arithmetic relies on the sizes fixed during
 * loading. Problems are raised as exceptions, not returned.
 */
#include "IconImage.h"

#include "GDIPlusImage.h"

#include <algorithm>
#include <cstring>

namespace Keyquill {

KQ_DEFINE_CLASS(TIconImage, TObject)

namespace {

[[noreturn]] void ReadError()
{
  throw EFileError(QStringLiteral("Stream read error"));
}
[[noreturn]] void InvalidIcon()
{
  throw EInvalidGraphic(QStringLiteral("Invalid icon format"));
}

// Little-endian reads that raise at the end of the stream. Large blocks are read in pieces, so a
// size from a lying header allocates no more than the stream really holds.
class TIconReader
{
public:
  explicit TIconReader(QIODevice& ADevice) : FDevice(ADevice) {}

  QByteArray Read(qint64 ACount)
  {
    if (ACount < 0) ReadError();
    // A seekable device can refuse a count that is too large before anything is read. A sequential
    // one has no usable size, so there the shortage shows only when a piece comes back short.
    if (!FDevice.isSequential() && FDevice.size() - FDevice.pos() < ACount) ReadError();
    constexpr qint64 Piece = 1 << 20;
    QByteArray result;
    while (result.size() < ACount) {
      const qint64 want = std::min(Piece, ACount - result.size());
      const QByteArray part = FDevice.read(want);
      if (part.size() != want) ReadError();
      result += part;
    }
    return result;
  }
  uint8_t U8() { return uint8_t(Read(1)[0]); }
  uint16_t U16()
  {
    const QByteArray b = Read(2);
    // The bytes 34 12 give 0x1234. Without the uint8_t casts a low byte from 0x80 up would be
    // sign-extended where char is signed and fill the high half with ones.
    return uint16_t(uint8_t(b[0]) | uint8_t(b[1]) << 8);
  }
  uint32_t U32()
  {
    const QByteArray b = Read(4);
    return Get32(b, 0);
  }
  // Leaves the position alone and may return fewer bytes than asked for, without raising.
  QByteArray Peek(qint64 ACount) { return FDevice.peek(ACount); }
  // Past the end is not an error by itself; the next read is.
  void Skip(qint64 ACount)
  {
    if (ACount <= 0) return;
    if (!FDevice.isSequential())
      FDevice.seek(std::min(FDevice.pos() + ACount, FDevice.size()));
    else
      FDevice.skip(ACount);
  }

  // There is no bounds check: the caller makes sure that four bytes are present from AAt on.
  static uint32_t Get32(const QByteArray& ABytes, int AAt)
  {
    const auto* p = reinterpret_cast<const uint8_t*>(ABytes.constData()) + AAt;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  static void Set32(QByteArray& ABytes, int AAt, uint32_t AValue)
  {
    for (int i = 0; i < 4; ++i)
      ABytes[AAt + i] = char(AValue >> (8 * i));
  }

private:
  QIODevice& FDevice;
};

constexpr int BitmapHeaderSize = 40;

// Rows are padded to whole 32-bit units: 10 pixels of 24 bits take 240 bits, (240 + 31) / 32 = 8
// units, so 32 bytes instead of 30.
qint64 RowSize(qint64 AWidth, qint64 ABitCount)
{
  return (AWidth * ABitCount + 31) / 32 * 4;
}

// These depths match the cases of the switch in ToBitmap; a depth added here needs a case there
// too.
bool IsSectionDepth(int ABitCount)
{
  return ABitCount == 1 || ABitCount == 4 || ABitCount == 8 || ABitCount == 16 || ABitCount == 24 ||
         ABitCount == 32;
}

// AEntry must already hold BytesInRes from the directory, and the reader must stand at the first
// byte of the bitmap header.
void ReadBitmapEntry(TIconReader& AReader, TKIconData& AEntry)
{
  QByteArray header = AReader.Read(BitmapHeaderSize);
  const int32_t width = int32_t(TIconReader::Get32(header, 4));
  // A stored height of 64 stands for 32 colour rows and 32 mask rows; a stored 1 halves to 0 and
  // is refused below.
  const int32_t height = int32_t(TIconReader::Get32(header, 8)) / 2;
  const int bitCount = uint8_t(header[14]) | uint8_t(header[15]) << 8;
  const uint32_t compression = TIconReader::Get32(header, 16);
  AEntry.BitCount = bitCount;
  AEntry.Width = width;
  AEntry.Height = height;
  // A negative or zero size would make the sizes below meaningless.
  if (width <= 0 || height <= 0) InvalidIcon();

  // First, so that the sizes below cannot overflow.
  if (qint64(width) * height > MaxFrameBytes / 4)
    throw EInvalidGraphic(
        QStringLiteral("The icon image is too large (%1 × %2 pixels)").arg(width).arg(height));

  // Depths up to 8 bits index a full colour table: 4 bits give 16 entries of 4 bytes, so
  // headerSize is 40 + 64 = 104.
  const qint64 tableEntries = bitCount <= 8 ? qint64(1) << bitCount : 0;
  const qint64 headerSize = BitmapHeaderSize + 4 * tableEntries;
  const qint64 colorSize = RowSize(width, bitCount) * height;
  const qint64 maskSize = RowSize(width, 1) * height;
  // For 32 × 32 pixels of 4 bits the sum is 104 + 16 * 32 + 4 * 32 = 744 bytes; an entry that
  // declares fewer cannot hold its own image.
  if (qint64(AEntry.BytesInRes) < headerSize + colorSize + maskSize) InvalidIcon();

  TIconReader::Set32(header, 8, uint32_t(height));
  TIconReader::Set32(header, 20, 0);
  // The table is appended to the header, and ToBitmap derives the number of table entries from the
  // combined length.
  header += AReader.Read(4 * tableEntries);
  AEntry.Header = header;
  // Only uncompressed bitmaps of these depths make a section.
  if (!IsSectionDepth(bitCount) || compression != 0)
    throw EKeyquillError(QStringLiteral("GDI object could not be created"));
  // At most 32 bits a pixel within the frame limit: each size fits 32 bits.
  AEntry.HeaderSize = int32_t(headerSize);
  AEntry.ColorSize = int32_t(colorSize);
  AEntry.MaskSize = int32_t(maskSize);
  AEntry.ColorBitmap = AReader.Read(colorSize);
  AEntry.MaskBitmap = AReader.Read(maskSize);
  // Extra bytes behind the mask are passed over, because the next image is found only by the
  // stream position. The size check above keeps this count from being negative.
  AReader.Skip(qint64(AEntry.BytesInRes) - headerSize - colorSize - maskSize);
}

} // namespace

void TIconImage::Clear()
{
  IsCursor = false;
  Entries.clear();
}

// Entries is filled only after the whole stream has parsed, so a load that raises leaves the list
// empty, not partly filled.
void TIconImage::LoadFromStream(QIODevice& AStream)
{
  Clear();
  TIconReader reader(AStream);
  reader.U16(); // reserved
  IsCursor = reader.U16() == 2;
  const int count = reader.U16();
  // Entries grow as the directory is read: a count the file does not hold allocates nothing.
  std::vector<TKIconData> entries;
  for (int i = 0; i < count; ++i) {
    TKIconData e;
    const int width = reader.U8();
    const int height = reader.U8();
    reader.U8(); // colour count
    reader.U8(); // reserved
    const int planes = reader.U16();
    const int bitCount = reader.U16();
    e.BytesInRes = reader.U32();
    e.ImageOffset = reader.U32();
    e.Width = width ? width : 256;
    e.Height = height ? height : 256;
    e.BitCount = bitCount;
    // A cursor's directory holds the hot spot in the two fields that are planes and bit count in
    // an icon. For a bitmap entry, ReadBitmapEntry later replaces BitCount with the header's
    // value.
    if (IsCursor) {
      e.HotSpotX = planes;
      e.HotSpotY = bitCount;
    }
    entries.push_back(std::move(e));
  }

  // The images follow one another; the stored offsets are not used.
  for (TKIconData& e : entries) {
    // Peeking leaves the signature in the stream, since both branches read the image from its
    // first byte. A short peek matches neither signature, and ReadBitmapEntry then raises on the
    // incomplete header.
    const QByteArray signature = reader.Peek(8);
    if (signature == QByteArrayLiteral("\x89PNG\r\n\x1A\n") ||
        signature == QByteArrayLiteral("\x8AMNG\r\n\x1A\n")) {
      e.IsEmbedded = true;
      e.Embedded = reader.Read(e.BytesInRes);
      continue;
    }
    ReadBitmapEntry(reader, e);
  }
  Entries = std::move(entries);
}

const TKIconData& TIconImage::Entry(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EKeyquillError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
  return Entries[size_t(AIndex)];
}

QSize TIconImage::GetImageSizes(int AIndex) const
{
  const TKIconData& e = Entry(AIndex);
  return QSize(e.Width, e.Height);
}

// AStream stays untouched when the entry is a bitmap.
bool TIconImage::GetEmbedded(int AIndex, QByteArray& AStream) const
{
  const TKIconData& e = Entry(AIndex);
  if (!e.IsEmbedded) return false;
  AStream = e.Embedded;
  return true;
}

void TIconImage::ToBitmap(int AIndex, QImage& AFrame) const
{
  const TKIconData& e = Entry(AIndex);
  // Raw pointers run over the bits below, so buffers shorter than the recorded sizes are refused
  // first.
  if (e.IsEmbedded || e.ColorBitmap.size() < e.ColorSize || e.MaskBitmap.size() < e.MaskSize) InvalidIcon();
  AFrame = QImage(e.Width, e.Height, QImage::Format_ARGB32_Premultiplied);
  if (AFrame.isNull()) throw EKeyquillError(QStringLiteral("Error while allocating icon data"));

  const auto* table = reinterpret_cast<const uint8_t*>(e.Header.constData()) + BitmapHeaderSize;
  const int tableEntries = int((e.Header.size() - BitmapHeaderSize) / 4);
  // The parameter hides the outer AIndex and is a table index here. Table entries are stored blue,
  // green, red, hence the reversed order.
  auto tableColor = [&](int AIndex) -> QRgb {
    if (AIndex >= tableEntries) return 0;
    const uint8_t* q = table + 4 * AIndex;
    return qRgb(q[2], q[1], q[0]);
  };
  const qint64 colorRow = RowSize(e.Width, e.BitCount);
  const qint64 maskRow = RowSize(e.Width, 1);
  const auto* colorBits = reinterpret_cast<const uint8_t*>(e.ColorBitmap.constData());
  const auto* maskBits = reinterpret_cast<const uint8_t*>(e.MaskBitmap.constData());
  for (int y = 0; y < e.Height; ++y) {
    // Bitmaps are stored bottom row first.
    const uint8_t* c = colorBits + (e.Height - 1 - y) * colorRow;
    const uint8_t* m = maskBits + (e.Height - 1 - y) * maskRow;
    QRgb* out = reinterpret_cast<QRgb*>(AFrame.scanLine(y));
    for (int x = 0; x < e.Width; ++x) {
      QRgb color = 0;
      switch (e.BitCount) {
      case 1:
        // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
        color = tableColor((c[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      case 4:
        // Two pixels share a byte, the left one in the high half: x = 5 is the low half of byte 2.
        color = tableColor((c[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
        break;
      case 8:
        color = tableColor(c[x]);
        break;
      case 16: {
        const int v = c[2 * x] | c[2 * x + 1] << 8;
        // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248 | 7
        // = 255 and 16 becomes 128 | 4 = 132.
        auto five = [](int AValue) { return (AValue << 3) | (AValue >> 2); };
        color = qRgb(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
        break;
      }
      case 24:
        color = qRgb(c[3 * x + 2], c[3 * x + 1], c[3 * x]);
        break;
      case 32:
        color = qRgba(c[4 * x + 2], c[4 * x + 1], c[4 * x], c[4 * x + 3]);
        break;
      }
      if ((m[x >> 3] >> (7 - (x & 7))) & 1) {
        // Where the mask is white the format shows the screen, inverted by non-black colour bits;
        // inverting pixels become black.
        out[x] = (color & 0xFFFFFF) == 0 ? 0 : 0xFF000000u;
      } else {
        // Only 32-bit pixels bring their own alpha, and AFrame holds premultiplied values: red 255
        // under alpha 128 is stored as 128. The other depths become opaque.
        out[x] = e.BitCount == 32 ? qPremultiply(color) : (color | 0xFF000000u);
      }
    }
  }
}

} // namespace Keyquill
