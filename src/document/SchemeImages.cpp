#include "SchemeImages.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeImages, TObject)

namespace {

QImage Premultiplied(const QImage& AImage, const QSize& ASize)
{
  QImage image = AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (!image.isNull() && image.size() != ASize)
    image = image.scaled(ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

// Cuts a strip into cells of ASize, row by row, left to right; partial cells are dropped.
QList<QImage> Cells(const QImage& AStrip, const QSize& ASize)
{
  QList<QImage> cells;
  for (int y = 0; y + ASize.height() <= AStrip.height(); y += ASize.height())
    for (int x = 0; x + ASize.width() <= AStrip.width(); x += ASize.width())
      cells.append(AStrip.copy(x, y, ASize.width(), ASize.height()));
  return cells;
}

// Without per-pixel alpha the colour of the bottom left pixel is the transparent one.
QImage WithAlpha(const QImage& AStrip)
{
  const bool alpha = AStrip.hasAlphaChannel();
  QImage strip = AStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (alpha || strip.isNull()) return strip;
  const QRgb transparent = strip.pixel(0, strip.height() - 1);
  for (int y = 0; y < strip.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x)
      if (line[x] == transparent) line[x] = 0;
  }
  return strip;
}

} // namespace

void TElementImageList::Add(const QImage& AImage, const QImage& ADouble)
{
  TCell cell;
  cell.Single = Premultiplied(AImage, FCellSize);
  if (!ADouble.isNull()) cell.Double = Premultiplied(ADouble, FCellSize * 2);
  FImages.append(cell);
}

void TElementImageList::Draw(QPainter* APainter, int AX, int AY, int AIndex, bool AEnabled) const
{
  if (!APainter || AIndex < 0 || AIndex >= Count()) return;
  TCell& cell = FImages[AIndex];
  const bool sharp =
      !cell.Double.isNull() && APainter->device() && APainter->device()->devicePixelRatioF() > 1.5;
  QImage& disabled = sharp ? cell.DisabledDouble : cell.DisabledSingle;
  if (!AEnabled && disabled.isNull()) disabled = TSchemeImages::Disabled(sharp ? cell.Double : cell.Single);
  QImage image = AEnabled ? (sharp ? cell.Double : cell.Single) : disabled;
  // The double picture covers the same logical area.
  if (sharp) image.setDevicePixelRatio(2);
  APainter->drawImage(QPoint(AX, AY), image);
}

TSchemeImages::TSchemeImages(int AWidth, int AHeight)
    : Images(std::make_unique<TElementImageList>(AWidth, AHeight))
{
}

std::unique_ptr<TSchemeImages> TSchemeImages::CreateDisabled(const TSchemeImages& ASource)
{
  auto list = std::make_unique<TSchemeImages>(ASource.Images->Width(), ASource.Images->Height());
  for (int i = 0; i < ASource.Images->Count(); ++i)
    list->Images->Add(Disabled(ASource.Images->Image(i)), Disabled(ASource.Images->DoubleImage(i)));
  return list;
}

QImage TSchemeImages::Disabled(const QImage& AImage)
{
  if (AImage.isNull()) return AImage;
  QImage image = AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      const auto unpremultiply = [a](int c) { return a == 0 ? 0 : std::clamp(c * 255 / a, 0, 255); };
      const int r = unpremultiply(qRed(p)), g = unpremultiply(qGreen(p)), b = unpremultiply(qBlue(p));
      const int grey = (61 * r + 174 * g + 21 * b) / 256;
      const int alpha = std::clamp(int(std::lround(a * 0.22)), 0, 255);
      const int c = grey * alpha / 255;
      line[x] = qRgba(c, c, c, alpha);
    }
  }
  return image;
}

int TSchemeImages::AddResource(const QString& AName)
{
  QString path = AName;
  if (!AName.contains(QLatin1Char('/'))) path = QStringLiteral(":/strips/") + AName + QStringLiteral(".png");
  if (!QFile::exists(path)) return Images->Count();
  QString doublePath = path;
  if (doublePath.endsWith(QStringLiteral(".png")))
    doublePath.insert(doublePath.size() - 4, QStringLiteral("@2x"));
  return AddStrip(QImageReader(path).read(),
                  QFile::exists(doublePath) ? QImageReader(doublePath).read() : QImage());
}

int TSchemeImages::AddStrip(const QImage& AStrip, const QImage& ADouble)
{
  const int base = Images->Count();
  if (AStrip.isNull()) return base;
  const QList<QImage> cells = Cells(WithAlpha(AStrip), Images->CellSize());
  QList<QImage> doubles =
      ADouble.isNull() ? QList<QImage>() : Cells(WithAlpha(ADouble), Images->CellSize() * 2);
  if (doubles.size() != cells.size()) doubles.clear();
  for (qsizetype i = 0; i < cells.size(); ++i)
    Images->Add(cells[i], doubles.isEmpty() ? QImage() : doubles[i]);
  return base;
}

namespace {

struct TProgramImages
{
  TSchemeImages Char{12, 12};
  TSchemeImages Small{16, 16};
  TSchemeImages Large{32, 32};
  TClassesImageBases Bases;

  TProgramImages()
  {
    Bases.Char = Char.AddResource(QStringLiteral("diClassesCharImages"));
    Bases.Small = Small.AddResource(QStringLiteral("diClassesSmallImages"));
    Bases.Large = Large.AddResource(QStringLiteral("diClassesLargeImages"));
  }
};

TProgramImages& ProgramImages()
{
  static TProgramImages images;
  return images;
}

} // namespace

TSchemeImages& CharImages()
{
  return ProgramImages().Char;
}

TSchemeImages& SmallImages()
{
  return ProgramImages().Small;
}

TSchemeImages& LargeImages()
{
  return ProgramImages().Large;
}

const TClassesImageBases& ClassesImageBases()
{
  return ProgramImages().Bases;
}

} // namespace Keyquill
