#include "SchemeImages.h"

#include <QPainter>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeImages, TObject)

int TSchemeImages::AddStrip(const QImage& AStrip)
{
  const int first = Count();
  const QImage strip = AStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y + FHeight <= strip.height(); y += FHeight)
    for (int x = 0; x + FWidth <= strip.width(); x += FWidth)
      FImages.append(strip.copy(x, y, FWidth, FHeight));
  return first;
}

void TSchemeImages::Draw(QPainter* APainter, int AIndex, const QPoint& APoint) const
{
  if (!APainter || AIndex < 0 || AIndex >= Count()) return;
  APainter->drawImage(APoint, FImages[AIndex]);
}

TSchemeImages& CharImages()
{
  static TSchemeImages images(12, 12);
  return images;
}

TSchemeImages& SmallImages()
{
  static TSchemeImages images(16, 16);
  return images;
}

TSchemeImages& LargeImages()
{
  static TSchemeImages images(32, 32);
  return images;
}

} // namespace Keyquill
