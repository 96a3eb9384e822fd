/*
 * Shows a hint window with a bold caption, its shortcut and wrapped text below, and takes it down
 * again by timer. ActivateHint stores the text, gets a size from CalcHintRect, keeps the window on
 * the screen and starts the single-shot timer whose end calls HideHint. Measure works out the
 * layout for the size and again for painting, which starts from the stored text and the window's
 * current width.
 */
#include "PaletteHintWindow.h"

#include "foundation/Guard.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace Keyquill {

namespace {

constexpr int HintIndentLeft = 12;
constexpr int HintIndentRight = 8;
constexpr int HintGapBelowFirst = 4;
constexpr int HintLineGap = 5;
constexpr int ExtraWidth = 20;
constexpr int Margin = 4;

QFont BoldOf(QFont AFont)
{
  AFont.setBold(true);
  return AFont;
}

// The lines of APara wrapped at AWidth in AFont.
QStringList Wrap(const QString& APara, const QFont& AFont, int AWidth)
{
  QStringList lines;
  // A blank hint line yields one empty string, not an empty list, so it still takes up one line of
  // height.
  if (APara.isEmpty()) return {QString()};
  QTextLayout layout(APara, AFont);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides how many characters the line takes, so it is set before textStart and
    // textLength are read and before the next createLine.
    line.setLineWidth(std::max(1, AWidth));
    lines << APara.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

} // namespace

struct TPaletteHintWindow::TLayout
{
  QString Bold, Rest;
  QList<QStringList> Paragraphs; // wrapped lines of each hint line
  QSize Size;
  int FirstHeight = 0, LineHeight = 0;
};

TPaletteHintWindow::TPaletteHintWindow(QWidget* AParent)
    : QWidget(AParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      FHideTimer(std::make_unique<QTimer>())
{
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setPalette(QToolTip::palette());
  setFont(QToolTip::font());
  FHideTimer->setSingleShot(true);
  QObject::connect(FHideTimer.get(), &QTimer::timeout, this, [this] { Guarded([&] { HideHint(); }); });
}

// Defined here, where QTimer is a complete type; unique_ptr needs that to delete it, and the
// header just declares the name.
TPaletteHintWindow::~TPaletteHintWindow() = default;

QStringList TPaletteHintWindow::SplitFirstLine(const QString& ALine)
{
  // The bracket stays with the second part: "Save (Ctrl+S)" gives "Save " and "(Ctrl+S)". Without
  // a bracket the whole line is the bold part.
  const qsizetype at = ALine.indexOf(QLatin1Char('('));
  if (at < 0) return {ALine, QString()};
  return {ALine.left(at), ALine.mid(at)};
}

TPaletteHintWindow::TLayout TPaletteHintWindow::Measure(const QString& AText, int AMaxWidth) const
{
  TLayout l;
  QStringList lines = AText.split(QLatin1Char('\n'));
  for (QString& line : lines)
    line.remove(QLatin1Char('\r'));
  const QStringList first = SplitFirstLine(lines.value(0));
  l.Bold = first.at(0);
  l.Rest = first.at(1);
  const QFontMetrics bold(BoldOf(font())), plain(font());
  const int firstWidth = bold.horizontalAdvance(l.Bold) + plain.horizontalAdvance(l.Rest);
  l.FirstHeight = std::max(bold.height(), plain.height());
  l.LineHeight = plain.height();
  int widest = firstWidth;
  // With AMaxWidth 640 the text wraps at 640 - 12 - 8 - 20 = 600; a very narrow limit still leaves
  // 40.
  const int wrapWidth = std::max(40, AMaxWidth - HintIndentLeft - HintIndentRight - ExtraWidth);
  int height = l.FirstHeight;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList wrapped = Wrap(lines.at(i), font(), wrapWidth);
    l.Paragraphs << wrapped;
    for (const QString& w : wrapped)
      widest = std::max(widest, HintIndentLeft + plain.horizontalAdvance(w) + HintIndentRight);
    // With line heights of 15, a hint line wrapped into two and another of one line give 15 + 4 +
    // 30 + 5 + 15 = 69.
    height += (i == 1 ? HintGapBelowFirst : HintLineGap) + int(wrapped.size()) * l.LineHeight;
  }
  l.Size = QSize(std::min(widest, AMaxWidth) + ExtraWidth + 2 * Margin, height + 2 * Margin + 2);
  return l;
}

QRect TPaletteHintWindow::CalcHintRect(const QString& AText) const
{
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int third = screen ? screen->availableGeometry().width() / 3 : 400;
  return QRect(QPoint(0, 0), Measure(AText, third).Size + QSize(2, 0));
}

void TPaletteHintWindow::ActivateHint(const QString& AText, const QPoint& AGlobalPos)
{
  FText = AText;
  QRect r = CalcHintRect(AText).translated(AGlobalPos);
  if (const QScreen* screen = QGuiApplication::screenAt(AGlobalPos)) {
    const QRect area = screen->availableGeometry();
    if (r.right() > area.right()) r.moveRight(area.right());
    // A hint that would hang over the lower edge goes above the point, its bottom 24 pixels over
    // it. Left and top are corrected last, so a window larger than the area shows its top left
    // part.
    if (r.bottom() > area.bottom()) r.moveBottom(AGlobalPos.y() - 24);
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
  }
  setGeometry(r);
  show();
  raise();
  update();
  // Starting a running timer restarts it, so a new hint gets the full HideTimeout.
  FHideTimer->start(HideTimeout);
}

void TPaletteHintWindow::HideHint()
{
  FHideTimer->stop();
  hide();
}

void TPaletteHintWindow::paintEvent(QPaintEvent*)
{
  Guarded([&] {
    QPainter p(this);
    // The style's tool-tip panel, as the other hints of the desktop look.
    QStyleOptionFrame frame;
    frame.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelTipLabel, &frame, &p, this);
    const TLayout l = Measure(FText, width() - ExtraWidth - 2 * Margin);
    p.setPen(palette().color(QPalette::ToolTipText));
    int y = Margin;
    const QFont bold = BoldOf(font());
    p.setFont(bold);
    const QFontMetrics bm(bold), pm(font());
    // drawText takes the baseline, hence the ascent added to the top of the line.
    p.drawText(QPoint(Margin, y + bm.ascent()), l.Bold);
    p.setFont(font());
    p.drawText(QPoint(Margin + bm.horizontalAdvance(l.Bold), y + pm.ascent()), l.Rest);
    y += l.FirstHeight;
    for (qsizetype i = 0; i < l.Paragraphs.size(); ++i) {
      y += i == 0 ? HintGapBelowFirst : HintLineGap;
      for (const QString& line : l.Paragraphs.at(i)) {
        p.drawText(QPoint(Margin + HintIndentLeft, y + pm.ascent()), line);
        y += l.LineHeight;
      }
    }
  });
}

} // namespace Keyquill
