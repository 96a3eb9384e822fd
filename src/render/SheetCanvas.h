#pragma once
// The painting context of a sheet: one off-screen bitmap per paint pass, in which every element
// paints in its own coordinates, and the measuring of theme fonts.
#include "SheetTheme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>

class QPainter;

namespace Keyquill {

class TCustomSheetCanvas : public TObject
{
  KQ_OBJECT(TCustomSheetCanvas, TObject)
public:
  // The theme is not owned; without one a plain default theme is used.
  explicit TCustomSheetCanvas(TSheetTheme* ATheme = nullptr);
  ~TCustomSheetCanvas() override;

  TSheetTheme& Theme() const { return FTheme ? *FTheme : *FDefaultTheme; }
  void SetTheme(TSheetTheme* ATheme);

  // Drops what was measured with the previous theme.
  void Reset();
  QFont Font(TSheetThemeFont AFont) const;
  // The height of the text "0" in the font.
  int LineHeight(TSheetThemeFont AFont);
  int TextWidth(TSheetThemeFont AFont, const QString& AText);

  // A pass paints the area ARect (sheet coordinates) into its own bitmap.
  void BeginPass(const QRect& ARect);
  // Copies the pass bitmap onto the target at the paint origin and frees it.
  void EndPass(QPainter* ATarget);
  bool InPass() const { return bool(FPainter); }
  const QImage& PassImage() const { return FImage; }
  // The painter of the pass, already translated to the current element's coordinates.
  QPainter* Painter() const { return FPainter.get(); }

  // Painting of an element is bracketed by Offset(its left, its top) and the inverse.
  void Offset(int ADX, int ADY);
  QPoint ElementOffset() const { return FOffset; }
  // The updated area in the current element's coordinates.
  QRect ClipRect() const { return FClip; }
  bool IsVisible(const QRect& ARect) const { return FClip.intersects(ARect); }

  void DrawThemeElement(TSheetThemeElement AElement, const QRect& ARect);
  void DrawThemeElementAt(TSheetThemeElement AElement, const QPoint& APoint);
  // In the fixed-pitch font; APoint is the top left of the text.
  void DrawText(const QPoint& APoint, const QColor& AColor, const QString& AText);
  void FilledRect(const QRect& ARect, const QColor& AColor);
  void FocusFrame(const QRect& ARect);
  void DoubleFocusFrame(const QRect& ARect);
  void DisabledVeil(const QRect& ARect);
  void SelectionFill(const QRect& ARect, bool AActive);

  // The inner margins of a text field, as the theme gives them.
  QMargins FieldMargins() const { return Theme().GetElements(steField).MarginsScaled; }

private:
  TSheetTheme* FTheme = nullptr;
  std::unique_ptr<TSheetTheme> FDefaultTheme;
  int FLineHeights[SheetThemeFontCount];
  QRect FPassRect;
  QImage FImage;
  std::unique_ptr<QPainter> FPainter;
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
