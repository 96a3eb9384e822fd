#pragma once
// Pictures of one cell size, appended strip by strip; the program keeps three of them for the
// element images (characters 12, small 16 and large 32 pixels).
#include <QImage>
#include <QSize>

#include <vector>

class QPainter;

namespace Keyquill {

class TImageList
{
public:
  TImageList(int AWidth, int AHeight) : FSize(AWidth, AHeight) {}

  QSize CellSize() const { return FSize; }
  int Count() const { return int(FCells.size()); }
  // Appends the strip's cells, read row by row (a partial cell at the right or bottom edge is left
  // out), and answers the index of the first.
  int AddStrip(const QImage& AStrip);
  // Appends one picture, scaled into the cell when its size differs.
  int Add(const QImage& AImage);
  const QImage& Image(int AIndex) const { return FCells[size_t(AIndex)]; }
  // Draws cell AIndex blended by alpha; an index outside the list draws nothing.
  void Draw(QPainter& APainter, int AX, int AY, int AIndex) const;
  void Clear() { FCells.clear(); }

private:
  QSize FSize;
  std::vector<QImage> FCells;
};

TImageList& CharImages();
TImageList& SmallImages();
TImageList& LargeImages();

} // namespace Keyquill
