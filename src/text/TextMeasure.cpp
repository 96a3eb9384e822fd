#include "TextMeasure.h"

#include "RichAttributes.h"
#include "render/DeviceContextManager.h"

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

// Advances in 1/64 pixel; -1 where the font lacks the glyph (another font would stand in).
using TAdvances = std::array<int32_t, TableEnd>;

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
    table->fill(-1);
    QString chars;
    for (char16_t c = 0; c < TableEnd; ++c)
      if (InTable(c)) chars += QChar(c);
    const QRawFont raw = QRawFont::fromFont(AFont.Font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(chars);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    if (glyphs.size() != chars.size() || advances.size() != chars.size()) return table;
    for (qsizetype i = 0; i < chars.size(); ++i)
      if (glyphs[i] != 0) (*table)[chars[i].unicode()] = qRound(advances[i].x() * 64);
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

int MeasureText(const TTextAttributes* AAttributes, QStringView AChars)
{
  if (AChars.isEmpty()) return 0;
  if (auto* rich = dynamic_cast<const TRichTextAttributes*>(AAttributes)) {
    const TAdvances& advances = Tables().Of(rich->EnsureFont());
    int64_t sum = 0;
    bool plain = true;
    for (QChar c : AChars) {
      const char16_t u = c.unicode();
      const int32_t a = u < TableEnd ? advances[u] : -1;
      if (a < 0 || !InTable(u)) {
        plain = false;
        break;
      }
      sum += a;
    }
    // Rounded as the shaper rounds its fixed-point sum.
    if (plain) return int((sum + 32) >> 6);
  }
  return AAttributes->TextWidth(AChars);
}

} // namespace Keyquill
