// Draws the element picture strips of the sheet and writes them as PNG files into the folder given
// on the command line (resources/strips). Each strip is one row of square cells, written at its
// size and at twice its size.
// Build and run: cmake --build build/debug --target kq_make_strips &&
//                build/debug/bin/kq_make_strips resources/strips
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using TCell = std::function<void(QPainter&, int ASize)>;

const QColor Ink(60, 64, 72);
const QColor Frame(88, 112, 150);
const QColor Fill(222, 232, 246);
const QColor Stop(176, 52, 44);

void Blank(QPainter&, int) {}

// A collapsed row: a hollow triangle pointing right.
void Collapsed(QPainter& P, int S)
{
  QPainterPath path;
  path.moveTo(S * 0.33, S * 0.17);
  path.lineTo(S * 0.75, S * 0.5);
  path.lineTo(S * 0.33, S * 0.83);
  path.closeSubpath();
  P.setPen(QPen(Ink, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPath(path);
}

// An expanded row: a filled triangle pointing down and right.
void Expanded(QPainter& P, int S)
{
  QPainterPath path;
  path.moveTo(S * 0.80, S * 0.25);
  path.lineTo(S * 0.80, S * 0.80);
  path.lineTo(S * 0.25, S * 0.80);
  path.closeSubpath();
  P.setPen(QPen(Ink, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Ink);
  P.drawPath(path);
}

// An element: a rounded field with two text lines.
void Element(QPainter& P, int S)
{
  const qreal m = S / 8.0;
  const QRectF box(m, m * 1.5, S - 2 * m, S - 3 * m);
  P.setPen(QPen(Frame, S / 16.0));
  P.setBrush(Fill);
  P.drawRoundedRect(box, S / 8.0, S / 8.0);
  P.setPen(QPen(Ink, S / 16.0, Qt::SolidLine, Qt::RoundCap));
  const qreal x0 = box.left() + m, x1 = box.right() - m;
  P.drawLine(QPointF(x0, box.top() + box.height() * 0.38), QPointF(x1, box.top() + box.height() * 0.38));
  P.drawLine(QPointF(x0, box.top() + box.height() * 0.66),
             QPointF(x0 + (x1 - x0) * 0.6, box.top() + box.height() * 0.66));
}

// Disabling: the element struck through by a red ring and bar.
void Disable(QPainter& P, int S)
{
  Element(P, S);
  const qreal r = S * 0.22, cx = S * 0.7, cy = S * 0.7;
  P.setPen(QPen(Stop, S / 14.0));
  P.setBrush(QColor(255, 255, 255, 220));
  P.drawEllipse(QPointF(cx, cy), r, r);
  P.drawLine(QPointF(cx - r * 0.7, cy + r * 0.7), QPointF(cx + r * 0.7, cy - r * 0.7));
}

// The log signs, drawn on a 9 px grid: a hint, a warning and an error.
void LogHint(QPainter& P, int S)
{
  const qreal u = S / 9.0;
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(52, 112, 196));
  P.drawEllipse(QRectF(0.5 * u, 0.5 * u, 8 * u, 8 * u));
  P.setBrush(Qt::white);
  P.drawRect(QRectF(4 * u, 4 * u, u, 3 * u));
  P.drawRect(QRectF(4 * u, 2 * u, u, u));
}

void LogWarning(QPainter& P, int S)
{
  const qreal u = S / 9.0;
  QPainterPath path;
  path.moveTo(4.5 * u, 0.3 * u);
  path.lineTo(8.8 * u, 8.5 * u);
  path.lineTo(0.2 * u, 8.5 * u);
  path.closeSubpath();
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(226, 160, 28));
  P.drawPath(path);
  P.setBrush(QColor(40, 32, 16));
  P.drawRect(QRectF(4 * u, 3 * u, u, 3 * u));
  P.drawRect(QRectF(4 * u, 7 * u, u, u));
}

void LogError(QPainter& P, int S)
{
  const qreal u = S / 9.0;
  P.setPen(Qt::NoPen);
  P.setBrush(Stop);
  P.drawEllipse(QRectF(0.5 * u, 0.5 * u, 8 * u, 8 * u));
  P.setPen(QPen(Qt::white, 1.4 * u, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(3 * u, 3 * u), QPointF(6 * u, 6 * u));
  P.drawLine(QPointF(6 * u, 3 * u), QPointF(3 * u, 6 * u));
}

// --- the data element's pictures

// A framed landscape: the picture element itself.
void Picture(QPainter& P, int S)
{
  const qreal m = S / 8.0;
  const QRectF box(m, m * 1.5, S - 2 * m, S - 3 * m);
  P.setPen(QPen(Frame, S / 16.0));
  P.setBrush(QColor(236, 244, 252));
  P.drawRect(box);
  QPainterPath hills;
  hills.moveTo(box.left(), box.bottom());
  hills.lineTo(box.left() + box.width() * 0.35, box.top() + box.height() * 0.45);
  hills.lineTo(box.left() + box.width() * 0.55, box.top() + box.height() * 0.7);
  hills.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.5);
  hills.lineTo(box.right(), box.bottom());
  hills.closeSubpath();
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(96, 150, 96));
  P.drawPath(hills);
  P.setBrush(QColor(232, 180, 60));
  P.drawEllipse(QPointF(box.left() + box.width() * 0.75, box.top() + box.height() * 0.28), S / 14.0,
                S / 14.0);
}

