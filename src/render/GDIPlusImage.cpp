/*
 * Decodes pictures into one in-memory image and encodes that image to any of five formats. Loading
 * goes from the signature check to the decoder check, a size check and then Qt's reader for that
 * one format. Saving builds the encoded bytes in memory before it touches the destination, and GIF
 * takes its own path through palette, index and LZW steps. What Qt can read or write is remembered
 * in one process-wide state, and creating that state also sets Qt's allocation limit, so the
 * decoder check has to come before any decoding.
 */
#include "GDIPlusImage.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <vector>

namespace Keyquill {

KQ_DEFINE_CLASS(TGDIPlusImage, TObject)

EGdipException::EGdipException(int AStatus, const QString& ADetail)
    : EKeyquillError(QStringLiteral("Invalid GDI+ operation (%1)").arg(AStatus & 0xFF) +
                     (ADetail.isEmpty() ? QString() : u'\n' + ADetail)),
      FStatus(AStatus)
{
}

namespace {

constexpr int CodecCount = 5;

struct TCodecInfo
{
  const char* Mime;
  const char* QtFormat;
  const char* Name;
};

// The order must match TImageCodec, because the enum value is used directly as the index here and
// in the state arrays.
constexpr std::array<TCodecInfo, CodecCount> Codecs{{
    {"image/bmp", "bmp", "BMP"},
    {"image/gif", "gif", "GIF"},
    {"image/jpeg", "jpeg", "JPEG"},
    {"image/png", "png", "PNG"},
    {"image/tiff", "tiff", "TIFF"},
}};

const TCodecInfo& Info(TImageCodec ACodec)
{
  return Codecs[size_t(ACodec)];
}

// What the installed plugins can do, asked as it is needed: asking Qt for its formats loads every
// installed image plugin with its libraries, which no start should pay for.
struct TServiceState
{
  // -1 until asked; asking for one format loads only that format's plugin.
  std::array<int8_t, CodecCount> Decode;
  // Asked all at once, the first time a picture is written (Qt loads every plugin to write one).
  bool EncodeKnown = false;
  std::array<bool, CodecCount> Encode{};
  TServiceState() { Decode.fill(-1); }
};

// Qt reports formats by MIME type, so encoders are matched by that name, ignoring case.
bool HasMime(const QList<QByteArray>& AList, const char* AMime)
{
  for (const QByteArray& m : AList)
    if (m.compare(AMime, Qt::CaseInsensitive) == 0) return true;
  return false;
}

TServiceState& State()
{
  // The initializer runs once, on first use. Qt takes the limit in megabytes: 256 × 1024 × 1024
  // bytes become 256.
  static TServiceState state = [] {
    QImageReader::setAllocationLimit(int(MaxFrameBytes / (1024 * 1024)));
    return TServiceState();
  }();
  return state;
}

// A reader of AFormat alone: no other plugin is asked about it (Qt would load them all to ask).
void OnlyFormat(QImageReader& AReader)
{
  // Both switches must be off, otherwise the reader may look at the content or try other formats
  // when the named one does not fit.
  AReader.setDecideFormatFromContent(false);
  AReader.setAutoDetectImageFormat(false);
}

bool HasDecoder(const TCodecInfo& ACodec)
{
  QBuffer empty;
  empty.open(QIODevice::ReadOnly);
  QImageReader reader(&empty, ACodec.QtFormat);
  OnlyFormat(reader);
  // Makes the format's handler, which then finds no picture in the empty stream; without a
  // handler the reader says the format is unsupported.
  reader.canRead();
  // An installed decoder also fails on the empty buffer, but with a different error, so only this
  // one error counts as "not installed".
  return reader.error() != QImageReader::UnsupportedFormatError;
}

void DecideEncoders(TServiceState& AState)
{
  if (AState.EncodeKnown) return;
  const QList<QByteArray> writers = QImageWriter::supportedMimeTypes();
  for (int i = 0; i < CodecCount; ++i)
    AState.Encode[i] = HasMime(writers, Codecs[i].Mime);
  // Qt reads GIF but has no writer; ours stands in.
  AState.Encode[size_t(TImageCodec::Gif)] = true;
  AState.EncodeKnown = true;
}

// Codec is the only result for which Sniff has set its ACodec argument; for the others it is left
// as it was.
enum class TSniffed { Unknown, Metafile, Codec };

// A plain WMF: memory or disk type, a 9-word header, version 1 or 3.
bool IsWmfHeader(const QByteArray& AData)
{
  // The test below reads bytes 0 to 5, so shorter data must stop here.
  if (AData.size() < 6) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(AData.constData());
  return (p[0] == 1 || p[0] == 2) && p[1] == 0 && p[2] == 9 && p[3] == 0 && p[4] == 0 &&
         (p[5] == 1 || p[5] == 3);
}

// The format by the file's signature, so that no other plugin guesses at the data.
TSniffed Sniff(const QByteArray& AData, TImageCodec& ACodec)
{
  // The length is passed in because some signatures contain zero bytes, where strlen would stop
  // early. Data shorter than the signature does not match.
  auto starts = [&](const char* ASig, int ALen) {
    return AData.size() >= ALen && memcmp(AData.data(), ASig, ALen) == 0;
  };
  if (starts("BM", 2)) {
    ACodec = TImageCodec::Bmp;
  } else if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
    ACodec = TImageCodec::Gif;
  } else if (starts("\xFF\xD8\xFF", 3)) {
    ACodec = TImageCodec::Jpeg;
  } else if (starts("\x89PNG\r\n\x1A\n", 8)) {
    ACodec = TImageCodec::Png;
  } else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
    ACodec = TImageCodec::Tiff;
  } else if (starts("\xD7\xCD\xC6\x9A", 4) || IsWmfHeader(AData) ||
             (starts("\x01\0\0\0", 4) && AData.size() >= 44 && AData.mid(40, 4) == " EMF")) {
    return TSniffed::Metafile;
  } else {
    return TSniffed::Unknown;
  }
  return TSniffed::Codec;
}

