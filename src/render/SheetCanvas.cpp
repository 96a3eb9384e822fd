/*
 * Paints a sheet area into an off-screen image and copies the result to a target painter, and
 * measures text in the theme's fonts. BeginPass picks or creates the image and opens a painter on
 * it, the drawing methods then work in coordinates moved by Offset, and EndPass closes the painter
 * and delivers the image. Outside a pass the public drawing methods do nothing. Font handles, line
 * heights and title widths are cached across passes; Reset clears them and has to follow a change
 * of theme or size step.
 */
#include "SheetCanvas.h"

#include "DeviceContextManager.h"
#include "ImageList.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_CLASS(TCustomSheetCanvas, TObject)
KQ_DEFINE_CLASS(TSheetCanvas, TCustomSheetCanvas)

namespace {

// A theme font without a size gets the size of an ordinary text.
constexpr int DefaultPointSize = 10;

// Pass images up to this size are kept for the next pass (a few rows of a wide view).
constexpr qint64 KeptPassPixels = 2000 * 200;

// Without an application object there is no palette to ask, so white stands in.
QColor WindowColor()
{
  return qGuiApp ? QGuiApplication::palette().color(QPalette::Base) : QColor(Qt::white);
}

} // namespace

TCustomSheetCanvas::TCustomSheetCanvas(TSheetTheme* ATheme) : FTheme(ATheme)
{
  Reset();
}

TCustomSheetCanvas::TCustomSheetCanvas(TSheetThemeHolder* AHolder) : FHolder(AHolder)
{
  Reset();
}

TCustomSheetCanvas::~TCustomSheetCanvas() = default;

// An explicitly set theme wins over the holder, and the built-in one comes last. That one is
// loaded at the first call that needs it and then kept, which is why FBuiltIn is mutable.
TSheetTheme& TCustomSheetCanvas::Theme() const
{
  if (FTheme) return *FTheme;
  if (FHolder) return FHolder->Theme();
  if (!FBuiltIn) {
    FBuiltIn = std::make_unique<TSheetTheme>();
    FBuiltIn->LoadNamed(QString::fromLatin1(TSheetThemeHolder::DefaultName), QString());
  }
  return *FBuiltIn;
}

// The holder stays set, so passing null falls back to its theme if there is one.
void TCustomSheetCanvas::SetTheme(TSheetTheme* ATheme)
{
  FTheme = ATheme;
  Reset();
}

// A theme given through SetTheme still takes precedence over the new holder.
void TCustomSheetCanvas::SetThemeHolder(TSheetThemeHolder* AHolder)
{
  FHolder = AHolder;
  Reset();
}

// The constructors rely on this too, since FLineHeights has no initial values of its own. -1 marks
// a height as not yet measured, and FPaintFont 0 makes the next SetPaintFont set its font again.
void TCustomSheetCanvas::Reset()
{
  for (int& h : FLineHeights)
    h = -1;
  for (TFontSlot& slot : FFontSlots)
    slot = TFontSlot();
  FTextWidths.clear();
  FPaintFont = 0;
}

const TFontHandle& TCustomSheetCanvas::FontHandle(TSheetThemeFont AFont) const
{
  const TSheetThemeFontData& data = Theme().GetFonts(AFont);
  const int size = data.Size > 0 ? data.Size : DefaultPointSize;
  const int style = (data.Bold ? TDeviceContextManager::fsBold : 0) |
                    (data.Italic ? TDeviceContextManager::fsItalic : 0) |
                    (data.Underline ? TDeviceContextManager::fsUnderline : 0);
  TDeviceContextManager& manager = TDeviceContextManager::Instance();
  TFontSlot& slot = FFontSlots[AFont];
  // The slot is reused only while name, size, style and the manager's generation all match. A new
  // generation means asking the manager again even if the theme font is the same.
  if (!slot.Handle || slot.Generation != manager.Generation() || slot.Size != size || slot.Style != style ||
      slot.Name != data.Name) {
    const int pitch = AFont == stfFixed ? TDeviceContextManager::fpFixed : TDeviceContextManager::fpDefault;
    slot.Handle = manager.CreateFont(data.Name, size, pitch, 0, style);
    slot.Name = data.Name;
    slot.Size = size;
    slot.Style = style;
    slot.Generation = manager.Generation();
  }
  return *slot.Handle;
}