// A pencil across the picture: editing in another program.
void EditPicture(QPainter& P, int S)
{
  Picture(P, S);
  P.setPen(QPen(Ink, S / 8.0, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(S * 0.45, S * 0.85), QPointF(S * 0.9, S * 0.2));
  P.setPen(QPen(QColor(232, 180, 60), S / 14.0, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(S * 0.5, S * 0.78), QPointF(S * 0.86, S * 0.26));
}

void Apply(QPainter& P, int S)
{
  P.setPen(QPen(QColor(40, 140, 70), S / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(S * 0.2, S * 0.52);
  tick.lineTo(S * 0.42, S * 0.74);
  tick.lineTo(S * 0.8, S * 0.28);
  P.drawPath(tick);
}

void CancelCross(QPainter& P, int S)
{
  P.setPen(QPen(Stop, S / 8.0, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(S * 0.25, S * 0.25), QPointF(S * 0.75, S * 0.75));
  P.drawLine(QPointF(S * 0.75, S * 0.25), QPointF(S * 0.25, S * 0.75));
}

// Two pictures with an arrow between them: a format change.
void Format(QPainter& P, int S)
{
  P.setPen(QPen(Frame, S / 16.0));
  P.setBrush(Fill);
  P.drawRect(QRectF(S * 0.1, S * 0.12, S * 0.38, S * 0.38));
  P.setBrush(QColor(96, 150, 96));
  P.drawRect(QRectF(S * 0.52, S * 0.5, S * 0.38, S * 0.38));
  P.setPen(QPen(Ink, S / 14.0, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(S * 0.3, S * 0.62), QPointF(S * 0.3, S * 0.78));
  P.drawLine(QPointF(S * 0.3, S * 0.78), QPointF(S * 0.44, S * 0.78));
}

// A page with an arrow: out of a file (in) or into one (out).
void FileArrow(QPainter& P, int S, bool AInto)
{
  P.setPen(QPen(Frame, S / 16.0));
  P.setBrush(Qt::white);
  P.drawRect(QRectF(S * 0.18, S * 0.1, S * 0.5, S * 0.72));
  P.setPen(QPen(AInto ? QColor(40, 120, 190) : QColor(40, 140, 70), S / 10.0, Qt::SolidLine, Qt::RoundCap));
  const qreal y = S * 0.62;
  const QPointF from(AInto ? S * 0.9 : S * 0.45, y), to(AInto ? S * 0.45 : S * 0.9, y);
  P.drawLine(from, to);
  const qreal d = AInto ? S * 0.12 : -S * 0.12;
  P.drawLine(to, to + QPointF(d, -S * 0.12));
  P.drawLine(to, to + QPointF(d, S * 0.12));
}

void LoadFile(QPainter& P, int S)
{
  FileArrow(P, S, true);
}

void SaveFile(QPainter& P, int S)
{
  FileArrow(P, S, false);
}

bool WriteImage(const QDir& ADir, const QString& AName, int ASize, const std::vector<TCell>& ACells)
{
  QImage image(ASize * int(ACells.size()), ASize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = 0; i < ACells.size(); ++i) {
    p.save();
    p.translate(ASize * int(i), 0);
    p.setClipRect(0, 0, ASize, ASize);
    ACells[i](p, ASize);
    p.restore();
  }
  p.end();
  const QString path = ADir.filePath(AName + QStringLiteral(".png"));
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

// Each strip at its size and at twice its size for screens with twice the pixels ("@2x").
bool WriteStrip(const QDir& ADir, const char* AName, int ASize, const std::vector<TCell>& ACells)
{
  const QString name = QString::fromLatin1(AName);
  const bool single = WriteImage(ADir, name, ASize, ACells);
  return WriteImage(ADir, name + QStringLiteral("@2x"), ASize * 2, ACells) && single;
}

} // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  bool ok = WriteStrip(dir, "diClassesCharImages", 12, {Collapsed, Expanded});
  ok = WriteStrip(dir, "diClassesSmallImages", 16, {Blank, Element}) && ok;
  ok = WriteStrip(dir, "diClassesLargeImages", 32, {Blank, Element, Disable}) && ok;
  ok = WriteStrip(dir, "diLogImages", 9, {LogHint, LogWarning, LogError}) && ok;
  // Edit, Apply, Cancel, Format, Load, Save, (unused), the image element.
  ok = WriteStrip(dir, "diDataElementLargeImages", 32,
                  {EditPicture, Apply, CancelCross, Format, LoadFile, SaveFile, Blank, Picture}) &&
       ok;
  ok = WriteStrip(dir, "diDataElementSmallImages", 16, {Picture, EditPicture}) && ok;
  return ok ? 0 : 1;
}
