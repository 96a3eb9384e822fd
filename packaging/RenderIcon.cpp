// Renders the program's SVG icon into the PNG sizes of the hicolor icon theme:
// RenderIcon <icon.svg> <output folder> <size>... writes <folder>/<N>x<N>/apps/keyquill.png.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
  // Paths and gradients on a QImage need no application object and no display.
  if (argc < 4) {
    std::fprintf(stderr, "usage: RenderIcon <icon.svg> <output folder> <size>...\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "RenderIcon: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  for (int i = 3; i < argc; ++i) {
    const int size = QByteArray(argv[i]).toInt();
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "RenderIcon: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      svg.render(&painter, QRectF(0, 0, size, size));
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString name = out.filePath(folder + QStringLiteral("/keyquill.png"));
    if (!out.mkpath(folder) || !image.convertToFormat(QImage::Format_ARGB32).save(name, "PNG")) {
      std::fprintf(stderr, "RenderIcon: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
