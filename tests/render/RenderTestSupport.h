#pragma once
// Themes made from a theme info text and a picture drawn by the test, and the comparison of a
// painted picture with its reference beside the tests.
#include "render/SheetTheme.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>

namespace KqTest {

using namespace Keyquill;

inline QByteArray PngBytes(const QImage& AImage)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  AImage.save(&buffer, "PNG");
  return bytes;
}

// A straight-alpha picture of the size, every pixel AColor.
inline QImage Filled(int AWidth, int AHeight, QRgb AColor)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(AColor);
  return image;
}

inline void LoadTheme(TSheetTheme& ATheme, const QString& AInfo, const QImage& APicture)
{
  ATheme.LoadFromData(AInfo.toUtf8(), PngBytes(APicture));
}

inline QString PicturesFolder()
{
  return QString::fromLocal8Bit(qgetenv("KQ_TEST_DATA")) + QStringLiteral("/pictures");
}

// Compares with pictures/<name>.png. A missing or different reference fails and leaves the new
// picture as pictures/<name>.new.png to look at; with KQ_UPDATE_PICTURES=1 the reference is written.
inline ::testing::AssertionResult MatchesReference(const QImage& AImage, const QString& AName)
{
  const QString reference = PicturesFolder() + u'/' + AName + QStringLiteral(".png");
  const QString fresh = PicturesFolder() + u'/' + AName + QStringLiteral(".new.png");
  const QImage actual = AImage.convertToFormat(QImage::Format_ARGB32);
  if (qEnvironmentVariableIntValue("KQ_UPDATE_PICTURES") == 1) {
    QDir().mkpath(PicturesFolder());
    QFile::remove(fresh);
    if (!actual.save(reference, "PNG"))
      return ::testing::AssertionFailure() << "cannot write " << reference.toStdString();
    return ::testing::AssertionSuccess();
  }
  const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
  if (!expected.isNull() && expected.size() == actual.size() && expected == actual) {
    QFile::remove(fresh);
    return ::testing::AssertionSuccess();
  }
  actual.save(fresh, "PNG");
  if (expected.isNull()) return ::testing::AssertionFailure() << "no reference " << reference.toStdString();
  int differing = 0;
  if (expected.size() == actual.size())
    for (int y = 0; y < actual.height(); ++y)
      for (int x = 0; x < actual.width(); ++x)
        differing += expected.pixel(x, y) != actual.pixel(x, y);
  return ::testing::AssertionFailure() << AName.toStdString() << " differs from its reference (" << differing
                                       << " pixels); see " << fresh.toStdString();
}

} // namespace KqTest