QString SizeText(QSize ASize)
{
  return QStringLiteral("%1 × %2").arg(ASize.width()).arg(ASize.height());
}

// Turns the reader's error into a service status. Whatever is neither a missing format nor a
// device failure, such as damaged data, counts as an invalid parameter.
int StatusOfReadError(QImageReader::ImageReaderError AError)
{
  switch (AError) {
  case QImageReader::UnsupportedFormatError:
    return EGdipException::UnknownImageFormat;
  case QImageReader::DeviceError:
    return EGdipException::Win32Error;
  default:
    return EGdipException::InvalidParameter;
  }
}

void AppendBytes(QIODevice& ADest, const QByteArray& ABytes)
{
  // A short write counts as a failure too. It raises EFileError, not EGdipException, so callers
  // that handle only the latter will not catch it.
  if (ADest.write(ABytes) != ABytes.size()) throw EFileError(QStringLiteral("Stream write error"));
}

} // namespace

QByteArray MimeTypeOfCodec(TImageCodec ACodec)
{
  return Info(ACodec).Mime;
}

void StartImageService()
{
  QStringList missing;
  for (int i = 0; i < CodecCount; ++i) {
    // Called only to fill the cache; a missing decoder raises nothing here. Missing encoders are
    // collected first, so that the exception names them all.
    ImageServiceCanDecode(TImageCodec(i));
    if (!ImageServiceCanEncode(TImageCodec(i))) missing += QString::fromLatin1(Codecs[i].Mime);
  }
  if (!missing.isEmpty())
    throw EGdipException(EGdipException::GenericError,
                         QStringLiteral("No picture encoder is installed for %1").arg(missing.join(u", ")));
}

bool ImageServiceCanDecode(TImageCodec ACodec)
{
  // A reference into the cache, so the answer found below is stored for the next call.
  int8_t& known = State().Decode[size_t(ACodec)];
  if (known < 0) known = HasDecoder(Info(ACodec)) ? 1 : 0;
  return known == 1;
}
bool ImageServiceCanEncode(TImageCodec ACodec)
{
  TServiceState& state = State();
  DecideEncoders(state);
  return state.Encode[size_t(ACodec)];
}

