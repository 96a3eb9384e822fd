#include "DeviceContextManager.h"

#include "foundation/Exceptions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace Keyquill {

int MulDiv(int A, int B, int C)
{
  if (C == 0) return -1;
  int64_t p = int64_t(A) * B;
  int64_t c = C;
  if (c < 0) {
    p = -p;
    c = -c;
  }
  const int64_t q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
  return int(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

TDeviceContextManager& TDeviceContextManager::Instance()
{
  static TDeviceContextManager Manager;
  return Manager;
}

int TDeviceContextManager::Resolution()
{
  if (FResolution <= 0) {
    if (qGuiApp && QGuiApplication::primaryScreen())
      FResolution = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    if (FResolution <= 0) FResolution = 96;
  }
  return FResolution;
}

int TDeviceContextManager::PixelHeight(int ASize)
{
  return std::clamp(MulDiv(ASize, Resolution(), 72), 1, 1024);
}

void TDeviceContextManager::ApplicationGone()
{
  // Fonts must not outlive the font database of the application that made them.
  TDeviceContextManager& m = Instance();
  m.FFonts.clear();
  m.FRoutineApp = nullptr;
  m.FResolution = 0;
  ++m.FGeneration;
}

const TFontHandle* TDeviceContextManager::CreateFont(const QString& AFaceName, int ASize, int APitch, int,
                                                     int AStyle)
{
  if (!qGuiApp)
    throw EKeyquillError(QStringLiteral("Text cannot be measured before the application has started"));
  if (FRoutineApp != qGuiApp) {
    qAddPostRoutine(&TDeviceContextManager::ApplicationGone);
    FRoutineApp = qGuiApp;
  }
  const int pixels = PixelHeight(ASize);
  // The character set takes no part: Qt picks fallback fonts per character.
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(AFaceName).arg(pixels).arg(AStyle & 15).arg(APitch);
  auto it = FFonts.constFind(key);
  if (it != FFonts.constEnd()) return it->get();
  QFont font(AFaceName);
  font.setPixelSize(pixels);
  font.setWeight((AStyle & fsBold) ? QFont::Bold : QFont::Normal);
  font.setItalic(AStyle & fsItalic);
  font.setUnderline(AStyle & fsUnderline);
  font.setStrikeOut(AStyle & fsStrikeOut);
  // The width of a text is the sum of its characters' widths (no kerning, no ligatures where the
  // script needs no shaping), which text layout relies on.
  font.setKerning(false);
  font.setStyleStrategy(QFont::PreferNoShaping);
  if (APitch == fpFixed) {
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
  } else if (APitch == fpVariable) {
    font.setFixedPitch(false);
  }
  auto handle = std::make_shared<TFontHandle>(font);
  FFonts.insert(key, handle);
  return handle.get();
}

} // namespace Keyquill
