// Draws the element pictures at 1x and 2x: the macro elements' small strip (sixteen-pixel cells,
// six a row: caret, the four arrows, backspace, tab, return, home, end, delete, paste, word left,
// word right, date and time) and the caret's large palette picture; the common elements' small
// strip (comment, logic frame, star, information, question, important, ready, stop) and the
// titled elements' large strip (collapsed, description). Run by the "element_pictures_regenerate"
// target; the output is committed and compiled in.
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

// A round badge with a white glyph.
void Badge(QPainter& APainter, const QColor& AColor, const QString& AGlyph)
{
  APainter.setPen(QPen(AColor.darker(130), 1));
  APainter.setBrush(AColor);
  APainter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setBold(true);
  APainter.setFont(font);
  APainter.setPen(Qt::white);
  APainter.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, AGlyph);
}

QPainterPath StarPath(QPointF ACentre, qreal AOuter, qreal AInner)
{
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const qreal r = i % 2 ? AInner : AOuter;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF p = ACentre + QPointF(std::cos(a) * r, std::sin(a) * r);
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  path.closeSubpath();
  return path;
}

// The common elements: the comment's and the logic frame's palette pictures, then the six signs.
const TDraw CommonPictures[] = {
    // 0 comment: a yellow note with a folded corner and lines of text
    [](QPainter& p) {
      QPainterPath note;
      note.moveTo(1.5, 2.5);
      note.lineTo(14.5, 2.5);
      note.lineTo(14.5, 10.5);
      note.lineTo(10.5, 14.5);
      note.lineTo(1.5, 14.5);
      note.closeSubpath();
      p.setPen(QPen(QColor(170, 140, 40), 1));
      p.setBrush(QColor(255, 236, 140));
      p.drawPath(note);
      p.setBrush(QColor(230, 200, 90));
      QPainterPath fold;
      fold.moveTo(14.5, 10.5);
      fold.lineTo(10.5, 10.5);
      fold.lineTo(10.5, 14.5);
      fold.closeSubpath();
      p.drawPath(fold);
      for (qreal y : {5.5, 8.0})
        p.fillRect(QRectF(3.5, y, 9, 1), QColor(150, 120, 40));
      p.fillRect(QRectF(3.5, 10.5, 5, 1), QColor(150, 120, 40));
    },
    // 1 logic frame: a frame whose caption sits on its top border, with a small expand box
    [](QPainter& p) {
      p.setPen(QPen(QColor(90, 110, 150), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(1.5, 5.5, 13, 9), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 2.5, 5, 5));
      p.fillRect(QRectF(3.5, 4.5, 3, 1), QColor(40, 60, 110));
      p.fillRect(QRectF(4.5, 3.5, 1, 3), QColor(40, 60, 110));
      p.fillRect(QRectF(8.5, 4, 5, 2), QColor(150, 160, 180));
      for (qreal y : {9.0, 11.5})
        p.fillRect(QRectF(4, y, 8, 1), QColor(120, 130, 150));
    },
    // 2 star
    [](QPainter& p) {
      p.setPen(QPen(QColor(190, 120, 0), 1));
      p.setBrush(QColor(255, 200, 30));
      p.drawPath(StarPath({8, 8.6}, 7.2, 3.0));
    },
    // 3 information
    [](QPainter& p) { Badge(p, QColor(40, 110, 210), QStringLiteral("i")); },
    // 4 question
    [](QPainter& p) { Badge(p, QColor(120, 80, 190), QStringLiteral("?")); },
    // 5 important: an exclamation mark in an orange triangle
    [](QPainter& p) {
      QPainterPath triangle;
      triangle.moveTo(8, 1.2);
      triangle.lineTo(15, 14.5);
      triangle.lineTo(1, 14.5);
      triangle.closeSubpath();
      p.setPen(QPen(QColor(180, 70, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(QColor(255, 140, 20));
      p.drawPath(triangle);
      p.fillRect(QRectF(7.1, 5, 1.8, 5.5), Qt::white);
      p.fillRect(QRectF(7.1, 11.5, 1.8, 1.8), Qt::white);
    },
    // 6 ready: a white tick on green
    [](QPainter& p) {
      p.setPen(QPen(QColor(20, 110, 40), 1));
      p.setBrush(QColor(40, 170, 70));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      QPainterPath tick;
      tick.moveTo(4.5, 8.2);
      tick.lineTo(7, 10.8);
      tick.lineTo(11.6, 5.2);
      p.drawPath(tick);
    },
    // 7 stop: a red octagon with a white bar
    [](QPainter& p) {
      QPainterPath octagon;
      for (int i = 0; i < 8; ++i) {
        const qreal a = M_PI / 8 + i * M_PI / 4;
        const QPointF pt(8 + std::cos(a) * 7, 8 + std::sin(a) * 7);
        if (i == 0)
          octagon.moveTo(pt);
        else
          octagon.lineTo(pt);
      }
      octagon.closeSubpath();
      p.setPen(QPen(QColor(140, 10, 10), 1));
      p.setBrush(QColor(210, 30, 30));
      p.drawPath(octagon);
      p.fillRect(QRectF(3.5, 7, 9, 2), Qt::white);
    },
};

// The titled elements' palette pictures on a 32-unit grid.
const TDraw TitledPictures[] = {
    // 0 collapsed: a frame folded to its caption line, with the expand box showing a plus
    [](QPainter& p) {
      p.setPen(QPen(QColor(90, 110, 150), 1.5));
      p.setBrush(QColor(235, 240, 250));
      p.drawRoundedRect(QRectF(2.5, 9.5, 27, 13), 3, 3);
      p.setBrush(Qt::white);
      p.setPen(QPen(QColor(60, 80, 130), 1.2));
      p.drawRect(QRectF(5.5, 12.5, 7, 7));
      p.fillRect(QRectF(7, 15.4, 4, 1.2), QColor(40, 60, 110));
      p.fillRect(QRectF(8.4, 14, 1.2, 4), QColor(40, 60, 110));
      p.fillRect(QRectF(15, 15, 11, 2), QColor(120, 130, 150));
    },
    // 1 description: a note linked to the top right corner of an element
    [](QPainter& p) {
      p.setPen(QPen(QColor(90, 110, 150), 1.5));
      p.setBrush(QColor(225, 232, 245));
      p.drawRoundedRect(QRectF(2.5, 12.5, 18, 16), 3, 3);
      p.setPen(QPen(QColor(170, 140, 40), 1.2));
      p.setBrush(QColor(255, 236, 140));
      p.drawRect(QRectF(15.5, 3.5, 14, 11));
      for (qreal y : {6.5, 9.0, 11.5})
        p.fillRect(QRectF(17.5, y, 10, 1), QColor(150, 120, 40));
      p.setPen(QPen(QColor(170, 140, 40), 1.2, Qt::DotLine));
      p.drawLine(QPointF(20.5, 14.5), QPointF(18, 17));
    },
};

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

// The pictures in cells of AUnits a side, APerRow a row, ARows rows, at AScale.
template <size_t N> QImage Strip(const TDraw (&APictures)[N], int AUnits, int APerRow, int ARows, int AScale)
{
  const int cell = AUnits * AScale;
  QImage image(APerRow * cell, ARows * cell, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  int index = 0;
  for (const TDraw& draw : APictures) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate((index % APerRow) * cell, (index / APerRow) * cell);
    p.scale(AScale, AScale);
    p.setClipRect(QRectF(0, 0, AUnits, AUnits));
    draw(p);
    ++index;
  }
  return image;
}

QImage Strip(int AScale)
{
  return Strip(SmallPictures, 16, 6, 3, AScale);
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
  for (int scale : {1, 2}) {
    const QString suffix = scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
    ok = Save(Strip(CommonPictures, 16, 8, 1, scale), folder, "diCommonElementsSmallImages" + suffix) && ok;
    ok = Save(Strip(TitledPictures, 32, 2, 1, scale), folder, "diTitledLargeImages" + suffix) && ok;
  }
  return ok ? 0 : 1;
}
