// Feeds bytes to the icon and cursor reader: it must never crash, raise anything but its own
// errors, or make a frame other than the entry's size in 32-bit premultiplied ARGB.
#include "FuzzCheck.h"
#include "render/GDIPlusImage.h"
#include "render/IconImage.h"
#include "render/UniversalImage.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

using namespace Keyquill;

namespace {

// Drops Qt's warnings: the decoders complain about every damaged input.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  qInstallMessageHandler(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  TIconImage icon;
  try {
    icon.LoadFromStream(buffer);
  } catch (const EKeyquillError&) {
  }
  for (int i = 0; i < icon.Count(); ++i) {
    QByteArray embedded;
    if (icon.GetEmbedded(i, embedded)) continue;
    QImage frame;
    icon.ToBitmap(i, frame);
    Check(frame.size() == icon.GetImageSizes(i), "a frame has its entry's size");
    Check(frame.format() == QImage::Format_ARGB32_Premultiplied, "a frame is premultiplied ARGB");
  }

  // The whole path, embedded pictures decoded through the codecs.
  TUniversalImage image;
  buffer.seek(0);
  try {
    image.LoadIcon(buffer);
  } catch (const EKeyquillError&) {
  }
  for (int i = 0; i < image.FrameCount(); ++i) {
    const QImage* frame = image.GetImages(i);
    Check(!frame->isNull(), "a frame is not empty");
    Check(qint64(frame->width()) * frame->height() * 4 <= MaxFrameBytes, "a frame is within the limit");
  }
  return 0;
}
