#pragma once
// Writes icon and cursor files byte by byte for the tests and the fuzzer's seeds: bitmap entries of
// any depth with their masks, embedded PNG entries, and directories that may lie.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRgb>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Keyquill::Test {

struct TIconEntrySpec
{
  int Width = 0;
  int Height = 0;
  int BitCount = 32;
  std::vector<QRgb> Palette;               // depths up to 8; missing entries are black
  std::function<uint32_t(int, int)> Pixel; // raw value: index, 555 word, RGB or ARGB
  std::function<bool(int, int)> Mask;      // true sets the mask bit (white)
  QByteArray Embedded;                     // when set, the entry is these bytes
  uint32_t Compression = 0;
  // Directory fields; unset ones follow the image.
  std::optional<int> DirWidth, DirHeight, Planes, DirBitCount;
  std::optional<uint32_t> BytesInRes, ImageOffset;
  std::optional<int32_t> HeaderHeight; // the bitmap header's height (normally twice Height)
  QByteArray Trailing;                 // extra bytes after the image, counted in BytesInRes
};

inline void Put16(QByteArray& AOut, uint32_t AValue)
{
  AOut.append(char(AValue & 0xFF));
  AOut.append(char((AValue >> 8) & 0xFF));
}

inline void Put32(QByteArray& AOut, uint32_t AValue)
{
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

inline int RowBytes(int AWidth, int ABitCount)
{
  return (AWidth * ABitCount + 31) / 32 * 4;
}

inline QByteArray BitmapEntryBytes(const TIconEntrySpec& AEntry)
{
  QByteArray out;
  const int w = AEntry.Width, h = AEntry.Height, bits = AEntry.BitCount;
  Put32(out, 40);
  Put32(out, uint32_t(w));
  Put32(out, uint32_t(AEntry.HeaderHeight.value_or(2 * h)));
  Put16(out, 1);
  Put16(out, uint32_t(bits));
  Put32(out, AEntry.Compression);
  Put32(out, 0x12345678); // image size: the reader must not trust it
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  if (bits <= 8)
    for (int i = 0; i < (1 << bits); ++i) {
      const QRgb c = i < int(AEntry.Palette.size()) ? AEntry.Palette[size_t(i)] : 0;
      out.append(char(qBlue(c)));
      out.append(char(qGreen(c)));
      out.append(char(qRed(c)));
      out.append('\0');
    }
  // Rows bottom first, padded to 32 bits.
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(RowBytes(w, bits), '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = AEntry.Pixel ? AEntry.Pixel(x, y) : 0;
      switch (bits) {
      case 1:
        row[x / 8] = char(row[x / 8] | ((v & 1) << (7 - x % 8)));
        break;
      case 4:
        row[x / 2] = char(row[x / 2] | ((v & 0xF) << (x % 2 ? 0 : 4)));
        break;
      case 8:
        row[x] = char(v);
        break;
      case 16:
        row[2 * x] = char(v);
        row[2 * x + 1] = char(v >> 8);
        break;
      case 24:
        row[3 * x] = char(qBlue(v));
        row[3 * x + 1] = char(qGreen(v));
        row[3 * x + 2] = char(qRed(v));
        break;
      case 32:
        row[4 * x] = char(qBlue(v));
        row[4 * x + 1] = char(qGreen(v));
        row[4 * x + 2] = char(qRed(v));
        row[4 * x + 3] = char(qAlpha(v));
        break;
      }
    }
    out += row;
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray row(RowBytes(w, 1), '\0');
    for (int x = 0; x < w; ++x)
      if (AEntry.Mask && AEntry.Mask(x, y)) row[x / 8] = char(row[x / 8] | (1 << (7 - x % 8)));
    out += row;
  }
  return out;
}

// AType 1 is an icon, 2 a cursor; ACount overrides the directory's count.
inline QByteArray BuildIcon(int AType, const std::vector<TIconEntrySpec>& AEntries,
                            std::optional<int> ACount = std::nullopt)
{
  std::vector<QByteArray> images;
  for (const TIconEntrySpec& e : AEntries)
    images.push_back((e.Embedded.isEmpty() ? BitmapEntryBytes(e) : e.Embedded) + e.Trailing);
  QByteArray out;
  Put16(out, 0);
  Put16(out, uint32_t(AType));
  Put16(out, uint32_t(ACount.value_or(int(AEntries.size()))));
  uint32_t offset = uint32_t(6 + 16 * AEntries.size());
  for (size_t i = 0; i < AEntries.size(); ++i) {
    const TIconEntrySpec& e = AEntries[i];
    out.append(char(e.DirWidth.value_or(e.Width & 0xFF)));
    out.append(char(e.DirHeight.value_or(e.Height & 0xFF)));
    out.append(char(e.BitCount <= 8 ? (1 << e.BitCount) & 0xFF : 0));
    out.append('\0');
    Put16(out, uint32_t(e.Planes.value_or(1)));
    Put16(out, uint32_t(e.DirBitCount.value_or(e.BitCount)));
    Put32(out, e.BytesInRes.value_or(uint32_t(images[i].size())));
    Put32(out, e.ImageOffset.value_or(offset));
    offset += uint32_t(images[i].size());
  }
  for (const QByteArray& image : images)
    out += image;
  return out;
}

inline QByteArray PngBytes(const QImage& AImage)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  AImage.save(&buffer, "PNG");
  return bytes;
}

} // namespace Keyquill::Test
