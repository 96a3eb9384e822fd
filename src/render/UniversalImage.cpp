/*
 * Decodes a picture into a list of QImage frames and paints one of them. LoadFromStream and
 * LoadFromFile only choose between LoadIcon and LoadOther, which decode and append through
 * AddFrame. Loading leaves earlier frames in place, so a caller that reuses an object for another
 * picture calls Clear first.
 */
#include "UniversalImage.h"

#include "GDIPlusImage.h"
#include "IconImage.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace Keyquill {

KQ_DEFINE_CLASS(TUniversalImage, TObject)

void TUniversalImage::LoadFromStream(QIODevice& AStream)
{
  // An icon or cursor file starts with a zero word and the type 1 or 2.
  const QByteArray head = AStream.peek(4);
  // peek leaves the bytes in the stream, so the chosen reader still starts at the header. With
  // fewer than four bytes the test fails and LoadOther gets the stream.
  const bool icon =
      head.size() == 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0;
  if (icon)
    LoadIcon(AStream);
  else
    LoadOther(AStream);
}

void TUniversalImage::LoadFromFile(const QString& AFileName)
{
  QFileInfo info(AFileName);
  if (!info.exists() || info.isDir()) throw EFileError(FormatStr(2074, {AFileName}));
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  const QString extension = QLocale().toLower(info.suffix());
  if (extension == u"ico" || extension == u"cur")
    LoadIcon(file);
  else
    LoadOther(file);
}

void TUniversalImage::LoadIcon(QIODevice& AStream)
{
  TIconImage icon;
  icon.LoadFromStream(AStream);
  if (icon.Count() == 0) throw EFileError(QStringLiteral("Stream read error"));
  for (int i = 0; i < icon.Count(); ++i) {
    QByteArray embedded;
    if (icon.GetEmbedded(i, embedded)) {
      TGDIPlusImage image;
      image.LoadFromBytes(embedded);
      // AddFrame runs only after LoadFromBytes has returned, so an exception there leaves no empty
      // frame; frames of earlier entries stay.
      image.ToBitmap(*AddFrame());
    } else {
      icon.ToBitmap(i, *AddFrame());
    }
  }
}

void TUniversalImage::LoadOther(QIODevice& AStream)
{
  TGDIPlusImage image;
  image.LoadFromStream(AStream);
  image.ToBitmap(*AddFrame());
}

QImage* TUniversalImage::AddFrame()
{
  // Each frame is allocated on its own, so pointers handed out stay valid when the vector grows,
  // until Clear or Assign.
  FFrames.push_back(std::make_unique<QImage>());
  return FFrames.back().get();
}

void TUniversalImage::Assign(const TUniversalImage& ASource)
{
  // Without this test Clear would destroy the source's frames before they are copied.
  if (&ASource == this) return;
  Clear();
  for (const auto& frame : ASource.FFrames)
    *AddFrame() = *frame;
}

QSize TUniversalImage::Size() const
{
  if (IsEmpty()) throw EKeyquillError(QStringLiteral("The picture has no frame"));
  return FFrames.front()->size();
}

QImage* TUniversalImage::GetImages(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FrameCount())
    throw EKeyquillError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
  return FFrames[size_t(AIndex)].get();
}

void TUniversalImage::Draw(QPainter& ATarget, int AX, int AY, int AIndex) const
{
  if (IsEmpty()) return;
  // A negative index means the first frame, while one past the end raises in GetImages.
  const QImage& frame = AIndex < 0 ? *FFrames.front() : *GetImages(AIndex);
  const QPainter::CompositionMode mode = ATarget.compositionMode();
  ATarget.setCompositionMode(QPainter::CompositionMode_SourceOver);
  ATarget.drawImage(AX, AY, frame);
  ATarget.setCompositionMode(mode);
}

void TUniversalImage::Draw(QImage& ATarget, int AX, int AY, int AIndex) const
{
  if (IsEmpty()) return;
  QPainter painter(&ATarget);
  Draw(painter, AX, AY, AIndex);
}

} // namespace Keyquill
