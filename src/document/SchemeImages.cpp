#include "SchemeImages.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeImages, TObject)

void TElementImageList::Add(const QImage& AImage)
{
  QImage cell = AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (cell.size() != FCellSize)
    cell = cell.scaled(FCellSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  FImages.append(cell);
  FDisabled.append(QImage());
}

void TElementImageList::Draw(QPainter* APainter, int AX, int AY, int AIndex, bool AEnabled) const
{
  if (!APainter || AIndex < 0 || AIndex >= Count()) return;
  if (AEnabled) {
    APainter->drawImage(AX, AY, FImages[AIndex]);
    return;
  }
  QImage& faded = FDisabled[AIndex];
  if (faded.isNull()) faded = TSchemeImages::Disabled(FImages[AIndex]);
  APainter->drawImage(AX, AY, faded);
}

TSchemeImages::TSchemeImages(int AWidth, int AHeight)
    : Images(std::make_unique<TElementImageList>(AWidth, AHeight))
{
}

std::unique_ptr<TSchemeImages> TSchemeImages::CreateDisabled(const TSchemeImages& ASource)
{
  auto list = std::make_unique<TSchemeImages>(ASource.Images->Width(), ASource.Images->Height());
  for (int i = 0; i < ASource.Images->Count(); ++i)
    list->Images->Add(Disabled(ASource.Images->Image(i)));
  return list;
}

QImage TSchemeImages::Disabled(const QImage& AImage)
{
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
  QImageReader reader(path);
  return AddStrip(QFile::exists(path) ? reader.read() : QImage());
}

int TSchemeImages::AddStrip(const QImage& AStrip)
{
  const int base = Images->Count();
  if (AStrip.isNull()) return base;
  const bool alpha = AStrip.hasAlphaChannel();
  QImage strip = AStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (!alpha) {
    // Without per-pixel alpha the colour of the bottom left pixel is the transparent one.
    const QRgb transparent = strip.pixel(0, strip.height() - 1);
    for (int y = 0; y < strip.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < strip.width(); ++x)
        if (line[x] == transparent) line[x] = 0;
    }
  }
  const int w = Images->Width(), h = Images->Height();
  // Row by row, left to right; partial cells are dropped.
  for (int y = 0; y + h <= strip.height(); y += h)
    for (int x = 0; x + w <= strip.width(); x += w)
      Images->Add(strip.copy(x, y, w, h));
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