QFont TCustomSheetCanvas::Font(TSheetThemeFont AFont) const
{
  return FontHandle(AFont).Font;
}

// The cached height is not compared with the current theme font, so it holds until Reset even when
// FontHandle would already return another font.
int TCustomSheetCanvas::LineHeight(TSheetThemeFont AFont)
{
  int& h = FLineHeights[AFont];
  if (h < 0) h = FontHandle(AFont).Metrics.height();
  return h;
}

int TCustomSheetCanvas::TextWidth(TSheetThemeFont AFont, const QString& AText)
{
  if (AFont != stfStone) return FontHandle(AFont).Metrics.horizontalAdvance(AText);
  // The text alone is enough as a key because a single font, stfStone, uses this cache.
  auto it = FTextWidths.constFind(AText);
  if (it != FTextWidths.constEnd()) return *it;
  const int width = FontHandle(AFont).Metrics.horizontalAdvance(AText);
  FTextWidths.insert(AText, width);
  return width;
}

// --- the pass

void TCustomSheetCanvas::BeginPass(const QRect& ARect, qreal ADevicePixelRatio)
{
  // A ratio of zero or less counts as 1. At 1.5 an area of 100 × 20 sheet pixels gets an image of
  // 150 × 30 device pixels.
  const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1;
  FPassRect = ARect;
  FOffset = QPoint();
  FClip = ARect;
  // Passes of a few sizes follow each other (a row repainted at every keystroke): their images stay.
  const QSize size = (QSizeF(ARect.size()) * ratio).toSize();
  // An image still shared with a copy elsewhere does not fit, because painting on it would first
  // duplicate its pixels. A null image is not detached and never fits either.
  auto fits = [&](const QImage& AImage) {
    return AImage.size() == size && AImage.devicePixelRatio() == ratio && AImage.isDetached();
  };
  if (!fits(FImage)) {
    QImage* kept = std::find_if(std::begin(FKept), std::end(FKept), fits);
    if (kept != std::end(FKept)) {
      // The swap puts the previous pass image into the slot that becomes free, so alternating
      // between two small sizes allocates nothing.
      std::swap(FImage, *kept);
    } else {
      Keep(std::move(FImage));
      FImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
      FImage.setDevicePixelRatio(ratio);
    }
  }
  const QColor window = WindowColor();
  // A reused image still shows its last pass, so it is filled completely before painting.
  FImage.fill(window);
  FOpaquePass = window.alpha() == 255;
  FPainter = std::make_unique<QPainter>(&FImage);
  // Sheet coordinates now map into the image: with the area starting at (40, 200), the sheet point
  // (45, 210) lands on (5, 10).
  FPainter->translate(-ARect.left(), -ARect.top());
  FPaintFont = 0;
}

