#pragma once
// The picture codec service: BMP, GIF, JPEG, PNG and TIFF through Qt's image readers and writers
// (and our own GIF encoder, since Qt has none). Which formats the installed plugins can read and
// write is decided as it is needed: a format's decoder when the first picture of that format is
// read, the encoders when the first picture is written (or all at StartImageService), so that
// reading PNG and BMP pictures loads no image plugin.
#include "foundation/Exceptions.h"
#include "foundation/Object.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

namespace Keyquill {

// A failure of the codec service; Status() is the service's status code.
class EGdipException : public EKeyquillError
{
public:
  // Status codes of the service.
  static constexpr int GenericError = 1;     // no encoder for a format
  static constexpr int InvalidParameter = 2; // empty or undecodable data
  static constexpr int OutOfMemory = 3;      // a picture larger than the allocation limit
  static constexpr int NotImplemented = 6;   // metafiles: no decoder on this system
  static constexpr int Win32Error = 7;       // the stream could not be read or written
  static constexpr int UnknownImageFormat = 13;

  // ADetail, when given, follows the status line and says what went wrong in words.
  explicit EGdipException(int AStatus, const QString& ADetail = QString());
  int Status() const { return FStatus; }

private:
  int FStatus;
};

// The largest frame any decoder may allocate, in bytes of 32-bit pixels.
constexpr qint64 MaxFrameBytes = 256LL * 1024 * 1024;

// The five formats the service encodes, by MIME type.
enum class TImageCodec { Bmp, Gif, Jpeg, Png, Tiff };
QByteArray MimeTypeOfCodec(TImageCodec ACodec);

// Decides now which of the five formats the installed plugins can read and write (this loads every
// image plugin). Raises EGdipException with status 1 when a format has no encoder; the formats
// that have one keep working.
void StartImageService();
bool ImageServiceCanDecode(TImageCodec ACodec);
bool ImageServiceCanEncode(TImageCodec ACodec);

// One decoded picture of the codec service.
class TGDIPlusImage : public TObject
{
  KQ_OBJECT(TGDIPlusImage, TObject)
public:
  // Decodes the rest of AStream (its first frame).
  void LoadFromStream(QIODevice& AStream);
  void LoadFromBytes(const QByteArray& AData);
  bool IsLoaded() const { return !FImage.isNull(); }
  QSize GetSize() const { return FImage.size(); }
  // Sizes AFrame and fills it with the pixels, 32-bit premultiplied ARGB.
  void ToBitmap(QImage& AFrame) const;

  // Encode the picture and append the bytes at ADest's current position.
  void SaveAsBmp(QIODevice& ADest) const { Save(ADest, TImageCodec::Bmp); }
  void SaveAsGif(QIODevice& ADest) const { Save(ADest, TImageCodec::Gif); }
  void SaveAsJpeg(QIODevice& ADest) const { Save(ADest, TImageCodec::Jpeg); }
  void SaveAsPng(QIODevice& ADest) const { Save(ADest, TImageCodec::Png); }
  void SaveAsTiff(QIODevice& ADest) const { Save(ADest, TImageCodec::Tiff); }
  void Save(QIODevice& ADest, TImageCodec ACodec) const;

private:
  QImage FImage;
};

// Format conversion: decode ASource (from its position) and encode into ADest.
void ConvertToBmp(QIODevice& ASource, QIODevice& ADest);
void ConvertToGif(QIODevice& ASource, QIODevice& ADest);
void ConvertToJpeg(QIODevice& ASource, QIODevice& ADest);
void ConvertToPng(QIODevice& ASource, QIODevice& ADest);
void ConvertToTiff(QIODevice& ASource, QIODevice& ADest);

// A GIF of AImage: its own palette when it has at most 256 colours, Qt's quantization otherwise;
// pixels less than half opaque become the transparent colour.
QByteArray EncodeGif(const QImage& AImage);

} // namespace Keyquill
