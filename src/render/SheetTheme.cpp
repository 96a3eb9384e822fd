#include "SheetTheme.h"

#include <QPainter>

#include <cmath>

namespace Keyquill {

KQ_DEFINE_CLASS(TSheetTheme, TObject)

namespace {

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

const char* const FontKnotNames[SheetThemeFontCount] = {"ElementFont", "CodeFont", "FixedFont", "ArtFont",
                                                        "CommentFont"};

// Width of the first band when a length is split between two fixed bands.
int FirstBand(int ALength, int AZone1, int AZone2)
{
  if (ALength >= AZone1 + AZone2) return AZone1;
  if (AZone1 + AZone2 <= 0) return 0;
  double share = std::nearbyint(double(ALength) * AZone1 / double(AZone1 + AZone2));
  return std::min(AZone1, int(share));
}

int ScaleValue(int AValue, int APercent)
{
  return int(int64_t(AValue) * APercent / 100);
}

QMargins Scale(const QMargins& AMargins, int APercent)
{
  return QMargins(ScaleValue(AMargins.left(), APercent), ScaleValue(AMargins.top(), APercent),
                  ScaleValue(AMargins.right(), APercent), ScaleValue(AMargins.bottom(), APercent));
}

void Tile(QPainter& APainter, const QImage& APicture, const QRect& ASource, const QRect& ATarget)
{
  const QRect bounds =
      APainter.device() ? QRect(0, 0, APainter.device()->width(), APainter.device()->height()) : ATarget;
  const QRect visible = APainter.transform().inverted().mapRect(bounds);
  for (int y = ATarget.top(); y <= ATarget.bottom(); y += ASource.height())
    for (int x = ATarget.left(); x <= ATarget.right(); x += ASource.width()) {
      QRect tile(x, y, std::min(ASource.width(), ATarget.right() + 1 - x),
                 std::min(ASource.height(), ATarget.bottom() + 1 - y));
      if (!tile.intersects(visible)) continue;
      APainter.drawImage(tile.topLeft(), APicture, QRect(ASource.topLeft(), tile.size()));
    }
}

} // namespace

TSheetTheme::TSheetTheme()
{
  for (int e = 0; e < SheetThemeElementCount; ++e)
    FElements[e].Resizable = IsResizable(TSheetThemeElement(e));
}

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

QString TSheetTheme::ElementKnotName(TSheetThemeElement AElement)
{
  return QString::fromLatin1(ElementKnotNames[AElement]);
}

QString TSheetTheme::FontKnotName(TSheetThemeFont AFont)
{
  return QString::fromLatin1(FontKnotNames[AFont]);
}

void TSheetTheme::ApplySizeStep(int ADelta, int APercent)
{
  for (auto& font : FFonts)
    font.Size = font.BaseSize + ADelta;
  for (auto& element : FElements) {
    element.MarginsScaled = Scale(element.Margins, APercent);
    element.PaddingScaled = Scale(element.Padding, APercent);
  }
}

QRect TSheetTheme::SourceRect(TSheetThemeElement AElement) const
{
  const QRect& cut = FElements[AElement].Cut;
  if (cut.isEmpty()) return Picture.rect();
  return cut.intersected(Picture.rect());
}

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

void TSheetTheme::DrawAt(QPainter& APainter, TSheetThemeElement AElement, const QPoint& APoint) const
{
  QRect source = SourceRect(AElement);
  if (source.isEmpty()) return;
  APainter.drawImage(APoint, Picture, source);
}

void TSheetTheme::Draw(QPainter& APainter, TSheetThemeElement AElement, const QRect& ARect) const
{
  const TSheetThemeElementData& data = FElements[AElement];
  QRect source = SourceRect(AElement);
  if (source.isEmpty() || ARect.isEmpty()) return;
  QMargins zones = data.Resizable ? data.Zones : QMargins();
  int left = FirstBand(ARect.width(), zones.left(), zones.right());
  int right = ARect.width() - left >= zones.right() ? zones.right() : ARect.width() - left;
  int top = FirstBand(ARect.height(), zones.top(), zones.bottom());
  int bottom = ARect.height() - top >= zones.bottom() ? zones.bottom() : ARect.height() - top;
  const int dx[4] = {ARect.left(), ARect.left() + left, ARect.left() + ARect.width() - right,
                     ARect.left() + ARect.width()};
  const int dy[4] = {ARect.top(), ARect.top() + top, ARect.top() + ARect.height() - bottom,
                     ARect.top() + ARect.height()};
  const int sx[4] = {source.left(), source.left() + left, source.left() + source.width() - right,
                     source.left() + source.width()};
  const int sy[4] = {source.top(), source.top() + top, source.top() + source.height() - bottom,
                     source.top() + source.height()};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      QRect dst(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
      QRect src(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
      if (dst.isEmpty() || src.isEmpty()) continue;
      uint8_t mode = TSheetThemeElementData::fmStretch;
      if (row == 1 && col == 0)
        mode = data.FillModeLeft;
      else if (row == 0 && col == 1)
        mode = data.FillModeTop;
      else if (row == 1 && col == 2)
        mode = data.FillModeRight;
      else if (row == 2 && col == 1)
        mode = data.FillModeBottom;
      else if (row == 1 && col == 1)
        mode = data.FillModeClient;
      if (mode == TSheetThemeElementData::fmEmpty) continue;
      if (mode == TSheetThemeElementData::fmTile)
        Tile(APainter, Picture, src, dst);
      else
        APainter.drawImage(dst, Picture, src);
    }
}

} // namespace Keyquill
