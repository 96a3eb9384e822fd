/*
 * Wraps image lists for element pictures, adding strips to them and drawing cells in normal or
 * faded form. Strips come from resources, get transparency if they have none, and are appended to
 * a list. The program's three lists are wrapped and filled once, on first use, and the returned
 * base indexes tell where each strip begins.
 */
#include "SchemeImages.h"

#include "render/UniversalImage.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeImages, TObject)

TSchemeImages::TSchemeImages(int AWidth, int AHeight) : Images(new TImageList(AWidth, AHeight)) {}

// Borrows the list: the destructor leaves it alone, so it must outlive this object.
TSchemeImages::TSchemeImages(TImageList& AProgramList) : Images(&AProgramList), FOwned(false) {}

TSchemeImages::~TSchemeImages()
{
  if (FOwned) delete Images;
}

std::unique_ptr<TSchemeImages> TSchemeImages::CreateDisabled(const TSchemeImages& ASource)
{
  const QSize size = ASource.Images->CellSize();
  auto list = std::make_unique<TSchemeImages>(size.width(), size.height());
  // Cells are added in the order of the source, so an index means the same picture in both lists.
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
      // The pixels are premultiplied, so the true colour is restored before the grey is computed;
      // a fully transparent pixel would otherwise divide by zero.
      const auto unpremultiply = [a](int c) { return a == 0 ? 0 : std::clamp(c * 255 / a, 0, 255); };
      const int r = unpremultiply(qRed(p)), g = unpremultiply(qGreen(p)), b = unpremultiply(qBlue(p));
      // The weights add up to 256, so white stays 255. An opaque white pixel gets alpha 56 and,
      // multiplied by it again, ends as 56 in all four channels.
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
  QFile file(path);
  // On failure nothing is added, and the result is the index at which the next image would go.
  if (!file.open(QIODevice::ReadOnly)) return Images->Count();
  TUniversalImage image;
  try {
    image.LoadFromStream(file);
  } catch (const std::exception&) {
    return Images->Count();
  }
  return AddStrip(image.FirstFrame() ? *image.FirstFrame() : QImage());
}

int TSchemeImages::AddStrip(const QImage& AStrip)
{
  if (AStrip.isNull()) return Images->Count();
  QImage strip = AStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A single pixel that is not fully opaque shows that the strip has its own transparency, which
  // is then kept.
  bool opaque = true;
  for (int y = 0; y < strip.height() && opaque; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
    for (int x = 0; x < strip.width() && opaque; ++x)
      opaque = qAlpha(line[x]) == 255;
  }
  if (opaque) {
    // Read before the loop starts to overwrite pixels. Every pixel of exactly the bottom left
    // colour becomes transparent, in all cells of the strip.
    const QRgb transparent = strip.pixel(0, strip.height() - 1);
    for (int y = 0; y < strip.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < strip.width(); ++x)
        if (line[x] == transparent) line[x] = 0;
    }
  }
  return Images->AddStrip(strip);
}

void TSchemeImages::Draw(QPainter* APainter, int AX, int AY, int AIndex, bool AEnabled) const
{
  if (!APainter || AIndex < 0 || AIndex >= Images->Count()) return;
  if (AEnabled) {
    Images->Draw(*APainter, AX, AY, AIndex);
    return;
  }
  // Faded cells are made on first need and kept. The cache grows with the list, and a null image
  // marks a cell not yet made.
  if (FDisabled.size() < size_t(Images->Count())) FDisabled.resize(size_t(Images->Count()));
  QImage& faded = FDisabled[size_t(AIndex)];
  if (faded.isNull()) faded = Disabled(Images->Image(AIndex));
  APainter->drawImage(QPoint(AX, AY), faded);
}

namespace {

struct TProgramImages
{
  TSchemeImages Char{CharImages()};
  TSchemeImages Small{SmallImages()};
  TSchemeImages Large{LargeImages()};
  TClassesImageBases Bases;

  TProgramImages()
  {
    // The lists belong to the program and may already hold images, so the strips need not start at
    // 0 and their first indexes are kept.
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

TSchemeImages& SchemeCharImages()
{
  return ProgramImages().Char;
}

TSchemeImages& SchemeSmallImages()
{
  return ProgramImages().Small;
}

TSchemeImages& SchemeLargeImages()
{
  return ProgramImages().Large;
}

const TClassesImageBases& ClassesImageBases()
{
  return ProgramImages().Bases;
}

} // namespace Keyquill
