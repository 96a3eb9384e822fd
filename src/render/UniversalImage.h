#pragma once
// A decoded picture: its frames in file order, each 32-bit premultiplied ARGB, drawn with blending.
// Icons and cursors go through our own reader, everything else through the codec service.
#include "foundation/Object.h"

#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <memory>
#include <vector>

namespace Keyquill {

class TUniversalImage : public TObject
{
  KQ_OBJECT(TUniversalImage, TObject)
public:
  // Decodes the rest of AStream and appends its frames; the first bytes choose the reader.
  void LoadFromStream(QIODevice& AStream);
  // The extension chooses the reader: "ico" and "cur" are icons, anything else the codec service's.
  void LoadFromFile(const QString& AFileName);
  void LoadIcon(QIODevice& AStream);
  void LoadOther(QIODevice& AStream);

  // Appends an empty frame and answers it.
  QImage* AddFrame();
  void Assign(const TUniversalImage& ASource);
  void Clear() { FFrames.clear(); }

  int FrameCount() const { return int(FFrames.size()); }
  bool IsEmpty() const { return FFrames.empty(); }
  QImage* FirstFrame() const { return FFrames.empty() ? nullptr : FFrames.front().get(); }
  // The first frame's size; raises when there is none.
  QSize Size() const;
  QImage* GetImages(int AIndex) const;

  // Draws frame AIndex (the first when AIndex < 0) with blending at (AX, AY); nothing without frames.
  void Draw(QPainter& ATarget, int AX, int AY, int AIndex = -1) const;
  void Draw(QImage& ATarget, int AX, int AY, int AIndex = -1) const;

private:
  std::vector<std::unique_ptr<QImage>> FFrames;
};

} // namespace Keyquill
