#pragma once
// The program-wide element image lists: cells of a fixed size that units append as strips at
// start-up, keeping the index of each strip's first cell.
#include "foundation/Object.h"

#include <QImage>
#include <QList>
#include <QPoint>

class QPainter;

namespace Keyquill {

class TSchemeImages : public TObject
{
  KQ_OBJECT(TSchemeImages, TObject)
public:
  TSchemeImages(int AWidth, int AHeight) : FWidth(AWidth), FHeight(AHeight) {}

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return int(FImages.size()); }
  // Returns the index of the first new cell; a picture not a multiple of the cell size loses the
  // partial cells.
  int AddStrip(const QImage& AStrip);
  // An index outside the list draws nothing.
  void Draw(QPainter* APainter, int AIndex, const QPoint& APoint) const;

private:
  int FWidth;
  int FHeight;
  QList<QImage> FImages;
};

// 12, 16 and 32 pixels square.
TSchemeImages& CharImages();
TSchemeImages& SmallImages();
TSchemeImages& LargeImages();

} // namespace Keyquill
