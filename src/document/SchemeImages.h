#pragma once
// The element image lists: cells of one fixed size cut from picture strips, drawn enabled or as a
// faded grey copy. Three lists (12, 16 and 32 pixels) serve the whole program.
#include "foundation/Object.h"

#include <QImage>
#include <QList>
#include <QSize>

#include <memory>

class QPainter;

namespace Keyquill {

class TElementImageList
{
public:
  TElementImageList(int AWidth, int AHeight) : FCellSize(AWidth, AHeight) {}

  QSize CellSize() const { return FCellSize; }
  int Width() const { return FCellSize.width(); }
  int Height() const { return FCellSize.height(); }
  int Count() const { return int(FImages.size()); }
  // A cell of the list's size, premultiplied ARGB (other sizes are scaled to it), and optionally the
  // same picture at twice the size for screens with twice the pixels.
  void Add(const QImage& AImage, const QImage& ADouble = QImage());
  const QImage& Image(int AIndex) const { return FImages.at(AIndex).Single; }
  const QImage& DoubleImage(int AIndex) const { return FImages.at(AIndex).Double; }
  // Draws image AIndex with its top left at (AX, AY), from the double picture where the device has
  // twice the pixels or more; disabled draws the faded grey copy. An index out of range draws nothing.
  void Draw(QPainter* APainter, int AX, int AY, int AIndex, bool AEnabled = true) const;

private:
  struct TCell
  {
    QImage Single, Double;
    QImage DisabledSingle, DisabledDouble; // made on first use
  };
  QSize FCellSize;
  mutable QList<TCell> FImages;
};

class TSchemeImages : public TObject
{
  KQ_OBJECT(TSchemeImages, TObject)
public:
  std::unique_ptr<TElementImageList> Images;

  TSchemeImages() : TSchemeImages(16, 16) {}
  TSchemeImages(int AWidth, int AHeight);
  // A list of ASource's cell size holding a faded grey copy of all its images.
  static std::unique_ptr<TSchemeImages> CreateDisabled(const TSchemeImages& ASource);

  // Appends the cells of the picture strip AName (a compiled-in picture, or a file path; its "@2x"
  // companion when there is one) and answers the index of its first cell. A missing or unreadable
  // strip adds nothing.
  int AddResource(const QString& AName);
  // The same from pictures already read; a double strip whose cells do not match is not used.
  int AddStrip(const QImage& AStrip, const QImage& ADouble = QImage());

  // The faded grey form of a premultiplied picture: grey by luminance, alpha at 22 %.
  static QImage Disabled(const QImage& AImage);
};

// The program-wide lists, made with this unit's strips on first use and kept to the end.
TSchemeImages& CharImages();
TSchemeImages& SmallImages();
TSchemeImages& LargeImages();

// Base indexes of this unit's strips in those lists.
struct TClassesImageBases
{
  int Char = 0;  // 0 collapsed row, 1 expanded row
  int Small = 0; // 0 blank, 1 element
  int Large = 0; // 0 blank, 1 element, 2 disabled element
};
const TClassesImageBases& ClassesImageBases();

} // namespace Keyquill
