#pragma once
// Our own reader of icon and cursor files: bitmap entries of 1, 4, 8, 16, 24 and 32 bits with their
// AND masks, and embedded PNG (or MNG) streams.
#include "foundation/Exceptions.h"
#include "foundation/Object.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace Keyquill {

// Icon data that does not describe a picture.
class EInvalidGraphic : public EKeyquillError
{
public:
  using EKeyquillError::EKeyquillError;
};

// One image of an icon file.
struct TKIconData
{
  int32_t Width = 0;  // from the directory (0 there is 256), then from the bitmap header
  int32_t Height = 0; // the bitmap header's height covers colour and mask: halved
  int32_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint32_t ImageOffset = 0; // kept; the images are read one after another
  int32_t HotSpotX = 0;     // cursors only
  int32_t HotSpotY = 0;
  QByteArray Header; // the 40-byte bitmap header (height halved, image size 0) and the colour table
  int32_t HeaderSize = 0;
  QByteArray ColorBitmap; // colour (XOR) bits, bottom row first
  int32_t ColorSize = 0;
  QByteArray MaskBitmap; // 1-bit AND bits, bottom row first; a set bit is white
  int32_t MaskSize = 0;
  bool IsEmbedded = false;
  QByteArray Embedded;
};

class TIconImage : public TObject
{
  KQ_OBJECT(TIconImage, TObject)
public:
  bool IsCursor = false;
  std::vector<TKIconData> Entries;

  // Parses an icon or cursor file from AStream's position; raises on malformed data.
  void LoadFromStream(QIODevice& AStream);
  int Count() const { return int(Entries.size()); }
  QSize GetImageSizes(int AIndex) const;
  // True for an embedded stream, whose bytes go to AStream.
  bool GetEmbedded(int AIndex, QByteArray& AStream) const;
  // Sizes AFrame to the entry and fills it with the entry's pixels (32-bit premultiplied ARGB).
  void ToBitmap(int AIndex, QImage& AFrame) const;
  void Clear();

private:
  const TKIconData& Entry(int AIndex) const;
};

} // namespace Keyquill
