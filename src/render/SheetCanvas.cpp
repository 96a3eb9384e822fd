#include "SheetCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace Keyquill {

KQ_DEFINE_CLASS(TCustomSheetCanvas, TObject)
KQ_DEFINE_CLASS(TSheetCanvas, TCustomSheetCanvas)

namespace {

constexpr int DefaultPointSize = 10;

} // namespace

TCustomSheetCanvas::TCustomSheetCanvas(TSheetTheme* ATheme) : FTheme(ATheme)
{
  if (!FTheme) FDefaultTheme = std::make_unique<TSheetTheme>();
  Reset();
}

TCustomSheetCanvas::~TCustomSheetCanvas() = default;

void TCustomSheetCanvas::SetTheme(TSheetTheme* ATheme)
{
  FTheme = ATheme;
  if (!FTheme && !FDefaultTheme) FDefaultTheme = std::make_unique<TSheetTheme>();
  Reset();
}

void TCustomSheetCanvas::Reset()
{
  for (int& h : FLineHeights)
    h = -1;
}

QFont TCustomSheetCanvas::Font(TSheetThemeFont AFont) const
{
  const TSheetThemeFontData& data = Theme().GetFonts(AFont);
  QFont font;
  if (!data.Name.isEmpty()) font.setFamily(data.Name);
  if (AFont == stfFixed) {
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (data.Name.isEmpty()) font.setFamily(QStringLiteral("monospace"));
  }
  font.setPointSize(data.Size > 0 ? data.Size : DefaultPointSize);
  font.setBold(data.Bold);
  font.setItalic(data.Italic);
  font.setUnderline(data.Underline);
  return font;
}

int TCustomSheetCanvas::LineHeight(TSheetThemeFont AFont)
{
  int& h = FLineHeights[AFont];
  if (h < 0) h = QFontMetrics(Font(AFont)).height();
  return h;
}

int TCustomSheetCanvas::TextWidth(TSheetThemeFont AFont, const QString& AText)
{
  return QFontMetrics(Font(AFont)).horizontalAdvance(AText);
}

void TCustomSheetCanvas::BeginPass(const QRect& ARect)
{
  FPassRect = ARect;
  FOffset = QPoint();
  FClip = ARect;
  FImage = QImage(ARect.size(), QImage::Format_ARGB32_Premultiplied);
  FImage.fill(Qt::white);
  FPainter = std::make_unique<QPainter>(&FImage);
  FPainter->translate(-ARect.left(), -ARect.top());
}

void TCustomSheetCanvas::EndPass(QPainter* ATarget)
{
  if (FPainter) {
    FPainter->end();
    FPainter.reset();
  }
  if (ATarget && !FImage.isNull()) ATarget->drawImage(FPassRect.topLeft(), FImage);
  FImage = QImage();
  FOffset = QPoint();
}

void TCustomSheetCanvas::Offset(int ADX, int ADY)
{
  if (FPainter) FPainter->translate(ADX, ADY);
  FClip.translate(-ADX, -ADY);
  FOffset += QPoint(ADX, ADY);
}

void TCustomSheetCanvas::DrawThemeElement(TSheetThemeElement AElement, const QRect& ARect)
{
  if (FPainter) Theme().Draw(*FPainter, AElement, ARect);
}

void TCustomSheetCanvas::DrawThemeElementAt(TSheetThemeElement AElement, const QPoint& APoint)
{
  if (FPainter) Theme().DrawAt(*FPainter, AElement, APoint);
}

void TCustomSheetCanvas::DrawText(const QPoint& APoint, const QColor& AColor, const QString& AText)
{
  if (!FPainter) return;
  QFont font = Font(stfFixed);
  FPainter->setFont(font);
  FPainter->setPen(AColor);
  FPainter->drawText(APoint + QPoint(0, QFontMetrics(font).ascent()), AText);
}

void TCustomSheetCanvas::FilledRect(const QRect& ARect, const QColor& AColor)
{
  if (FPainter) FPainter->fillRect(ARect, AColor);
}

void TCustomSheetCanvas::FocusFrame(const QRect& ARect)
{
  if (!FPainter || ARect.isEmpty()) return;
  QPen pen(Qt::black, 1, Qt::DotLine);
  FPainter->save();
  FPainter->setPen(pen);
  FPainter->setBrush(Qt::NoBrush);
  FPainter->drawRect(ARect.adjusted(0, 0, -1, -1));
  FPainter->restore();
}

void TCustomSheetCanvas::DoubleFocusFrame(const QRect& ARect)
{
  FocusFrame(ARect);
  QRect inner = ARect.adjusted(1, 1, -1, -1);
  if (!inner.isEmpty()) FocusFrame(inner);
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

} // namespace Keyquill