void TGDIPlusImage::LoadFromStream(QIODevice& AStream)
{
  // Dropped before anything can fail, so a failed load leaves no picture instead of the previous
  // one.
  FImage = QImage();
  if (!AStream.isReadable())
    throw EGdipException(EGdipException::Win32Error, QStringLiteral("The stream cannot be read"));
  LoadFromBytes(AStream.readAll());
}

void TGDIPlusImage::LoadFromBytes(const QByteArray& AData)
{
  FImage = QImage();
  if (AData.isEmpty())
    throw EGdipException(EGdipException::InvalidParameter, QStringLiteral("The picture is empty"));
  TImageCodec codec{};
  switch (Sniff(AData, codec)) {
  case TSniffed::Metafile:
    throw EGdipException(EGdipException::NotImplemented,
                         QStringLiteral("Metafiles (WMF, EMF) cannot be shown on this system"));
  case TSniffed::Unknown:
    throw EGdipException(EGdipException::UnknownImageFormat,
                         QStringLiteral("The picture's format is not known"));
  case TSniffed::Codec:
    break;
  }
  if (!ImageServiceCanDecode(codec))
    throw EGdipException(EGdipException::UnknownImageFormat,
                         QStringLiteral("No %1 decoder is installed").arg(QLatin1String(Info(codec).Name)));
  // QBuffer wants a non-const array. The copy shares its bytes with AData, so it costs little.
  QByteArray data = AData;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, Info(codec).QtFormat);
  OnlyFormat(reader);
  // The pixels stay in their stored orientation; an orientation tag in the data is not applied.
  reader.setAutoTransform(false);
  // Refuse before the decoder allocates; the readers' allocation limit catches what the header hides.
  const QSize size = reader.size();
  // The product is taken in 64 bits, since int could overflow. 8192 × 8192 pixels take exactly 256
  // MiB and pass; one more column is refused. The size is invalid when the reader cannot tell it
  // before decoding.
  if (size.isValid() && qint64(size.width()) * size.height() * 4 > MaxFrameBytes)
    throw EGdipException(EGdipException::OutOfMemory,
                         QStringLiteral("The picture is too large (%1 pixels)").arg(SizeText(size)));
  QImage image = reader.read();
  if (image.isNull())
    throw EGdipException(StatusOfReadError(reader.error()),
                         QStringLiteral("The %1 picture cannot be read: %2")
                             .arg(QLatin1String(Info(codec).Name), reader.errorString()));
  FImage = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TGDIPlusImage::ToBitmap(QImage& AFrame) const
{
  if (FImage.isNull())
    throw EGdipException(EGdipException::InvalidParameter, QStringLiteral("No picture is loaded"));
  // Shares the pixels with FImage; QImage copies them only when one side is changed.
  AFrame = FImage;
}

void TGDIPlusImage::Save(QIODevice& ADest, TImageCodec ACodec) const
{
  if (FImage.isNull())
    throw EGdipException(EGdipException::InvalidParameter, QStringLiteral("No picture is loaded"));
  if (!ImageServiceCanEncode(ACodec))
    throw EGdipException(
        EGdipException::GenericError,
        QStringLiteral("No picture encoder is installed for %1").arg(QLatin1String(Info(ACodec).Mime)));
  // Encoded in memory first, so an encoder that fails leaves ADest untouched.
  QByteArray bytes;
  if (ACodec == TImageCodec::Gif) {
    bytes = EncodeGif(FImage);
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Info(ACodec).QtFormat);
    if (!writer.write(FImage))
      throw EGdipException(EGdipException::Win32Error,
                           QStringLiteral("The %1 picture cannot be written: %2")
                               .arg(QLatin1String(Info(ACodec).Name), writer.errorString()));
  }
  AppendBytes(ADest, bytes);
}

namespace {

void Convert(QIODevice& ASource, QIODevice& ADest, TImageCodec ACodec)
{
  TGDIPlusImage image;
  // Decoding finishes before anything is written, so an unreadable source adds nothing to ADest.
  image.LoadFromStream(ASource);
  image.Save(ADest, ACodec);
}

} // namespace

