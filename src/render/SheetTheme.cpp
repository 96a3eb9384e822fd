/*
 * Loads a sheet theme from an info text and a PNG picture, then paints elements from rectangles
 * cut out of that picture. LoadFromFiles, LoadFromResources and LoadNamed gather bytes and end in
 * LoadFromData, which decodes, reads the info into a fresh theme, checks the pieces and swaps the
 * result in. Drawing goes through Source, which picks the normal, HiDPI or tinted image, and then
 * DrawAt or Draw, with tinted copies cached per element. Colours in the info are given as picture
 * coordinates, so the picture must be decoded before the info is read. TSheetThemeHolder creates
 * the theme on first use and carries the name and size step across reloads.
 */
#include "SheetTheme.h"

#include "foundation/Exceptions.h"
#include "markup/Knot.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace Keyquill {

KQ_DEFINE_CLASS(TSheetTheme, TObject)

namespace {

// Indexed by TSheetThemeElement, so the order here must follow the enum exactly. The spelling is
// what theme files use and can differ from the enum: steErrorSign is read from "Error",
// steReferenceSign from "Referenced".
const char* const ElementKnotNames[SheetThemeElementCount] = {"Sheet",
                                                              "Line",
                                                              "Unaccepted",
                                                              "Element",
                                                              "ElementCommand",
                                                              "ElementTechnical",
                                                              "ElementExpression",
                                                              "Description",
                                                              "Collapsed",
                                                              "CollapsedData",
                                                              "Expanded",
                                                              "ExpandedData",
                                                              "Field",
                                                              "Name",
                                                              "NamePrivate",
                                                              "NamePublic",
                                                              "CheckBox",
                                                              "CheckBoxChecked",
                                                              "CheckBoxUnchecked",
                                                              "Container",
                                                              "ImageContainer",
                                                              "Substitution",
                                                              "SubstitutionBegin",
                                                              "SubstitutionContinue",
                                                              "SubstitutionEnd",
                                                              "Comment",
                                                              "Error",
                                                              "NeedValue",
                                                              "Referenced",
                                                              "FrameDot",
                                                              "FrameSingle",
                                                              "Mark",
                                                              "ExternalEditingMode",
                                                              "LogicFrame",
                                                              "ImageChess"};

// Indexed by TSheetThemeFont in enum order; stfStone is read from "ElementFont" and stfValue from
// "CodeFont".
const char* const FontKnotNames[SheetThemeFontCount] = {"ElementFont", "CodeFont", "FixedFont", "ArtFont",
                                                        "CommentFont"};

const QString BuiltInBaseName = QStringLiteral("OmnipadDefaultTheme");

// Pieces lie within 0 … 10000, so a picture never needs more than this.
constexpr int MaxPictureSide = 20002;
// The tighter limit for large pictures: at 4 bytes a pixel, one of 20002 by 20002 would pass the
// side check yet need about 1.6 GB.
constexpr int PictureAllocationLimitMB = 256;

// Width of the first band when a length is split between two fixed bands.
int FirstBand(int ALength, int AZone1, int AZone2)
{
  // With enough room both bands keep their full size and the caller gives the rest to the middle.
  if (ALength >= AZone1 + AZone2) return AZone1;
  if (AZone1 + AZone2 <= 0) return 0;
  // Too short for both bands, so the length is shared in proportion: 10 between zones 12 and 8
  // gives 10 * 12 / 20 = 6, and the caller leaves 4 to the second band.
  const double share = std::nearbyint(double(ALength) * AZone1 / double(AZone1 + AZone2));
  return std::min(AZone1, int(share));
}

int ScaleValue(int AValue, int APercent)
{
  // The product is formed in 64 bits so it cannot overflow int before the division. Integer
  // division truncates towards zero: 3 at 140 percent gives 4, and -3 gives -4.
  return int(int64_t(AValue) * APercent / 100);
}

QMargins Scale(const QMargins& AMargins, int APercent)
{
  return QMargins(ScaleValue(AMargins.left(), APercent), ScaleValue(AMargins.top(), APercent),
                  ScaleValue(AMargins.right(), APercent), ScaleValue(AMargins.bottom(), APercent));
}

// Four comma-separated numbers; a missing or non-numeric piece is 0, each is clamped.
std::array<int, 4> ReadQuad(TKnot& AKnot, const QString& AName, int AMin, int AMax)
{
  std::array<int, 4> quad{0, 0, 0, 0};
  TKnotParam* param = AKnot.FindParam(AName);
  if (!param) return quad;
  const QStringList parts = param->AsText().split(u',');
  // Pieces after the fourth are ignored. With limits 0 and 10000, "5,abc,20000" gives 5, 0, 10000,
  // 0; a number too big for 64 bits fails to convert and so becomes 0, not AMax.
  for (int i = 0; i < 4 && i < parts.size(); ++i) {
    bool ok = false;
    const long long value = parts[i].trimmed().toLongLong(&ok);
    quad[i] = ok ? int(std::clamp<long long>(value, AMin, AMax)) : 0;
  }
  return quad;
}

QMargins QuadMargins(const std::array<int, 4>& AQuad)
{
  return QMargins(AQuad[0], AQuad[1], AQuad[2], AQuad[3]);
}

// Returns straight ARGB32 pixels or throws; AWhat merely names the picture in the error text.
QImage DecodePicture(const QByteArray& ABytes, const char* AWhat)
{
  QBuffer buffer;
  buffer.setData(ABytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // Qt's own PNG reader alone: asking the image plugins about the format would load them all.
  reader.setAutoDetectImageFormat(false);
  reader.setAllocationLimit(PictureAllocationLimitMB);
  // The size comes from the PNG header, so an oversized picture is refused before its pixels are
  // decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide)
    throw EKeyquillError(
        QStringLiteral("The theme %1 is not a readable PNG picture of at most %2 by %2 pixels")
            .arg(QLatin1String(AWhat))
            .arg(MaxPictureSide));
  QImage image = reader.read();
  if (image.isNull())
    throw EKeyquillError(
        QStringLiteral("The theme %1 cannot be read: %2").arg(QLatin1String(AWhat), reader.errorString()));
  image.setDevicePixelRatio(1);
  // Palette, grey and other PNG layouts are brought to one 32-bit unpremultiplied format, which
  // PixelAt and Tint need to work with true colour values.
  return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray ReadWholeFile(const QString& AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  QByteArray bytes = file.readAll();
  // readAll returns whatever it got before a failure, so the error state is what tells a broken
  // read from a short or empty file.
  if (file.error() != QFileDevice::NoError)
    throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  return bytes;
}

// The first listed family that is installed, in the database's spelling.
QString InstalledFamily(const QString& AList)
{
  // The font database needs a running QGuiApplication; without one the family stays empty, as it
  // does when no listed font is installed.
  if (!qGuiApp || AList.isEmpty()) return QString();
  const QStringList installed = QFontDatabase::families();
  for (const QString& wanted : AList.split(u',')) {
    const QString name = wanted.trimmed();
    if (name.isEmpty()) continue;
    for (const QString& family : installed)
      if (family.compare(name, Qt::CaseInsensitive) == 0) return family;
  }
  return QString();
}

// Rounds to the nearest whole value and limits it to a byte, so floating-point drift at the ends
// cannot wrap around.
uint8_t Channel(double AValue)
{
  return uint8_t(std::clamp(std::nearbyint(AValue), 0.0, 255.0));
}

// The tint formula on straight (unpremultiplied) pixels; the result is premultiplied for drawing.
QImage Tint(const QImage& AStraight, const QRect& ARegion, QRgb AColor)
{
  // The copy starts at 0,0 whatever the region's position, which is why Source uses the copy's own
  // rect for tinted pieces. It also guarantees the 32-bit layout that the QRgb cast below relies
  // on.
  QImage image = AStraight.copy(ARegion).convertToFormat(QImage::Format_ARGB32);
  // The alpha of the tint colour is its strength. With alpha 51 (0.2), a tint red of 200 over a
  // pixel red of 100 gives 0.2 * 200 + 0.8 * 100 = 120.
  const double a = qAlpha(AColor) / 255.0;
  const double r = a * qRed(AColor), g = a * qGreen(AColor), b = a * qBlue(AColor);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      if (qAlpha(p) == 0) continue;
      // The pixel keeps its own alpha, so the tint changes colours but not the outline or the soft
      // edges of a piece.
      line[x] = qRgba(Channel(r + (1 - a) * qRed(p)), Channel(g + (1 - a) * qGreen(p)),
                      Channel(b + (1 - a) * qBlue(p)), qAlpha(p));
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRect Scaled(const QRect& ARect, int AScale)
{
  // Scales the corner and the size, not both corners, because QRect's right and bottom are
  // inclusive: 5 by 6 at 3,4 becomes 10 by 12 at 6,8.
  return AScale == 1 ? ARect : QRect(ARect.topLeft() * AScale, ARect.size() * AScale);
}

// ASource is in coordinates of the normal picture even when AImage is the HiDPI one; AScale
// converts it here, so callers do their geometry once for both.
void DrawCell(QPainter& APainter, const QImage& AImage, const QRect& ASource, const QRect& ATarget,
              int AScale)
{
  if (AScale == 1) {
    // Equal sizes are drawn by position alone, which copies the pixels without stretching them.
    if (ASource.size() == ATarget.size())
      APainter.drawImage(ATarget.topLeft(), AImage, ASource);
    else
      APainter.drawImage(ATarget, AImage, ASource);
  } else {
    APainter.drawImage(QRectF(ATarget), AImage, QRectF(Scaled(ASource, AScale)));
  }
}

// Both steps of the loops come from the source size, so ASource must not be empty or the loops
// would not advance; Draw skips empty sources before calling.
void Tile(QPainter& APainter, const QImage& AImage, const QRect& ASource, const QRect& ATarget, int AScale)
{
  QRect visible = ATarget;
  if (const QPaintDevice* device = APainter.device()) {
    const QRect bounds(0, 0, device->width(), device->height());
    // The device area is mapped back into painter coordinates so that tiles outside it can be
    // skipped; a long sheet may have far more tiles than fit on the screen.
    visible = APainter.worldTransform().inverted().mapRect(bounds);
  }
  const int w = ASource.width(), h = ASource.height();
  // Counting starts at the target's own corner even when that is out of view, so the pattern does
  // not shift while scrolling.
  for (int y = ATarget.top(); y <= ATarget.bottom(); y += h) {
    const int th = std::min(h, ATarget.bottom() + 1 - y);
    if (y + th <= visible.top() || y > visible.bottom()) continue;
    for (int x = ATarget.left(); x <= ATarget.right(); x += w) {
      // The last tile is cut, not squeezed: a target 25 wide with a source 10 wide is drawn as 10,
      // 10 and 5.
      const int tw = std::min(w, ATarget.right() + 1 - x);
      if (x + tw <= visible.left() || x > visible.right()) continue;
      DrawCell(APainter, AImage, QRect(ASource.topLeft(), QSize(tw, th)), QRect(x, y, tw, th), AScale);
    }
  }
}

} // namespace

TSheetTheme::TSheetTheme()
{
  ResetAll();
}

TSheetTheme::~TSheetTheme() = default;

// Leaves the size step and the load error alone. Fonts and margins go back to their unscaled
// defaults, so LoadNamed applies the step again after calling this.
void TSheetTheme::ResetAll()
{
  Picture = QImage();
  Picture2x = QImage();
  FStraight = QImage();
  FStraight2x = QImage();
  DisableColor = DefaultDisableColor;
  SelectColor = DefaultSelectColor;
  SelectInactiveColor = DefaultSelectInactiveColor;
  FFonts.fill(TSheetThemeFontData());
  for (int e = 0; e < SheetThemeElementCount; ++e) {
    FElements[e] = TSheetThemeElementData();
    FElements[e].Resizable = IsResizable(TSheetThemeElement(e));
  }
}

// Elements answering false keep zero zones and stretch mode: ReadInfo does not read those settings
// for them, and Draw treats the piece as a single cell.
bool TSheetTheme::IsResizable(TSheetThemeElement AElement)
{
  switch (AElement) {
  case steCollapsed:
  case steCollapsedData:
  case steExpanded:
  case steExpandedData:
  case steCheckBoxChecked:
  case steCheckBoxUnchecked:
  case steErrorSign:
  case steNeedValueSign:
  case steReferenceSign:
    return false;
  default:
    return true;
  }
}

// Gives one step of a chain that ReadInfo follows to its end, such as steNamePrivate to steName to
// steField. An element returning itself ends the chain, so new cases must not form a cycle or that
// loop would not stop.
TSheetThemeElement TSheetTheme::Fallback(TSheetThemeElement AElement)
{
  switch (AElement) {
  case steUnaccepted:
  case steElementCommand:
  case steElementTechnical:
  case steElementExpression:
  case steLogicFrame:
    return steElement;
  case steCollapsedData:
    return steCollapsed;
  case steExpandedData:
    return steExpanded;
  case steName:
  case steContainer:
    return steField;
  case steNamePrivate:
  case steNamePublic:
    return steName;
  case steImageContainer:
    return steContainer;
  case steSubstitutionBegin:
  case steSubstitutionContinue:
  case steSubstitutionEnd:
    return steSubstitution;
  case steNeedValueSign:
    return steErrorSign;
  default:
    return AElement;
  }
}

QString TSheetTheme::ElementKnotName(TSheetThemeElement AElement)
{
  return QString::fromLatin1(ElementKnotNames[AElement]);
}

QString TSheetTheme::FontKnotName(TSheetThemeFont AFont)
{
  return QString::fromLatin1(FontKnotNames[AFont]);
}

// --- loading

void TSheetTheme::LoadFromFiles(const QString& AInfoFileName)
{
  const QFileInfo info(AInfoFileName);
  const QString base = info.path() + u'/' + info.completeBaseName();
  const QByteArray infoBytes = ReadWholeFile(AInfoFileName);
  const QByteArray picture = ReadWholeFile(base + QStringLiteral(".png"));
  const QString hiName = base + QStringLiteral("@2x.png");
  // A missing HiDPI file is fine, but one that exists and cannot be read fails the whole load.
  LoadFromData(infoBytes, picture, QFileInfo::exists(hiName) ? ReadWholeFile(hiName) : QByteArray());
}

void TSheetTheme::LoadFromResources(const QString& ABaseName)
{
  const QString base = QStringLiteral(":/theme/") + ABaseName;
  const QByteArray infoBytes = ReadWholeFile(base + QStringLiteral("Info.txt"));
  const QByteArray picture = ReadWholeFile(base + QStringLiteral("Image.png"));
  const QString hiName = base + QStringLiteral("Image@2x.png");
  LoadFromData(infoBytes, picture, QFile::exists(hiName) ? ReadWholeFile(hiName) : QByteArray());
}

void TSheetTheme::LoadBuiltIn()
{
  LoadFromResources(BuiltInBaseName);
}

void TSheetTheme::LoadFromData(const QByteArray& AInfo, const QByteArray& APicture,
                               const QByteArray& APicture2x)
{
  TKnot info;
  info.LoadFromBytes(AInfo);
  // A parse error alone is not fatal: the info is refused when nothing usable came out of it,
  // neither a name nor a sub-knot.
  if (info.HasParseError() && info.Name().isEmpty() && !info.FirstSub)
    throw EKeyquillError(QStringLiteral("The theme info is not in the markup format"));
  const QImage straight = DecodePicture(APicture, "picture");
  QImage straight2x;
  // A HiDPI picture that does not match is left out rather than drawn wrong.
  if (!APicture2x.isEmpty()) {
    try {
      straight2x = DecodePicture(APicture2x, "HiDPI picture");
    } catch (const EKeyquillError&) {
    }
    // A failed decode leaves a null image, whose size does not match either, so this one test
    // covers both cases.
    if (straight2x.size() != straight.size() * 2) straight2x = QImage();
  }

  // Read into a fresh theme so that a failure leaves this one as it was.
  TSheetTheme next;
  next.Picture = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (!straight2x.isNull()) next.Picture2x = straight2x.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  next.FStraight = straight;
  next.FStraight2x = straight2x;
  // Marks the decoded pixels as matching the pictures, so Straight() returns them as they are.
  // Rebuilding them from the premultiplied pictures would lose colour precision where alpha is
  // low.
  next.FStraightKey = next.Picture.cacheKey() + next.Picture2x.cacheKey();
  // Needs the pictures set above, since colours are looked up in them. CheckPieces comes after it
  // because it compares the cuts just read with the new picture.
  next.ReadInfo(info);
  next.CheckPieces();

  // Nothing from here on is meant to fail, so the theme changes as a whole. Swapping keeps the
  // images' cache keys, and FStraightKey stays valid for them.
  std::swap(Picture, next.Picture);
  std::swap(Picture2x, next.Picture2x);
  std::swap(FStraight, next.FStraight);
  std::swap(FStraight2x, next.FStraight2x);
  std::swap(FStraightKey, next.FStraightKey);
  DisableColor = next.DisableColor;
  SelectColor = next.SelectColor;
  SelectInactiveColor = next.SelectInactiveColor;
  std::swap(FFonts, next.FFonts);
  // The cached tints live inside the elements, so those of the old picture leave with it.
  std::swap(FElements, next.FElements);
  FLoadError.clear();
  // ReadInfo stores unscaled sizes, so the step this theme already had is applied to the new
  // values.
  ApplySizeStep(FSizeDelta, FSizePercent);
}

void TSheetTheme::LoadNamed(const QString& AName, const QString& AThemesFolder)
{
  QString error;
  if (AName.compare(QLatin1String(TSheetThemeHolder::DefaultName), Qt::CaseInsensitive) != 0) {
    try {
      // On success LoadFromData has already cleared the load error, so there is nothing more to
      // do.
      LoadFromFiles(AThemesFolder + u'/' + AName + QStringLiteral(".txt"));
      return;
    } catch (const EKeyquillError& e) {
      error = e.Message();
    }
  }
  try {
    LoadBuiltIn();
  } catch (const EKeyquillError& e) {
    // Only a build without its resources gets here; the plain defaults still paint.
    ResetAll();
    ApplySizeStep(FSizeDelta, FSizePercent);
    error = error.isEmpty() ? e.Message() : error + u'\n' + e.Message();
  }
  // Set last, because a successful LoadBuiltIn clears FLoadError and would wipe the reason why the
  // named theme was not used.
  FLoadError = error;
}

const QImage& TSheetTheme::Straight() const
{
  // Picture and Picture2x are public and may be replaced; a new image has a new cache key, which
  // makes the straight copies be rebuilt here on next use.
  if (FStraightKey != Picture.cacheKey() + Picture2x.cacheKey()) {
    FStraight = Picture.convertToFormat(QImage::Format_ARGB32);
    FStraight2x = Picture2x.isNull() ? QImage() : Picture2x.convertToFormat(QImage::Format_ARGB32);
    FStraightKey = Picture.cacheKey() + Picture2x.cacheKey();
  }
  return FStraight;
}

QRgb TSheetTheme::PixelAt(int AX, int AY) const
{
  const QImage& image = Straight();
  // Without a picture there is no range to clamp into, so the result is 0, transparent black.
  if (image.isNull()) return 0;
  return image.pixel(std::clamp(AX, 0, image.width() - 1), std::clamp(AY, 0, image.height() - 1));
}

void TSheetTheme::ReadInfo(TKnot& AInfo)
{
  // The parameter holds a position "x,y" in the picture, not a colour. "12" alone means 12,0, text
  // that is no number counts as 0, and APresent tells a missing parameter from one that points at
  // a pixel equal to the default.
  auto pixel = [&](TKnot& AKnot, const QString& AName, QRgb ADefault, bool& APresent) {
    APresent = false;
    TKnotParam* param = AKnot.FindParam(AName);
    if (!param) return ADefault;
    APresent = true;
    const QStringList parts = param->AsText().split(u',');
    const int x = parts.size() > 0 ? parts[0].trimmed().toInt() : 0;
    const int y = parts.size() > 1 ? parts[1].trimmed().toInt() : 0;
    return PixelAt(x, y);
  };
  bool present = false;
  DisableColor = pixel(AInfo, QStringLiteral("DisableColor"), DefaultDisableColor, present);
  SelectColor = pixel(AInfo, QStringLiteral("SelectColor"), DefaultSelectColor, present);
  SelectInactiveColor =
      pixel(AInfo, QStringLiteral("SelectInactiveColor"), DefaultSelectInactiveColor, present);

  // Stands in for missing knots, so that the same reading code gives the defaults.
  TKnot empty;
  for (int f = 0; f < SheetThemeFontCount; ++f) {
    TKnot* found = AInfo.FindKnot(FontKnotName(TSheetThemeFont(f)));
    TKnot& knot = found ? *found : empty;
    TSheetThemeFontData& font = FFonts[f];
    font = TSheetThemeFontData();
    font.Name = InstalledFamily(knot.ReadString(QStringLiteral("Name")));
    font.BaseSize = font.Size = knot.ReadInteger(QStringLiteral("Size"), 0);
    font.Bold = knot.ReadBool(QStringLiteral("Bold"));
    font.Italic = knot.ReadBool(QStringLiteral("Italic"));
    font.Underline = knot.ReadBool(QStringLiteral("Underline"));
    font.Color = pixel(knot, QStringLiteral("Color"), qRgb(0, 0, 0), present) | 0xFF000000u;
    const QRgb second = pixel(knot, QStringLiteral("SecondColor"), 0, present);
    // Pointing SecondColor at a pixel whose value is 0 means the same as leaving it out. The test
    // has to come before the alpha is forced to opaque, which would hide that value.
    font.HasSecondColor = present && second != 0;
    font.SecondColor = font.HasSecondColor ? second | 0xFF000000u : 0;
  }

  for (int e = 0; e < SheetThemeElementCount; ++e) {
    TSheetThemeElement element = TSheetThemeElement(e);
    TKnot* found = nullptr;
    // Walks the fallback chain until a knot is found or the chain ends. The found knot is used
    // whole: an element with its own knot takes defaults for what that knot lacks, not the
    // fallback's values.
    for (;;) {
      found = AInfo.FindKnot(ElementKnotName(element));
      const TSheetThemeElement next = Fallback(element);
      if (found || next == element) break;
      element = next;
    }
    TKnot& knot = found ? *found : empty;
    TSheetThemeElementData& data = FElements[e];
    data = TSheetThemeElementData();
    data.Resizable = IsResizable(TSheetThemeElement(e));
    const auto cut = ReadQuad(knot, QStringLiteral("Cut"), 0, 10000);
    // Cut gives inclusive corners, so "0,0,15,15" is a piece of 16 by 16. Four zeros, like a
    // missing Cut, leave QRect(), the whole picture.
    if (cut != std::array<int, 4>{0, 0, 0, 0})
      data.Cut = QRect(QPoint(cut[0], cut[1]), QPoint(cut[2], cut[3]));
    data.ColorOver = pixel(knot, QStringLiteral("ColorOver"), 0, present);
    data.MouseTransparent = QuadMargins(ReadQuad(knot, QStringLiteral("MouseTransparent"), 0, 10000));
    // Margins may be negative, unlike padding and zones. The scaled copies start equal to the base
    // values until ApplySizeStep runs.
    data.Margins = data.MarginsScaled = QuadMargins(ReadQuad(knot, QStringLiteral("Margins"), -10000, 10000));
    data.Padding = data.PaddingScaled = QuadMargins(ReadQuad(knot, QStringLiteral("Padding"), 0, 10000));
    if (data.Resizable) {
      data.FillModeLeft = uint8_t(knot.ReadInteger(QStringLiteral("FillModeLeft"), 0, 0, 2));
      data.FillModeTop = uint8_t(knot.ReadInteger(QStringLiteral("FillModeTop"), 0, 0, 2));
      data.FillModeRight = uint8_t(knot.ReadInteger(QStringLiteral("FillModeRight"), 0, 0, 2));
      data.FillModeBottom = uint8_t(knot.ReadInteger(QStringLiteral("FillModeBottom"), 0, 0, 2));
      data.FillModeClient = uint8_t(knot.ReadInteger(QStringLiteral("FillModeClient"), 0, 0, 2));
      data.Zones = QuadMargins(ReadQuad(knot, QStringLiteral("Zone"), 0, 10000));
    }
  }
}

void TSheetTheme::CheckPieces() const
{
  for (int e = 0; e < SheetThemeElementCount; ++e) {
    const QRect& cut = FElements[e].Cut;
    // Whole-picture elements fit by definition; the others must lie entirely inside, or the load
    // is given up.
    if (cut == QRect() || Picture.rect().contains(cut)) continue;
    throw EKeyquillError(
        QStringLiteral("The theme picture is %1 by %2 pixels, too small for the piece \"%3\" "
                       "at %4,%5,%6,%7")
            .arg(Picture.width())
            .arg(Picture.height())
            .arg(ElementKnotName(TSheetThemeElement(e)))
            .arg(cut.left())
            .arg(cut.top())
            .arg(cut.right())
            .arg(cut.bottom()));
  }
}

// --- size step

void TSheetTheme::SizeStepValues(int AStep, int& ADelta, int& APercent)
{
  switch (AStep) {
  case 1:
    ADelta = 2;
    APercent = 140;
    break;
  case 2:
    ADelta = 4;
    APercent = 180;
    break;
  default:
    ADelta = 0;
    APercent = 100;
  }
}

void TSheetTheme::ApplySizeStep(int AStep)
{
  int delta = 0, percent = 100;
  SizeStepValues(AStep, delta, percent);
  ApplySizeStep(delta, percent);
}

// Works from the base values, so repeated calls do not add up: a font of 10 and a margin of 5
// become 12 and 7 at step 1, then 14 and 9 at step 2. The values are remembered for the next load.
void TSheetTheme::ApplySizeStep(int ADelta, int APercent)
{
  FSizeDelta = ADelta;
  FSizePercent = APercent;
  for (auto& font : FFonts)
    font.Size = font.BaseSize + ADelta;
  for (auto& element : FElements) {
    element.MarginsScaled = Scale(element.Margins, APercent);
    element.PaddingScaled = Scale(element.Padding, APercent);
  }
}

// --- geometry and drawing

QRect TSheetTheme::SourceRect(TSheetThemeElement AElement) const
{
  const QRect& cut = FElements[AElement].Cut;
  if (cut == QRect()) return Picture.rect();
  // Pictures and cuts can be changed after CheckPieces has run, so the piece is limited to the
  // picture again. An empty result makes DrawAt and Draw do nothing.
  return cut.intersected(Picture.rect());
}

// The width at which both side zones still fit in full; below it Draw shares the width between
// them through FirstBand.
int TSheetTheme::MinWidth(TSheetThemeElement AElement) const
{
  const QMargins& z = FElements[AElement].Zones;
  return z.left() + z.right();
}

int TSheetTheme::MinHeight(TSheetThemeElement AElement) const
{
  const QMargins& z = FElements[AElement].Zones;
  return z.top() + z.bottom();
}

// The returned reference points into the element's vector, and adding another tint to the same
// element may move its entries. Use it before asking for the next tint.
const TColorOverImage& TSheetTheme::Tinted(TSheetThemeElement AElement, QRgb AColor) const
{
  std::vector<TColorOverImage>& cache = FElements[AElement].ColorOverImages;
  for (const TColorOverImage& copy : cache)
    if (copy.Color == AColor) return copy;
  // Must run before FStraight2x is read below, since this call refreshes both straight images.
  const QImage& straight = Straight();
  TColorOverImage copy;
  copy.Color = AColor;
  const QRect region = SourceRect(AElement);
  copy.Image = Tint(straight, region, AColor);
  if (!FStraight2x.isNull()) copy.Image2x = Tint(FStraight2x, Scaled(region, 2), AColor);
  cache.push_back(std::move(copy));
  return cache.back();
}

TSheetTheme::TSource TSheetTheme::Source(TSheetThemeElement AElement, QRgb ATint,
                                         const QPainter& APainter) const
{
  const QPaintDevice* device = APainter.device();
  // The exact double size is checked again here because Picture2x can be replaced without going
  // through LoadFromData.
  const bool hi = !Picture2x.isNull() && Picture2x.size() == Picture.size() * 2 && device &&
                  device->devicePixelRatioF() >= 1.5;
  // A tint of 0 falls back to the element's ColorOver, and if that is 0 too the piece is drawn
  // from the picture untinted.
  const QRgb tint = ATint ? ATint : FElements[AElement].ColorOver;
  if (tint) {
    const TColorOverImage& copy = Tinted(AElement, tint);
    // The rect is that of the normal copy even for the HiDPI image, in keeping with the rule that
    // Rect is unscaled and Scale carries the factor.
    if (hi && !copy.Image2x.isNull()) return {&copy.Image2x, copy.Image.rect(), 2};
    return {&copy.Image, copy.Image.rect(), 1};
  }
  return {hi ? &Picture2x : &Picture, SourceRect(AElement), hi ? 2 : 1};
}

void TSheetTheme::DrawAt(QPainter& APainter, TSheetThemeElement AElement, const QPoint& APoint,
                         QRgb ATint) const
{
  const TSource source = Source(AElement, ATint, APainter);
  if (source.Rect.isEmpty()) return;
  // The target has the size of the unscaled piece, so it covers the same area whichever image was
  // chosen.
  DrawCell(APainter, *source.Image, source.Rect, QRect(APoint, source.Rect.size()), source.Scale);
}

void TSheetTheme::Draw(QPainter& APainter, TSheetThemeElement AElement, const QRect& ARect, QRgb ATint) const
{
  if (ARect.isEmpty()) return;
  const TSheetThemeElementData& data = FElements[AElement];
  const TSource source = Source(AElement, ATint, APainter);
  const QRect& s = source.Rect;
  if (s.isEmpty()) return;
  // Zero zones make the outer bands empty, which leaves the centre cell to cover the whole
  // rectangle.
  const QMargins zones = data.Resizable ? data.Zones : QMargins();
  const int left = FirstBand(ARect.width(), zones.left(), zones.right());
  const int right = ARect.width() >= zones.left() + zones.right() ? zones.right() : ARect.width() - left;
  const int top = FirstBand(ARect.height(), zones.top(), zones.bottom());
  const int bottom = ARect.height() >= zones.top() + zones.bottom() ? zones.bottom() : ARect.height() - top;
  // Edges are left plus width because QRect::right() is one less. For a target 100 wide at 0 with
  // zones 10 and 20, dx is 0, 10, 80, 100.
  const int dx[4] = {ARect.left(), ARect.left() + left, ARect.left() + ARect.width() - right,
                     ARect.left() + ARect.width()};
  const int dy[4] = {ARect.top(), ARect.top() + top, ARect.top() + ARect.height() - bottom,
                     ARect.top() + ARect.height()};
  // Source bands use the same outer widths as the target, so a piece 40 wide gives 0, 10, 20, 40
  // and just the middle stretches, 10 pixels over 70. In a target 15 wide the bands become 5 and
  // 10, cropping the sides instead of squeezing them.
  const int sx[4] = {s.left(), s.left() + left, s.left() + s.width() - right, s.left() + s.width()};
  const int sy[4] = {s.top(), s.top() + top, s.top() + s.height() - bottom, s.top() + s.height()};
  // Corners have mode 0, stretch, which is a plain copy as long as their source and target sizes
  // are equal.
  const uint8_t modes[3][3] = {{0, data.FillModeTop, 0},
                               {data.FillModeLeft, data.FillModeClient, data.FillModeRight},
                               {0, data.FillModeBottom, 0}};
  for (int row = 0; row < 3; ++row) {
    // Bands without extent are skipped, such as the middle one when the target is no larger than
    // the zones together.
    if (dy[row + 1] <= dy[row] || sy[row + 1] <= sy[row]) continue;
    for (int col = 0; col < 3; ++col) {
      if (dx[col + 1] <= dx[col] || sx[col + 1] <= sx[col]) continue;
      const uint8_t mode = modes[row][col];
      if (mode == TSheetThemeElementData::fmEmpty) continue;
      const QRect dst(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
      // Pieces that reach past their source band (zones wider than the cut) are cut to the source.
      const QRect src = QRect(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]).intersected(s);
      if (src.isEmpty()) continue;
      if (mode == TSheetThemeElementData::fmTile)
        Tile(APainter, *source.Image, src, dst, source.Scale);
      else
        DrawCell(APainter, *source.Image, src, dst, source.Scale);
    }
  }
}

// --- the theme of a settings group

TSheetThemeHolder::TSheetThemeHolder() = default;
TSheetThemeHolder::~TSheetThemeHolder() = default;

void TSheetThemeHolder::SetName(const QString& AName)
{
  // The comparison is case-sensitive, so "default" after "Default" drops the theme although both
  // load the built-in one. Dropping it ends the life of references obtained from Theme().
  if (AName == FName) return;
  FName = AName;
  FTheme.reset();
}

void TSheetThemeHolder::SetSizeStep(int AStep)
{
  // Steps outside 0 to 2 become 0. A loaded theme is rescaled in place, without reading its files
  // again.
  FSizeStep = AStep >= 0 && AStep <= 2 ? AStep : 0;
  if (FTheme) FTheme->ApplySizeStep(FSizeStep);
}

TSheetTheme& TSheetThemeHolder::Theme()
{
  if (!FTheme) {
    auto theme = std::make_unique<TSheetTheme>();
    // The step is set before loading because LoadFromData applies whatever step the theme holds to
    // the values it has read.
    theme->ApplySizeStep(FSizeStep);
    // ThemesFolder is looked at just here, so changing it does not affect a loaded theme until
    // Drop() or a new name forces a reload.
    theme->LoadNamed(FName, ThemesFolder.isEmpty() ? DefaultThemesFolder() : ThemesFolder);
    // Stored after loading has finished, so an exception on the way leaves the holder empty and
    // the next call tries again.
    FTheme = std::move(theme);
  }
  return *FTheme;
}

QStringList TSheetThemeHolder::ThemeNames() const
{
  QStringList names{QString::fromLatin1(DefaultName)};
  const QDir folder(ThemesFolder.isEmpty() ? DefaultThemesFolder() : ThemesFolder);
  // Sorted by name and taken from the info files alone; the pictures are not checked, so a listed
  // theme can still fail to load. A missing folder adds nothing.
  for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
    names << info.completeBaseName();
  return names;
}

QString TSheetThemeHolder::DefaultThemesFolder()
{
  const QString folder = QCoreApplication::applicationDirPath();
  // Permission bits do not tell (root, read-only mounts): try to create a file there.
  QTemporaryFile probe(folder + QStringLiteral("/.keyquill-XXXXXX"));
  // An empty path would make the probe try the root folder, so it is ruled out first. The probe
  // file is deleted when it goes out of scope.
  if (!folder.isEmpty() && probe.open()) return folder + QStringLiteral("/Themes");
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/keyquill/Themes");
}

} // namespace Keyquill
