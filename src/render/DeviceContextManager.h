#pragma once
// The one measuring context of the program: it turns font descriptions into Qt fonts with their
// metrics and keeps them, one per distinct look, until the application object goes away.
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace Keyquill {

struct TFontHandle
{
  QFont Font;
  QFontMetrics Metrics;
  explicit TFontHandle(const QFont& AFont) : Font(AFont), Metrics(AFont) {}
};

class TDeviceContextManager
{
public:
  // Style bits of a font description.
  static constexpr int fsBold = 1;
  static constexpr int fsItalic = 2;
  static constexpr int fsUnderline = 4;
  static constexpr int fsStrikeOut = 8;
  // Pitch kinds.
  static constexpr int fpDefault = 0;
  static constexpr int fpVariable = 1;
  static constexpr int fpFixed = 2;

  static TDeviceContextManager& Instance();

  // Logical pixels per inch, read once.
  int Resolution();
  // The pixel height of a font of ASize points: size x resolution / 72, rounded, kept within 1..1024.
  int PixelHeight(int ASize);
  // A font of the description; raises EKeyquillError when no GUI application object exists, since
  // fonts cannot be measured without one. The handle stays valid while Generation() is unchanged.
  const TFontHandle* CreateFont(const QString& AFaceName, int ASize, int APitch, int ACharset, int AStyle);
  // Changes whenever the cached fonts are dropped (when the application object is destroyed).
  uint64_t Generation() const { return FGeneration; }
  int FontCount() const { return int(FFonts.size()); }

private:
  TDeviceContextManager() = default;
  static void ApplicationGone();

  int FResolution = 0;
  uint64_t FGeneration = 1;
  const void* FRoutineApp = nullptr;
  QHash<QString, std::shared_ptr<TFontHandle>> FFonts;
};

// Windows-style multiply-divide: a * b / c rounded half away from zero, in 64 bits.
int MulDiv(int A, int B, int C);

} // namespace Keyquill
