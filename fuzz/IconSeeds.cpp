// Writes the icon fuzzer's seeds into the folder given: icons and cursors of every depth, with and
// without masks, with embedded PNG entries.
#include "IconBuilder.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace Keyquill::Test;

// Builds one icon description per depth and mask choice and writes it twice, as type 1 (icon) and
// type 2 (cursor). The descriptions are also collected, joined by one with an embedded PNG, and
// written together as a single file. The first failed write ends the program with 1.
int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  auto write = [&](const QString& AName, const QByteArray& ABytes) {
    QFile file(dir.filePath(AName));
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
  };
  std::vector<TIconEntrySpec> all;
  for (int bits : {1, 4, 8, 16, 24, 32})
    for (bool masked : {false, true}) {
      TIconEntrySpec e;
      // Sizes vary with the depth: 1 bit gives 4 x 3, 24 bits give 7 x 2.
      e.Width = 3 + bits % 5;
      e.Height = 2 + bits % 3;
      e.BitCount = bits;
      for (int i = 0; i < 16; ++i)
        e.Palette.push_back(qRgb(i * 16, 255 - i * 16, i));
      e.Pixel = [](int x, int y) {
        return uint32_t(qRgba(x * 40, y * 40, x ^ y, 128 + x)) ^ uint32_t(x + y);
      };
      if (masked) e.Mask = [](int x, int y) { return (x + y) % 3 == 0; };
      for (int type : {1, 2})
        if (!write(QStringLiteral("bits%1%2-%3").arg(bits).arg(masked ? "m" : "").arg(type),
                   BuildIcon(type, {e})))
          return 1;
      all.push_back(e);
    }
  QImage png(3, 2, QImage::Format_ARGB32);
  png.fill(qRgba(1, 2, 3, 100));
  TIconEntrySpec embedded;
  embedded.Embedded = PngBytes(png);
  if (!write(QStringLiteral("png"), BuildIcon(1, {embedded}))) return 1;
  // Placed fourth, so the embedded picture sits between plain entries instead of at an end.
  all.insert(all.begin() + 3, embedded);
  if (!write(QStringLiteral("mixed"), BuildIcon(1, all))) return 1;
  return 0;
}
