#pragma once
// The painting context of a sheet: one off-screen bitmap per paint pass, in which every element
// paints in its own coordinates, and the measuring of theme fonts.
#include "SheetTheme.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>

class QPainter;

namespace Keyquill {

struct TFontHandle;
class TImageList;

class TCustomSheetCanvas : public TObject
{
  KQ_OBJECT(TCustomSheetCanvas, TObject)
public:
  // Image lists of the element images
  enum TImageListKind : uint8_t { ilChar, ilSmall, ilLarge };
  // Flags of PaintGap and SelectionOverlay: bit 0 selected, bit 1 the inactive selection colour.
  static constexpr int sfSelected = 1;
  static constexpr int sfInactive = 2;

  // Neither the theme nor the holder is owned. Without either, the built-in theme is used.
  explicit TCustomSheetCanvas(TSheetTheme* ATheme = nullptr);
  explicit TCustomSheetCanvas(TSheetThemeHolder* AHolder);
  ~TCustomSheetCanvas() override;

  // The holder's theme is taken at each use, so a new theme or size step shows on the next pass.
  TSheetTheme& Theme() const;
  void SetTheme(TSheetTheme* ATheme);
  void SetThemeHolder(TSheetThemeHolder* AHolder);

  // Drops what was measured with the previous theme or size step.
  void Reset();
  QFont Font(TSheetThemeFont AFont) const;
  // The height of the text "0" in the font.
  int LineHeight(TSheetThemeFont AFont);
  // Extents in "ElementFont" (titles) are cached until the next reset; the others are not.
  int TextWidth(TSheetThemeFont AFont, const QString& AText);
  int TitleTextWidth(const QString& AText) { return TextWidth(stfStone, AText); }
  int TextWidthCacheSize() const { return int(FTextWidths.size()); }

  // A pass paints the area ARect (sheet coordinates) into its own bitmap, at ADevicePixelRatio
  // device pixels per sheet pixel.
  void BeginPass(const QRect& ARect, qreal ADevicePixelRatio = 1);
  // Copies the pass bitmap onto the target at the paint origin and frees it.
  void EndPass(QPainter* ATarget);
  bool InPass() const { return bool(FPainter); }
  const QImage& PassImage() const { return FImage; }
  // The painter of the pass, translated to the current element's coordinates. Code that changes
  // its state saves and restores it.
  QPainter* Painter() const { return FPainter.get(); }

  // Painting of an element is bracketed by Offset(its left, its top) and the inverse.
  void Offset(int ADX, int ADY);
  QPoint ElementOffset() const { return FOffset; }
  // The updated area in the current element's coordinates.
  QRect ClipRect() const { return FClip; }
  bool IsVisible(const QRect& ARect) const { return FClip.intersects(ARect); }

  // ATint 0 takes the element's own tint.
  void DrawThemeElement(TSheetThemeElement AElement, const QRect& ARect, QRgb ATint = 0);
  void DrawThemeElementAt(TSheetThemeElement AElement, const QPoint& APoint, QRgb ATint = 0);
  int ThemeCutHeight(TSheetThemeElement AElement) const { return Theme().CutSize(AElement).height(); }
  QSize ThemeCutSize(TSheetThemeElement AElement) const { return Theme().CutSize(AElement); }
  int ThemeMinWidth(TSheetThemeElement AElement) const { return Theme().MinWidth(AElement); }
  int ThemeMinHeight(TSheetThemeElement AElement) const { return Theme().MinHeight(AElement); }
  QMargins ThemeMargins(TSheetThemeElement AElement) const
  {
    return Theme().GetElements(AElement).MarginsScaled;
  }
  QMargins ThemePadding(TSheetThemeElement AElement) const
  {
    return Theme().GetElements(AElement).PaddingScaled;
  }
  QMargins ThemeMouseTransparent(TSheetThemeElement AElement) const
  {
    return Theme().GetElements(AElement).MouseTransparent;
  }

  void DrawImage(TImageListKind AList, int AX, int AY, int AIndex);
  void DrawBitmap(int AX, int AY, const QImage& ABitmap);
  // In the fixed-pitch font; APoint is the top left of the text.
  void DrawText(const QPoint& APoint, const QColor& AColor, const QString& AText);
  // An invalid colour is "none". Radius 0: the frame outlines ARect and the fill covers the rest;
  // above 0: a rounded rectangle with corners of that size covering ARect.
  void Rectangle(const QRect& ARect, int ARadius, const QColor& AFill, const QColor& AFrame);
  void FilledRect(const QRect& ARect, const QColor& AColor);
  // The dotted focus rectangle: every other pixel of the outline inverted, the dots fixed to the
  // sheet so that a partial repaint matches a full one.
  void FocusFrame(const QRect& ARect);
  void DoubleFocusFrame(const QRect& ARect);
  void DisabledVeil(const QRect& ARect);
  void SelectionFill(const QRect& ARect, bool AActive);
  // The selection overlay of the text painting, by the flags above.
  void SelectionOverlay(const QRect& ARect, int AFlags);
  // A blank stretch of a text row: its background (an invalid colour paints none), then the overlay.
  void PaintGap(const QRect& ARect, const QColor& ABackground, int AFlags);

  // The inner margins of a text field, as the theme gives them.
  QMargins FieldMargins() const { return Theme().GetElements(steField).MarginsScaled; }

private:
  const TFontHandle& FontHandle(TSheetThemeFont AFont) const;
  void SetPaintFont(TSheetThemeFont AFont);
  void InvertDots(const QRect& ARect);
  // Puts a small pass image among the kept ones, in place of the oldest.
  void Keep(QImage&& AImage);

  struct TFontSlot
  {
    QString Name;
    int Size = 0;
    int Style = 0;
    uint64_t Generation = 0;
    const TFontHandle* Handle = nullptr;
  };

  TSheetTheme* FTheme = nullptr;
  TSheetThemeHolder* FHolder = nullptr;
  mutable TFontSlot FFontSlots[SheetThemeFontCount];
  mutable std::unique_ptr<TSheetTheme> FBuiltIn;
  int FLineHeights[SheetThemeFontCount];
  QHash<QString, int> FTextWidths;
  QRect FPassRect;
  QImage FImage;
  // Small pass images of the last sizes, for passes that alternate between a few sizes (the rest of
  // a row after each keystroke): a kept image keeps its paint engine too.
  static constexpr int KeptImages = 4;
  QImage FKept[KeptImages];
  int FNextKept = 0;
  // The pass began on an opaque colour, so it stays opaque.
  bool FOpaquePass = false;
  std::unique_ptr<QPainter> FPainter;
  // 0 none, else the font's index + 1
  int FPaintFont = 0;
  QPoint FOffset;
  QRect FClip;
};

class TSheetCanvas : public TCustomSheetCanvas
{
  KQ_OBJECT(TSheetCanvas, TCustomSheetCanvas)
public:
  using TCustomSheetCanvas::TCustomSheetCanvas;
};

} // namespace Keyquill
