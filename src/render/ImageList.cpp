/*
 * Cuts strips or scales single pictures to one cell size and appends them as premultiplied images,
 * so an index handed out stays valid until Clear.
 */
#include "ImageList.h"

#include <QPainter>

namespace Keyquill {

int TImageList::AddStrip(const QImage& AStrip)
{
  const int first = Count();
  // An empty cell size must stop here, as the loops below would never advance with a step of 0.
  if (AStrip.isNull() || FSize.isEmpty()) return first;
  const QImage strip = AStrip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A 40 × 16 strip with 16 × 16 cells gives two cells; the last 8 columns are dropped.
  for (int y = 0; y + FSize.height() <= strip.height(); y += FSize.height())
    for (int x = 0; x + FSize.width() <= strip.width(); x += FSize.width())
      FCells.push_back(strip.copy(QRect(QPoint(x, y), FSize)));
  return first;
}

int TImageList::Add(const QImage& AImage)
{
  const int index = Count();
  QImage cell = AImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (cell.size() != FSize) cell = cell.scaled(FSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  FCells.push_back(cell);
  return index;
}

void TImageList::Draw(QPainter& APainter, int AX, int AY, int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count()) return;
  APainter.drawImage(QPoint(AX, AY), FCells[size_t(AIndex)]);
}

// The list is created on the first call and shared by later callers.
TImageList& CharImages()
{
  static TImageList List(12, 12);
  return List;
}

TImageList& SmallImages()
{
  static TImageList List(16, 16);
  return List;
}

TImageList& LargeImages()
{
  static TImageList List(32, 32);
  return List;
}

} // namespace Keyquill