void TCustomSheetCanvas::EndPass(QPainter* ATarget)
{
  // The painter has to end before its image is drawn elsewhere or released. A null ATarget just
  // closes the pass.
  if (FPainter) {
    FPainter->end();
    FPainter.reset();
  }
  if (ATarget && !FImage.isNull()) {
    // Nothing on the canvas paints other than over what is there, so a pass that began on an
    // opaque window colour is opaque: copied, not blended, which gives the same pixels.
    const bool copy = FOpaquePass && ATarget->compositionMode() == QPainter::CompositionMode_SourceOver &&
                      ATarget->opacity() == 1.0;
    // The mode is switched for this one call and put back afterwards, so the target's painter
    // leaves in the state it came in.
    if (copy) ATarget->setCompositionMode(QPainter::CompositionMode_Source);
    ATarget->drawImage(FPassRect.topLeft(), FImage);
    if (copy) ATarget->setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  // A large pass image is not kept between passes.
  if (qint64(FImage.width()) * FImage.height() > KeptPassPixels) FImage = QImage();
  FOffset = QPoint();
  FPaintFont = 0;
}

void TCustomSheetCanvas::Keep(QImage&& AImage)
{
  // The limit is 400000 / 4 = 100000 device pixels an image, so the four kept ones together stay
  // within KeptPassPixels. 1000 × 100 is kept, 1000 × 101 is not.
  if (AImage.isNull() || !AImage.isDetached() ||
      qint64(AImage.width()) * AImage.height() > KeptPassPixels / KeptImages)
    return;
  FKept[FNextKept] = std::move(AImage);
  // The slots are filled in turn: 0, 1, 2, 3 and then 0 again.
  FNextKept = (FNextKept + 1) % KeptImages;
}

// The clip moves against the painter because it is expressed in the element's own coordinates:
// after Offset(10, 20) a clip that began at (0, 0) begins at (-10, -20). Calling it with the
// negated values restores both.
void TCustomSheetCanvas::Offset(int ADX, int ADY)
{
  if (FPainter) FPainter->translate(ADX, ADY);
  FClip.translate(-ADX, -ADY);
  FOffset += QPoint(ADX, ADY);
}

// --- drawing

void TCustomSheetCanvas::DrawThemeElement(TSheetThemeElement AElement, const QRect& ARect, QRgb ATint)
{
  if (FPainter) Theme().Draw(*FPainter, AElement, ARect, ATint);
}

void TCustomSheetCanvas::DrawThemeElementAt(TSheetThemeElement AElement, const QPoint& APoint, QRgb ATint)
{
  if (FPainter) Theme().DrawAt(*FPainter, AElement, APoint, ATint);
}

void TCustomSheetCanvas::DrawImage(TImageListKind AList, int AX, int AY, int AIndex)
{
  if (!FPainter) return;
  const TImageList& list = AList == ilChar ? CharImages() : AList == ilSmall ? SmallImages() : LargeImages();
  list.Draw(*FPainter, AX, AY, AIndex);
}

void TCustomSheetCanvas::DrawBitmap(int AX, int AY, const QImage& ABitmap)
{
  if (FPainter && !ABitmap.isNull()) FPainter->drawImage(QPoint(AX, AY), ABitmap);
}

// Needs an open pass. The font is set only when it differs from the last one set here, so code
// that changes the font through Painter() must restore it or later text would use the wrong one.
void TCustomSheetCanvas::SetPaintFont(TSheetThemeFont AFont)
{
  if (FPaintFont == AFont + 1) return;
  FPainter->setFont(FontHandle(AFont).Font);
  FPaintFont = AFont + 1;
}

void TCustomSheetCanvas::DrawText(const QPoint& APoint, const QColor& AColor, const QString& AText)
{
  if (!FPainter || AText.isEmpty()) return;
  SetPaintFont(stfFixed);
  FPainter->setPen(AColor);
  // QPainter places text by its baseline, so the ascent is added to reach it from the top left
  // point.
  FPainter->drawText(APoint + QPoint(0, FontHandle(stfFixed).Metrics.ascent()), AText);
}

void TCustomSheetCanvas::Rectangle(const QRect& ARect, int ARadius, const QColor& AFill, const QColor& AFrame)
{
  if (!FPainter || ARect.isEmpty()) return;
  if (ARadius <= 0) {
    QRect inner = ARect;
    if (AFrame.isValid()) {
      FPainter->fillRect(QRect(ARect.left(), ARect.top(), ARect.width(), 1), AFrame);
      FPainter->fillRect(QRect(ARect.left(), ARect.bottom(), ARect.width(), 1), AFrame);
      // The sides leave out the first and last row, which the two lines above have painted; a
      // translucent frame would otherwise be darker at the corners.
      FPainter->fillRect(QRect(ARect.left(), ARect.top() + 1, 1, ARect.height() - 2), AFrame);
      FPainter->fillRect(QRect(ARect.right(), ARect.top() + 1, 1, ARect.height() - 2), AFrame);
      inner = ARect.adjusted(1, 1, -1, -1);
    }
    if (AFill.isValid() && !inner.isEmpty()) FPainter->fillRect(inner, AFill);
    return;
  }
  // Corners of ARadius pixels across, as the ellipse of the corner is given.
  const qreal r = ARadius / 2.0;
  // Antialiasing, pen and brush are changed below and must not leak into later drawing on the same
  // painter.
  FPainter->save();
  FPainter->setRenderHint(QPainter::Antialiasing);
  FPainter->setPen(AFrame.isValid() ? QPen(AFrame, 1) : QPen(Qt::NoPen));
  FPainter->setBrush(AFill.isValid() ? QBrush(AFill) : QBrush(Qt::NoBrush));
  // A pen 1 wide is centred on the path, so half a pixel of inset keeps it inside ARect: for 0 to
  // 10 the path runs from 0.5 to 9.5.
  const QRectF shape = AFrame.isValid() ? QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(ARect);
  FPainter->drawRoundedRect(shape, r, r);
  FPainter->restore();
}

void TCustomSheetCanvas::FilledRect(const QRect& ARect, const QColor& AColor)
{
  if (FPainter && AColor.isValid()) FPainter->fillRect(ARect, AColor);
}

// Works directly on the image's pixels, so it converts the element's coordinates to device pixels
// itself and needs an open pass.
void TCustomSheetCanvas::InvertDots(const QRect& ARect)
{
  // The pass's painter only ever translates; the dots sit on device pixels.
  const qreal ratio = FImage.devicePixelRatio();
  // This is the current element's origin inside the pass image. With the pass starting at 40 and
  // the element at 50 it is 10, so a left edge of 2 becomes 12, or device pixel 24 at ratio 2.
  const QPoint shift = FPainter->worldTransform().map(QPoint(0, 0));
  const QRect device(((ARect.topLeft() + shift) * ratio), (QSizeF(ARect.size()) * ratio).toSize());
  const QRect bounds = FImage.rect();
  // Sheet pixel of the device origin, so the pattern does not move with the pass's origin.
  const int phase = int(FPassRect.left() * ratio) + int(FPassRect.top() * ratio);
  auto invert = [&](int AX, int AY) {
    // Pixels outside the image are skipped, as scanLine must not be given a row it lacks. At ratio
    // 1, sheet column 5 counts as 2 + 3 in a pass starting at 3 and as 5 + 0 in one starting at 0,
    // so its dots agree.
    if (!bounds.contains(AX, AY) || ((AX + AY + phase) & 1)) return;
    QRgb* pixel = reinterpret_cast<QRgb*>(FImage.scanLine(AY)) + AX;
    // With alpha 128 a channel of 100 becomes 28, which never exceeds the alpha and so remains a
    // valid premultiplied value.
    const int a = qAlpha(*pixel);
    // Premultiplied: the inverse of a channel c under alpha a is a - c.
    *pixel = qRgba(a - qRed(*pixel), a - qGreen(*pixel), a - qBlue(*pixel), a);
  };
  const int l = device.left(), t = device.top(), r = device.right(), b = device.bottom();
  // Rows take the corners and the columns below leave them out. A pixel inverted twice would
  // return to its old colour, which is also why a rectangle one pixel high or wide is walked only
  // once.
  for (int x = l; x <= r; ++x) {
    invert(x, t);
    if (b != t) invert(x, b);
  }
  for (int y = t + 1; y < b; ++y) {
    invert(l, y);
    if (r != l) invert(r, y);
  }
}

void TCustomSheetCanvas::FocusFrame(const QRect& ARect)
{
  if (!FPainter || ARect.isEmpty()) return;
  InvertDots(ARect);
}

void TCustomSheetCanvas::DoubleFocusFrame(const QRect& ARect)
{
  if (!FPainter) return;
  QRect rect = ARect;
  // The second frame lies one pixel further in. A rectangle up to 2 pixels wide or high is empty
  // after the first step and gets one frame only.
  for (int i = 0; i < 2 && !rect.isEmpty(); ++i) {
    InvertDots(rect);
    rect.adjust(1, 1, -1, -1);
  }
}

void TCustomSheetCanvas::DisabledVeil(const QRect& ARect)
{
  if (FPainter) FPainter->fillRect(ARect, QColor::fromRgba(Theme().DisableColor));
}

void TCustomSheetCanvas::SelectionFill(const QRect& ARect, bool AActive)
{
  if (FPainter)
    FPainter->fillRect(ARect, QColor::fromRgba(AActive ? Theme().SelectColor : Theme().SelectInactiveColor));
}

// sfInactive alone paints nothing; it only chooses the colour once sfSelected is set. The check
// for an open pass is left to SelectionFill.
void TCustomSheetCanvas::SelectionOverlay(const QRect& ARect, int AFlags)
{
  if (AFlags & sfSelected) SelectionFill(ARect, !(AFlags & sfInactive));
}

void TCustomSheetCanvas::PaintGap(const QRect& ARect, const QColor& ABackground, int AFlags)
{
  if (!FPainter || ARect.isEmpty()) return;
  // The background goes first, because the selection is laid over it and would otherwise be
  // covered.
  if (ABackground.isValid()) FPainter->fillRect(ARect, ABackground);
  SelectionOverlay(ARect, AFlags);
}

} // namespace Keyquill
