#pragma once
// The look of a sheet: one picture from which every element frame is cut, fonts and colours, read
// from a theme info text in the markup format.
#include "foundation/Object.h"

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace Keyquill {

class TKnot;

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
  // Empty when none of the listed fonts is installed.
  QString Name;
  int BaseSize = 0;
  // BaseSize plus the size step.
  int Size = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // Opaque: the alpha of the picture's pixel is dropped.
  QRgb Color = qRgb(0, 0, 0);
  bool HasSecondColor = false;
  QRgb SecondColor = 0;
};

// A piece tinted with one colour, made once and kept.
struct TColorOverImage
{
  QRgb Color = 0;
  QImage Image;
  QImage Image2x;
};

struct TSheetThemeElementData
{
  // Fill modes of the nine-slice bands
  static constexpr uint8_t fmStretch = 0;
  static constexpr uint8_t fmTile = 1;
  static constexpr uint8_t fmEmpty = 2;

  // The piece in the picture; QRect() stands for the whole picture.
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
  std::vector<TColorOverImage> ColorOverImages;
};

class TSheetTheme : public TObject
{
  KQ_OBJECT(TSheetTheme, TObject)
public:
  static constexpr QRgb DefaultDisableColor = 0xBEDCDCDC;
  static constexpr QRgb DefaultSelectColor = 0x825F8FD8;
  static constexpr QRgb DefaultSelectInactiveColor = 0xB9EDEDE6;

  // Premultiplied ARGB. Picture2x, when it is exactly twice Picture's size, is the same picture drawn
  // for HiDPI screens and is used where the painter's device has a pixel ratio of 1.5 or more.
  QImage Picture;
  QImage Picture2x;
  QRgb DisableColor = DefaultDisableColor;
  QRgb SelectColor = DefaultSelectColor;
  QRgb SelectInactiveColor = DefaultSelectInactiveColor;

  TSheetTheme();
  ~TSheetTheme() override;

  TSheetThemeFontData& GetFonts(TSheetThemeFont AFont) { return FFonts[AFont]; }
  const TSheetThemeFontData& GetFonts(TSheetThemeFont AFont) const { return FFonts[AFont]; }
  TSheetThemeElementData& GetElements(TSheetThemeElement AElement) { return FElements[AElement]; }
  const TSheetThemeElementData& GetElements(TSheetThemeElement AElement) const { return FElements[AElement]; }

  static bool IsResizable(TSheetThemeElement AElement);
  static QString ElementKnotName(TSheetThemeElement AElement);
  static QString FontKnotName(TSheetThemeFont AFont);
  // The element whose knot is read when AElement's own is missing; AElement itself when it has none.
  static TSheetThemeElement Fallback(TSheetThemeElement AElement);

  // Each load replaces everything (pictures, colours, fonts, elements) and applies the current size
  // step. They raise EKeyquillError and leave the theme as it was when the info or picture is
  // unreadable or the picture is smaller than the info's pieces.
  // AInfoFileName's picture is the file of the same name with the extension ".png" (and "@2x.png").
  void LoadFromFiles(const QString& AInfoFileName);
  // Resources ":/theme/<base>Info.txt", ":/theme/<base>Image.png" (and "Image@2x.png").
  void LoadFromResources(const QString& ABaseName);
  void LoadFromData(const QByteArray& AInfo, const QByteArray& APicture, const QByteArray& APicture2x = {});
  // The theme compiled into the program.
  void LoadBuiltIn();
  // The name the settings give: "Default" (any case) is the built-in theme, any other name the pair
  // of files in AThemesFolder; a theme that cannot be loaded gives the built-in one, and LoadError()
  // tells why.
  void LoadNamed(const QString& AName, const QString& AThemesFolder);
  const QString& LoadError() const { return FLoadError; }

  // Font sizes grow by ADelta points; margins and padding scale by APercent, truncated.
  void ApplySizeStep(int ADelta, int APercent);
  // Step 0 "Default", 1 "Large", 2 "Great"; anything else counts as 0.
  void ApplySizeStep(int AStep);
  static void SizeStepValues(int AStep, int& ADelta, int& APercent);

  // The piece's rectangle in the picture (the whole picture for QRect()).
  QRect SourceRect(TSheetThemeElement AElement) const;
  QSize CutSize(TSheetThemeElement AElement) const { return SourceRect(AElement).size(); }
  int MinWidth(TSheetThemeElement AElement) const;
  int MinHeight(TSheetThemeElement AElement) const;

  // The piece unscaled at APoint, blended by alpha. ATint 0 takes the element's own "ColorOver".
  void DrawAt(QPainter& APainter, TSheetThemeElement AElement, const QPoint& APoint, QRgb ATint = 0) const;
  // Nine-slice drawing into ARect by the element's zones and fill modes.
  void Draw(QPainter& APainter, TSheetThemeElement AElement, const QRect& ARect, QRgb ATint = 0) const;

  // The colour at a pixel of the picture, unpremultiplied; the point is clamped into the picture.
  QRgb PixelAt(int AX, int AY) const;

private:
  struct TSource
  {
    const QImage* Image;
    QRect Rect;
    int Scale;
  };
  TSource Source(TSheetThemeElement AElement, QRgb ATint, const QPainter& APainter) const;
  const TColorOverImage& Tinted(TSheetThemeElement AElement, QRgb AColor) const;
  void ReadInfo(TKnot& AInfo);
  void CheckPieces() const;
  void ResetAll();

  std::array<TSheetThemeFontData, SheetThemeFontCount> FFonts;
  mutable std::array<TSheetThemeElementData, SheetThemeElementCount> FElements;
  // The decoded pictures before premultiplication: pixels and tints are read from them. They are
  // made again from the pictures when those were replaced from outside.
  const QImage& Straight() const;
  mutable QImage FStraight;
  mutable QImage FStraight2x;
  mutable qint64 FStraightKey = 0;
  int FSizeDelta = 0;
  int FSizePercent = 100;
  QString FLoadError;
};

// The theme a sheet settings group names: loaded on first use, dropped when the name changes, its
// size step applied when the step changes.
class TSheetThemeHolder
{
public:
  static constexpr const char* DefaultName = "Default";

  TSheetThemeHolder();
  ~TSheetThemeHolder();

  const QString& Name() const { return FName; }
  void SetName(const QString& AName);
  int SizeStep() const { return FSizeStep; }
  void SetSizeStep(int AStep);
  // Beside the executable, or $XDG_DATA_HOME/keyquill/Themes when that folder is not writable.
  QString ThemesFolder;

  TSheetTheme& Theme();
  bool HasTheme() const { return bool(FTheme); }
  // Drops the theme; the next use loads it again.
  void Drop() { FTheme.reset(); }

  // "Default" followed by the names of the theme info files in the folder.
  QStringList ThemeNames() const;
  static QString DefaultThemesFolder();

private:
  QString FName = QString::fromLatin1(DefaultName);
  int FSizeStep = 0;
  std::unique_ptr<TSheetTheme> FTheme;
};

} // namespace Keyquill
