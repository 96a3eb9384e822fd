// Feeds bytes to the icon and cursor reader: it must never crash, raise anything but its own
// errors, or make a frame other than the entry's size in 32-bit premultiplied ARGB.
#include "render/GDIPlusImage.h"
#include "render/IconImage.h"
#include "render/UniversalImage.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Keyquill;

namespace {

void Check(bool ACondition, const char* AWhat)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed: %s\n", AWhat);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));

  TIconImage icon;
  try {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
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
  try {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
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
