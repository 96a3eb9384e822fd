#pragma once
// The look of a sheet: one picture from which every element frame is cut, fonts and colours.
#include "foundation/Object.h"

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>

class QPainter;

namespace Keyquill {

enum TSheetThemeFont : uint8_t { stfStone, stfValue, stfFixed, stfArt, stfComment };
constexpr int SheetThemeFontCount = 5;

enum TSheetThemeElement : uint8_t {
  steSheet,
  steLine,
  steUnaccepted,
  steElement,
  steElementCommand,
  steElementTechnical,
  steElementExpression,
  steDescription,
  steCollapsed,
  steCollapsedData,
  steExpanded,
  steExpandedData,
  steField,
  steName,
  steNamePrivate,
  steNamePublic,
  steCheckBox,
  steCheckBoxChecked,
  steCheckBoxUnchecked,
  steContainer,
  steImageContainer,
  steSubstitution,
  steSubstitutionBegin,
  steSubstitutionContinue,
  steSubstitutionEnd,
  steComment,
  steErrorSign,
  steNeedValueSign,
  steReferenceSign,
  steFrameDot,
  steFrameSingle,
  steMark,
  steExternalEditingMode,
  steLogicFrame,
  steImageChess
};
constexpr int SheetThemeElementCount = 35;

struct TSheetThemeFontData
{
  QString Name;
  int BaseSize = 0;
  int Size = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  QRgb Color = qRgb(0, 0, 0);
  bool HasSecondColor = false;
  QRgb SecondColor = 0;
};

struct TSheetThemeElementData
{
  // Fill modes of the nine-slice bands
  static constexpr uint8_t fmStretch = 0;
  static constexpr uint8_t fmTile = 1;
  static constexpr uint8_t fmEmpty = 2;

  // Right and bottom exclusive; an empty cut stands for the whole picture.
  QRect Cut;
  QRgb ColorOver = 0;
  QMargins MouseTransparent;
  QMargins Margins;
  QMargins MarginsScaled;
  QMargins Padding;
  QMargins PaddingScaled;
  uint8_t FillModeLeft = fmStretch;
  uint8_t FillModeTop = fmStretch;
  uint8_t FillModeRight = fmStretch;
  uint8_t FillModeBottom = fmStretch;
  uint8_t FillModeClient = fmStretch;
  QMargins Zones;
  bool Resizable = false;
};

class TSheetTheme : public TObject
{
  KQ_OBJECT(TSheetTheme, TObject)
public:
  QImage Picture;
  QRgb DisableColor = qRgba(220, 220, 220, 190);
  QRgb SelectColor = qRgba(95, 143, 216, 130);
  QRgb SelectInactiveColor = qRgba(237, 237, 230, 185);

  TSheetTheme();

  TSheetThemeFontData& GetFonts(TSheetThemeFont AFont) { return FFonts[AFont]; }
  const TSheetThemeFontData& GetFonts(TSheetThemeFont AFont) const { return FFonts[AFont]; }
  TSheetThemeElementData& GetElements(TSheetThemeElement AElement) { return FElements[AElement]; }
  const TSheetThemeElementData& GetElements(TSheetThemeElement AElement) const { return FElements[AElement]; }

  static bool IsResizable(TSheetThemeElement AElement);
  static QString ElementKnotName(TSheetThemeElement AElement);
  static QString FontKnotName(TSheetThemeFont AFont);

  // Font sizes grow by ADelta points; margins and padding scale by APercent, truncated.
  void ApplySizeStep(int ADelta, int APercent);

  // The piece's rectangle in the picture (the whole picture for an empty cut).
  QRect SourceRect(TSheetThemeElement AElement) const;
  QSize CutSize(TSheetThemeElement AElement) const { return SourceRect(AElement).size(); }
  int MinWidth(TSheetThemeElement AElement) const;
  int MinHeight(TSheetThemeElement AElement) const;

  // The piece unscaled at APoint, blended by alpha.
  void DrawAt(QPainter& APainter, TSheetThemeElement AElement, const QPoint& APoint) const;
  // Nine-slice drawing into ARect by the element's zones and fill modes.
  void Draw(QPainter& APainter, TSheetThemeElement AElement, const QRect& ARect) const;

private:
  std::array<TSheetThemeFontData, SheetThemeFontCount> FFonts;
  std::array<TSheetThemeElementData, SheetThemeElementCount> FElements;
};

} // namespace Keyquill
