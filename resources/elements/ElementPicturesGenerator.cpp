// Draws the pictures of the macro elements at 1x and 2x: the small strip (sixteen-pixel cells,
// six a row: caret, the four arrows, backspace, tab, return, home, end, delete, paste, word left,
// word right, date and time) and the caret's large palette picture. Run by the
// "element_pictures_regenerate" target; the output is committed and compiled in.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor Blue(31, 94, 206);
const QColor DarkRed(160, 24, 24);
const QColor Ink(32, 32, 32);

// One picture on a 16-unit grid; the painter is scaled to the output size.
using TDraw = std::function<void(QPainter&)>;

// An arrow from the tail to the head point, with a filled head.
void Arrow(QPainter& APainter, const QColor& AColor, QPointF ATail, QPointF AHead)
{
  const QLineF line(ATail, AHead);
  const QLineF unit = line.unitVector();
  const QPointF d(unit.dx(), unit.dy());
  const QPointF n(-d.y(), d.x());
  APainter.setPen(QPen(AColor, 2.0, Qt::SolidLine, Qt::FlatCap));
  APainter.drawLine(ATail, AHead - d * 3.5);
  QPainterPath head;
  head.moveTo(AHead);
  head.lineTo(AHead - d * 5 + n * 3.5);
  head.lineTo(AHead - d * 5 - n * 3.5);
  head.closeSubpath();
  APainter.fillPath(head, AColor);
}

void Bar(QPainter& APainter, const QColor& AColor, qreal AX)
{
  APainter.fillRect(QRectF(AX, 3, 1.5, 10), AColor);
}

// A curved arrow that jumps over a word, to the left or to the right.
void CurvedArrow(QPainter& APainter, bool ALeft)
{
  const qreal from = ALeft ? 13.5 : 2.5, to = ALeft ? 3.5 : 12.5;
  QPainterPath curve;
  curve.moveTo(from, 11);
  curve.cubicTo(from, 3.5, to, 3.5, to, 9);
  APainter.setPen(QPen(Blue, 1.8, Qt::SolidLine, Qt::FlatCap));
  APainter.drawPath(curve);
  QPainterPath head;
  head.moveTo(to, 13.5);
  head.lineTo(to - 3.2, 8.5);
  head.lineTo(to + 3.2, 8.5);
  head.closeSubpath();
  APainter.fillPath(head, Blue);
  APainter.fillRect(QRectF(4, 14, 8, 1), QColor(120, 120, 120));
}

const TDraw SmallPictures[] = {
    // 0 caret: a thin bar at the left, inside the mark's four pixels
    [](QPainter& p) { p.fillRect(QRectF(1, 1, 2, 14), Qt::black); },
    // 1-4 arrows
    [](QPainter& p) {
      Arrow(p, Blue, {14, 8}, {2, 8});
    },
    [](QPainter& p) {
      Arrow(p, Blue, {8, 14}, {8, 2});
    },
    [](QPainter& p) {
      Arrow(p, Blue, {2, 8}, {14, 8});
    },
    [](QPainter& p) {
      Arrow(p, Blue, {8, 2}, {8, 14});
    },
    // 5 backspace
    [](QPainter& p) {
      Arrow(p, DarkRed, {14, 8}, {2, 8});
    },
    // 6 the word TAB
    [](QPainter& p) {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(7);
      font.setBold(true);
      p.setFont(font);
      p.setPen(Ink);
      p.drawRect(QRectF(0.5, 3.5, 15, 9));
      p.drawText(QRectF(0, 3, 16, 10), Qt::AlignCenter, QStringLiteral("TAB"));
    },
    // 7 return
    [](QPainter& p) {
      p.setPen(QPen(Blue, 2.0, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(13, 2), QPointF(13, 10));
      Arrow(p, Blue, {14, 10}, {2, 10});
    },
    // 8 home, 9 end
    [](QPainter& p) {
      Bar(p, Blue, 1);
      Arrow(p, Blue, {14, 8}, {3.5, 8});
    },
    [](QPainter& p) {
      Bar(p, Blue, 13.5);
      Arrow(p, Blue, {2, 8}, {12.5, 8});
    },
    // 10 delete
    [](QPainter& p) {
      Arrow(p, DarkRed, {2, 8}, {14, 8});
    },
    // 11 paste: a clipboard with a sheet
    [](QPainter& p) {
      p.setPen(QPen(QColor(110, 70, 30), 1));
      p.setBrush(QColor(196, 140, 80));
      p.drawRoundedRect(QRectF(2.5, 2.5, 11, 13), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.setPen(QPen(QColor(120, 120, 120), 1));
      p.drawRect(QRectF(4.5, 5.5, 7, 8));
      p.setBrush(QColor(150, 150, 150));
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(5.5, 1, 5, 3));
      for (qreal y : {7.5, 9.5, 11.5})
        p.fillRect(QRectF(5.5, y, 5, 0.8), QColor(90, 90, 90));
    },
    // 12 word left, 13 word right
    [](QPainter& p) { CurvedArrow(p, true); },
    [](QPainter& p) { CurvedArrow(p, false); },
    // 14 date and time: a calendar page
    [](QPainter& p) {
      p.setPen(QPen(QColor(90, 90, 90), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2.5, 13, 12));
      p.fillRect(QRectF(2, 3, 12, 3), DarkRed);
      p.fillRect(QRectF(4, 1, 1.5, 3), QColor(60, 60, 60));
      p.fillRect(QRectF(10.5, 1, 1.5, 3), QColor(60, 60, 60));
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
          p.fillRect(QRectF(3 + col * 2.8, 7.5 + row * 2.2, 1.6, 1.4), QColor(70, 70, 70));
    },
};

QImage Strip(int AScale)
{
  const int cell = 16 * AScale;
  QImage image(6 * cell, 3 * cell, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  int index = 0;
  for (const TDraw& draw : SmallPictures) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate((index % 6) * cell, (index / 6) * cell);
    p.scale(AScale, AScale);
    p.setClipRect(QRectF(0, 0, 16, 16));
    draw(p);
    ++index;
  }
  return image;
}

// The caret's palette picture: a text line with the bar standing in it.
QImage LargeCaret(int AScale)
{
  QImage image(32 * AScale, 32 * AScale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(AScale, AScale);
  for (qreal x : {3.0, 8.0, 20.0, 25.0})
    p.fillRect(QRectF(x, 18, 4, 6), QColor(150, 150, 150));
  p.fillRect(QRectF(14.5, 4, 3, 24), Qt::black);
  p.fillRect(QRectF(12, 4, 8, 1.5), Qt::black);
  p.fillRect(QRectF(12, 26.5, 8, 1.5), Qt::black);
  return image;
}

bool Save(const QImage& AImage, const QString& AFolder, const QString& AName)
{
  const QString path = AFolder + u'/' + AName;
  if (AImage.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

} // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = Save(Strip(1), folder, QStringLiteral("unElementsSmallImages.png"));
  ok = Save(Strip(2), folder, QStringLiteral("unElementsSmallImages@2x.png")) && ok;
  ok = Save(LargeCaret(1), folder, QStringLiteral("unElementsLargeImages.png")) && ok;
  ok = Save(LargeCaret(2), folder, QStringLiteral("unElementsLargeImages@2x.png")) && ok;
  return ok ? 0 : 1;
}
