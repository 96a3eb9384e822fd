#include "TextMeasure.h"

#include "RichAttributes.h"
#include "render/DeviceContextManager.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <array>
#include <memory>
#include <unordered_map>

namespace Keyquill {

namespace {

// Characters whose advance does not depend on their neighbours: printable Latin up to Latin
// Extended-B, without the soft hyphen (shaped to nothing) and the C1 controls.
constexpr char16_t TableEnd = 0x250;

bool InTable(char16_t C)
{
  return C >= 32 && C < TableEnd && !(C >= 127 && C < 160) && C != 0xAD;
}

// Advances in 1/64 pixel; -1 where the font lacks the glyph (another font would stand in). The
// glyphs and the raw font let such runs be drawn without shaping them again.
struct TAdvances
{
  std::array<int32_t, TableEnd> Advance;
  std::array<quint32, TableEnd> Glyph;
  QRawFont Raw;
  int32_t operator[](char16_t C) const { return Advance[C]; }
};

class TAdvanceTables
{
public:
  const TAdvances& Of(const TFontHandle& AFont)
  {
    const uint64_t generation = TDeviceContextManager::Instance().Generation();
    if (generation != FGeneration) {
      FTables.clear();
      FLastFont = nullptr;
      FGeneration = generation;
    }
    if (&AFont == FLastFont) return *FLast;
    std::unique_ptr<TAdvances>& table = FTables[&AFont];
    if (!table) table = Make(AFont);
    FLastFont = &AFont;
    FLast = table.get();
    return *table;
  }

private:
  static std::unique_ptr<TAdvances> Make(const TFontHandle& AFont)
  {
    auto table = std::make_unique<TAdvances>();
    table->Advance.fill(-1);
    table->Glyph.fill(0);
    QString chars;
    for (char16_t c = 0; c < TableEnd; ++c)
      if (InTable(c)) chars += QChar(c);
    const QRawFont raw = QRawFont::fromFont(AFont.Font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(chars);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    if (glyphs.size() != chars.size() || advances.size() != chars.size()) return table;
    for (qsizetype i = 0; i < chars.size(); ++i)
      if (glyphs[i] != 0) {
        table->Advance[chars[i].unicode()] = qRound(advances[i].x() * 64);
        table->Glyph[chars[i].unicode()] = glyphs[i];
      }
    table->Raw = raw;
    return table;
  }

  uint64_t FGeneration = 0;
  std::unordered_map<const TFontHandle*, std::unique_ptr<TAdvances>> FTables;
  const TFontHandle* FLastFont = nullptr;
  const TAdvances* FLast = nullptr;
};

TAdvanceTables& Tables()
{
  static TAdvanceTables Instance;
  return Instance;
}

} // namespace

namespace {

// The sum of the advances of a plain run in 1/64 pixel, or -1 when the run must be shaped.
int64_t PlainAdvance(const TAdvances& AAdvances, QStringView AChars)
{
  int64_t sum = 0;
  for (QChar c : AChars) {
    const char16_t u = c.unicode();
    const int32_t a = u < TableEnd ? AAdvances[u] : -1;
    if (a < 0 || !InTable(u)) return -1;
    sum += a;
  }
  return sum;
}

// Rounded as the shaper rounds its fixed-point sum.
int Pixels(int64_t AAdvance)
{
  return int((AAdvance + 32) >> 6);
}

} // namespace

bool DrawPlainText(QPainter& APainter, const TFontHandle& AFont, QStringView AChars, int AX, int ABaselineY,
                   int& AWidth)
{
  return DrawPlainText(APainter, AFont, AChars, AX, ABaselineY, AWidth, INT_MIN, INT_MAX);
}

bool DrawPlainText(QPainter& APainter, const TFontHandle& AFont, QStringView AChars, int AX, int ABaselineY,
                   int& AWidth, int AFromX, int AToX)
{
  const QFont& font = AFont.Font;
  if (AChars.isEmpty() || font.underline() || font.strikeOut() || font.overline()) return false;
  // Scaled (a pass at twice the pixels) or turned, the shaper picks a font for the device.
  if (APainter.deviceTransform().type() > QTransform::TxTranslate) return false;
  const TAdvances& advances = Tables().Of(AFont);
  if (!advances.Raw.isValid() || PlainAdvance(advances, AChars) < 0) return false;
  // Glyphs at the positions the shaper gives them: the advances summed in 1/64 pixel.
  const qsizetype n = AChars.size();
  // Kept between runs: the glyph run lets go of them when it is drawn, so they are reused in place.
  thread_local QList<quint32> glyphs;
  thread_local QList<QPointF> positions;
  glyphs.resize(n);
  positions.resize(n);
  // The bounds in 1/64 pixel from the run's origin.
  const int64_t from = AFromX == INT_MIN ? INT64_MIN : (int64_t(AFromX) - AX) * 64;
  const int64_t to = AToX == INT_MAX ? INT64_MAX : (int64_t(AToX) - AX) * 64;
  int64_t x = 0;
  qsizetype kept = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = AChars[i].unicode();
    const int64_t next = x + advances[u];
    if (next >= from && x <= to) {
      glyphs[kept] = advances.Glyph[u];
      positions[kept] = QPointF(x / 64.0, 0);
      ++kept;
    }
    x = next;
  }
  AWidth = Pixels(x);
  if (kept == 0) return true;
  glyphs.resize(kept);
  positions.resize(kept);
  QGlyphRun run;
  run.setRawFont(advances.Raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  APainter.drawGlyphRun(QPointF(AX, ABaselineY), run);
  return true;
}

int MeasureText(const TTextAttributes* AAttributes, QStringView AChars)
{
  if (AChars.isEmpty()) return 0;
  if (auto* rich = dynamic_cast<const TRichTextAttributes*>(AAttributes)) {
    const int64_t sum = PlainAdvance(Tables().Of(rich->EnsureFont()), AChars);
    if (sum >= 0) return Pixels(sum);
  }
  return AAttributes->TextWidth(AChars);
}

} // namespace Keyquill
