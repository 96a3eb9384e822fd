#pragma once
// The element image lists: cells of one fixed size cut from picture strips. The three lists of
// the whole program (12, 16 and 32 pixels) are the ones the sheet canvas draws from; this unit
// appends its strips to them on first use.
#include "foundation/Object.h"
#include "render/ImageList.h"

#include <QImage>

#include <memory>
#include <vector>

class QPainter;

namespace Keyquill {

class TSchemeImages : public TObject
{
  KQ_OBJECT(TSchemeImages, TObject)
public:
  // Owned, except in the three program-wide instances, which hold the canvas's lists.
  TImageList* Images = nullptr;

  TSchemeImages() : TSchemeImages(16, 16) {}
  TSchemeImages(int AWidth, int AHeight);
  explicit TSchemeImages(TImageList& AProgramList);
  ~TSchemeImages() override;
  TSchemeImages(const TSchemeImages&) = delete;
  TSchemeImages& operator=(const TSchemeImages&) = delete;

  // A list of ASource's cell size holding a faded grey copy of all its images.
  static std::unique_ptr<TSchemeImages> CreateDisabled(const TSchemeImages& ASource);

  // Appends the cells of the picture strip AName (a compiled-in picture, or a file path) and answers
  // the index of its first cell. A missing or unreadable strip adds nothing.
  int AddResource(const QString& AName);
  // The same from a picture already read. A picture whose every pixel is opaque has no alpha of its
  // own: the colour of its bottom left pixel is the transparent one.
  int AddStrip(const QImage& AStrip);

  // Draws image AIndex at (AX, AY), as its faded grey copy when not AEnabled.
  void Draw(QPainter* APainter, int AX, int AY, int AIndex, bool AEnabled = true) const;

  // The faded grey form of a premultiplied picture: grey by luminance, alpha at 22 %.
  static QImage Disabled(const QImage& AImage);

private:
  bool FOwned = true;
  mutable std::vector<QImage> FDisabled; // made on first use
};

// The program-wide lists, with this unit's strips.
TSchemeImages& SchemeCharImages();
TSchemeImages& SchemeSmallImages();
TSchemeImages& SchemeLargeImages();

// Base indexes of this unit's strips in those lists.
struct TClassesImageBases
{
  int Char = 0;  // 0 collapsed row, 1 expanded row
  int Small = 0; // 0 blank, 1 element
  int Large = 0; // 0 blank, 1 element, 2 disabled element
};
const TClassesImageBases& ClassesImageBases();

} // namespace Keyquill