void ConvertToBmp(QIODevice& ASource, QIODevice& ADest)
{
  Convert(ASource, ADest, TImageCodec::Bmp);
}
void ConvertToGif(QIODevice& ASource, QIODevice& ADest)
{
  Convert(ASource, ADest, TImageCodec::Gif);
}
void ConvertToJpeg(QIODevice& ASource, QIODevice& ADest)
{
  Convert(ASource, ADest, TImageCodec::Jpeg);
}
void ConvertToPng(QIODevice& ASource, QIODevice& ADest)
{
  Convert(ASource, ADest, TImageCodec::Png);
}
void ConvertToTiff(QIODevice& ASource, QIODevice& ADest)
{
  Convert(ASource, ADest, TImageCodec::Tiff);
}

// ---------------------------------------------------------------------------------------------
// GIF encoding

namespace {

// Variable-width LZW codes, least significant bit first, in sub-blocks of at most 255 bytes.
class TGifCodeWriter
{
public:
  explicit TGifCodeWriter(QByteArray& AOut) : FOut(AOut) {}
  void Put(int ACode, int AWidth)
  {
    // At most 7 bits are left over from the last call and a code has at most 12, so the 32-bit
    // buffer cannot overflow.
    FBits |= uint32_t(ACode) << FCount;
    FCount += AWidth;
    while (FCount >= 8) {
      Byte(uint8_t(FBits));
      FBits >>= 8;
      FCount -= 8;
    }
  }
  void Finish()
  {
    // The last bits go out as one byte padded with zeros, and an empty block then ends the data.
    // Codes 4 and 5 of 3 bits each give 4 + 5 × 8 = 44, so the output is 01 2C 00.
    if (FCount > 0) Byte(uint8_t(FBits));
    Flush();
    FOut.append('\0');
  }

private:
  void Byte(uint8_t AByte)
  {
    FBlock.append(char(AByte));
    if (FBlock.size() == 255) Flush();
  }
  void Flush()
  {
    // An empty block would be read as the end of the data, so none may be written here.
    if (FBlock.isEmpty()) return;
    FOut.append(char(FBlock.size()));
    FOut.append(FBlock);
    FBlock.clear();
  }
  QByteArray& FOut;
  QByteArray FBlock;
  uint32_t FBits = 0;
  int FCount = 0;
};

// Writes the longest already known run as one code and adds that run plus the next index to the
// table. With a minimum code size of 2, clear is 4, end is 5 and new codes start at 6: the indexes
// 1, 1, 1 become 4, 1, 6, 5. Each index must be below the clear code.
void LzwEncode(const std::vector<uint8_t>& AIndexes, int AMinCodeSize, QByteArray& AOut)
{
  const int clear = 1 << AMinCodeSize;
  const int end = clear + 1;
  std::vector<int16_t> table(4096 * 256, -1); // (prefix code, next index) -> code
  int next = end + 1;
  int width = AMinCodeSize + 1;
  TGifCodeWriter out(AOut);
  out.Put(clear, width);
  // Without indexes the prefix stays -1. The loop does not run then, so -1 never gets into a table
  // key.
  int prefix = AIndexes.empty() ? -1 : AIndexes[0];
  for (size_t i = 1; i < AIndexes.size(); ++i) {
    const int c = AIndexes[i];
    const size_t key = size_t(prefix) * 256 + c;
    if (table[key] >= 0) {
      prefix = table[key];
      continue;
    }
    out.Put(prefix, width);
    if (next < 4096) {
      table[key] = int16_t(next++);
      // The decoder adds its entry one code later, so it widens when ours passes the limit.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // All 4096 codes are used up. The clear code still goes out at the old width, and only then
      // do table and width start afresh. The index c is not lost, as it becomes the next prefix.
      out.Put(clear, width);
      std::fill(table.begin(), table.end(), int16_t(-1));
      next = end + 1;
      width = AMinCodeSize + 1;
    }
    prefix = c;
  }
  if (prefix >= 0) out.Put(prefix, width);
  out.Put(end, width);
  out.Finish();
}

void Put16(QByteArray& AOut, int AValue)
{
  AOut.append(char(AValue & 0xFF));
  AOut.append(char((AValue >> 8) & 0xFF));
}

} // namespace

QByteArray EncodeGif(const QImage& AImage)
{
  // GIF stores width and height in 16 bits each.
  if (AImage.width() > 0xFFFF || AImage.height() > 0xFFFF)
    throw EGdipException(
        EGdipException::InvalidParameter,
        QStringLiteral("The picture is too large for GIF (%1 pixels)").arg(SizeText(AImage.size())));
  // Removes the premultiplication, so that the values below are plain colours.
  const QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();

  // The picture's own colours when there are few enough; otherwise a 6 × 7 × 6 colour cube.
  QHash<QRgb, int> colours;
  bool transparent = false;
  // Alpha is forced to full, so one colour with different alphas counts once. Collecting stops at
  // 257 entries, which is enough to show that the colours do not fit.
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (qAlpha(row[x]) < 128)
        transparent = true;
      else if (colours.size() <= 256 && !colours.contains(row[x] | 0xFF000000u))
        colours.insert(row[x] | 0xFF000000u, int(colours.size()));
    }
  }
  // The transparent colour needs a slot of its own: 256 colours fit without it, only 255 with it.
  const bool exact = colours.size() + (transparent ? 1 : 0) <= 256;
  std::vector<QRgb> palette;
  if (exact) {
    palette.resize(colours.size());
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
      palette[it.value()] = it.key();
  } else {
    // The nesting order must match the index formula used for the pixels below, (r × 7 + g) × 6 +
    // b. This gives 252 colours, which leaves room for the transparent one.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 7; ++g)
        for (int b = 0; b < 6; ++b)
          palette.push_back(qRgb(r * 255 / 5, g * 255 / 6, b * 255 / 5));
  }
  const int transparentIndex = int(palette.size());
  if (transparent) palette.push_back(0);
  // A GIF colour table holds a power of two of entries, at least two. 253 colours need 8 bits, and
  // the rest is filled up to 256.
  int bits = 1;
  while ((1 << bits) < int(palette.size()))
    ++bits;
  palette.resize(size_t(1) << bits, 0);

  std::vector<uint8_t> indexes;
  indexes.reserve(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // In the cube each channel is rounded to its nearest step. The colour (100, 200, 50) gives
      // steps 2, 5 and 1, so the index is (2 × 7 + 5) × 6 + 1 = 115, which holds (102, 212, 51).
      const QRgb p = row[x];
      if (qAlpha(p) < 128)
        indexes.push_back(uint8_t(transparentIndex));
      else if (exact)
        indexes.push_back(uint8_t(colours.value(p | 0xFF000000u)));
      else
        indexes.push_back(uint8_t(((qRed(p) * 5 + 127) / 255 * 7 + (qGreen(p) * 6 + 127) / 255) * 6 +
                                  (qBlue(p) * 5 + 127) / 255));
    }
  }

  QByteArray out("GIF89a");
  Put16(out, w);
  Put16(out, h);
  // Announces a global colour table; the low three bits hold its size as bits - 1, so 256 entries
  // give 0xF7.
  out.append(char(0x80 | 0x70 | (bits - 1)));
  out.append('\0');
  out.append('\0');
  for (QRgb c : palette) {
    out.append(char(qRed(c)));
    out.append(char(qGreen(c)));
    out.append(char(qBlue(c)));
  }
  if (transparent) {
    // The length is explicit because the bytes contain zeros. This block must come before the
    // image it applies to.
    out.append("\x21\xF9\x04\x01\0\0", 6);
    out.append(char(transparentIndex));
    out.append('\0');
  }
  out.append(',');
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, w);
  Put16(out, h);
  // No colour table of its own and no interlacing: the image uses the global table, row by row
  // from the top.
  out.append('\0');
  // GIF allows no code size below 2, so a two-colour picture uses 2 although its table needs one
  // bit.
  const int minCodeSize = std::max(2, bits);
  out.append(char(minCodeSize));
  LzwEncode(indexes, minCodeSize, out);
  out.append(';');
  return out;
}

} // namespace Keyquill
