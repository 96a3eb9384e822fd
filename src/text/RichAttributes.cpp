/*
 * Holds the look of text and paragraphs and does the measuring and painting that follow from it.
 * Text attributes fetch their font from the device context manager on first use and keep the
 * handle with the metrics derived from it; changing a font property drops them, and the next query
 * rebuilds them. Drawing first tries the glyph table and falls back to the painter's own text
 * output. Paragraph attributes supply indents and paint background and bullet, measuring the
 * bullet through the text attributes they are given.
 */
#include "RichAttributes.h"

#include "TextMeasure.h"

#include "render/DeviceContextManager.h"

#include <QGuiApplication>
#include <QHashFunctions>
#include <QPainter>
#include <QPalette>

namespace Keyquill {

KQ_DEFINE_CLASS(TRichTextAttributes, TTextAttributes)
KQ_DEFINE_CLASS(TRichParagraphAttributes, TParagraphAttributes)

static size_t HashColor(const QColor& AColor)
{
  // Colours reduced to the same 32-bit value share a hash, which is harmless because Equals still
  // tells them apart.
  return AColor.isValid() ? qHash(AColor.rgba64().toArgb32()) : 0;
}

// Replaces control characters and unpaired surrogates by U+FFFD, one unit for one unit, so
// positions in the result match those in AChars: "a", tab, "b" stays three units long.
QString DisplayChars(QStringView AChars)
{
  const qsizetype n = AChars.size();
  const QChar* p = AChars.data();
  auto bad = [&](qsizetype i) {
    const char16_t c = p[i].unicode();
    if (c < 32) return true;
    if (QChar::isHighSurrogate(c)) return i + 1 >= n || !QChar::isLowSurrogate(p[i + 1].unicode());
    if (QChar::isLowSurrogate(c)) return i == 0 || !QChar::isHighSurrogate(p[i - 1].unicode());
    return false;
  };
  qsizetype first = 0;
  while (first < n && !bad(first))
    ++first;
  // The usual case copies nothing: the result only refers to the caller's characters and must not
  // outlive them.
  if (first == n) return QString::fromRawData(p, n);
  QString s(p, n);
  // The test reads the original characters, not the copy, so a replacement does not affect how its
  // neighbours are judged.
  for (qsizetype i = first; i < n; ++i)
    if (bad(i)) s[i] = QChar(0xFFFD);
  return s;
}

// --- TRichTextAttributes

void TRichTextAttributes::Init()
{
  inherited::Init();
  // There is no palette to ask without an application object; the colour then keeps the value it
  // had.
  if (qGuiApp) FColor = QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
}

template <class V> void TRichTextAttributes::ChangeFont(V& AField, const V& AValue)
{
  // An unchanged value keeps the font and the metrics, which are costly to rebuild. The values set
  // below are the marks for "not measured" that Ascent, Descent and TabWidth test for.
  if (!Change(AField, AValue)) return;
  FFont = nullptr;
  FCachedAscent = -1;
  FCachedDescent = -1;
  FCachedTabWidth = 0;
}

void TRichTextAttributes::SetFontName(const QString& AValue)
{
  ChangeFont(FFontName, AValue);
}

void TRichTextAttributes::SetSize(int AValue)
{
  ChangeFont(FSize, AValue);
}

void TRichTextAttributes::SetStyle(uint8_t AValue)
{
  // Masked before the comparison, so only the low four bits count: 19 is stored as 3, and setting
  // it over a 3 changes nothing.
  ChangeFont(FStyle, uint8_t(AValue & 15));
}

void TRichTextAttributes::SetPitch(uint8_t AValue)
{
  ChangeFont(FPitch, AValue);
}

void TRichTextAttributes::SetCharset(uint8_t AValue)
{
  ChangeFont(FCharset, AValue);
}

void TRichTextAttributes::Assign(const TAttributes& ASource)
{
  inherited::Assign(ASource);
  if (auto s = dynamic_cast<const TRichTextAttributes*>(&ASource)) {
    FBackColor = s->FBackColor;
    FFontName = s->FFontName;
    FCharset = s->FCharset;
    FColor = s->FColor;
    FPitch = s->FPitch;
    FSize = s->FSize;
    FStyle = s->FStyle;
    // The metrics stay valid because every font property they depend on is copied with them; only
    // the handle is fetched anew.
    FCachedAscent = s->FCachedAscent;
    FCachedDescent = s->FCachedDescent;
    FCachedTabWidth = s->FCachedTabWidth;
    FFont = nullptr;
  }
}

bool TRichTextAttributes::Equals(const TAttributes& AOther) const
{
  if (!inherited::Equals(AOther)) return false;
  // The cast is unchecked, so the inherited comparison must have turned away other classes by now.
  // Cached values take no part in the comparison.
  auto& o = static_cast<const TRichTextAttributes&>(AOther);
  return FBackColor == o.FBackColor && FFontName == o.FFontName && FCharset == o.FCharset &&
         FColor == o.FColor && FPitch == o.FPitch && FSize == o.FSize && FStyle == o.FStyle;
}

size_t TRichTextAttributes::HashValue() const
{
  // Has to use no field that Equals ignores, or equal attributes could hash differently.
  return qHashMulti(inherited::HashValue(), HashColor(FBackColor), FFontName, FCharset, HashColor(FColor),
                    FPitch, FSize, FStyle);
}

const TFontHandle* TRichTextAttributes::Font() const
{
  // Answers null for a handle that was never made or comes from an earlier generation, and unlike
  // EnsureFont does not create one.
  return FFont && FFontGeneration == TDeviceContextManager::Instance().Generation() ? FFont : nullptr;
}

const TFontHandle& TRichTextAttributes::EnsureFont() const
{
  TDeviceContextManager& m = TDeviceContextManager::Instance();
  // A handle of an older generation is replaced without being read.
  if (!FFont || FFontGeneration != m.Generation()) {
    FFont = m.CreateFont(FFontName, FSize, FPitch, FCharset, FStyle);
    FFontGeneration = m.Generation();
  }
  return *FFont;
}

// Fills all three values at once, so whichever is asked for first pays for the others. An average
// width of 7 gives a tab width of 56.
void TRichTextAttributes::Measure() const
{
  const QFontMetrics& fm = EnsureFont().Metrics;
  FCachedAscent = fm.ascent();
  FCachedDescent = fm.descent();
  // A zero tab width would make every tab stop collapse onto the pen.
  FCachedTabWidth = qMax(1, fm.averageCharWidth() * 8);
}

int TRichTextAttributes::Ascent() const
{
  if (FCachedAscent == -1) Measure();
  return FCachedAscent;
}

int TRichTextAttributes::Descent() const
{
  if (FCachedDescent == -1) Measure();
  return FCachedDescent;
}

int TRichTextAttributes::TabWidth() const
{
  if (FCachedTabWidth == 0) Measure();
  return FCachedTabWidth;
}

int TRichTextAttributes::TextWidth(QStringView AChars) const
{
  if (AChars.isEmpty()) return 0;
  // Measures the same replaced characters that DrawText's fallback draws, so widths agree with
  // what appears.
  return EnsureFont().Metrics.horizontalAdvance(DisplayChars(AChars));
}

void TRichTextAttributes::PaintBackground(QPainter& APainter, const QRect& ARect) const
{
  if (FBackColor.isValid() && !ARect.isEmpty()) APainter.fillRect(ARect, FBackColor);
}

void TRichTextAttributes::DrawText(QPainter& APainter, int& AWidth, QStringView AChars, int ABaselineY,
                                   int AX, int ARowTop, int ARowBottom) const
{
  const TFontHandle& font = EnsureFont();
  // Plain runs are drawn from the font's glyph table: shaping them again is most of the cost of
  // painting a row. Only the pen changes, so only the pen is put back.
  if (APainter.backgroundMode() == Qt::TransparentMode && !FBackColor.isValid()) {
    // Glyphs take the pen's colour; a pen of that colour already (the common case) stays as it is.
    const QPen& current = APainter.pen();
    const QColor color = FColor.isValid() ? FColor : QColor(Qt::black);
    const bool samePen = current.style() == Qt::SolidLine && current.brush().style() == Qt::SolidPattern &&
                         current.color() == color;
    // DrawPlainText may decline a run; the code then goes on to the general path below.
    if (samePen) {
      if (DrawPlainText(APainter, font, AChars, AX, ABaselineY, AWidth)) return;
    } else {
      // A copy is needed, since the reference follows the painter's pen and would no longer hold
      // the old one after setPen.
      const QPen pen = current;
      APainter.setPen(FColor);
      const bool drawn = DrawPlainText(APainter, font, AChars, AX, ABaselineY, AWidth);
      APainter.setPen(pen);
      if (drawn) return;
    }
  }
  const QString chars = DisplayChars(AChars);
  APainter.save();
  // Undoes the painter's changes on every way out, including the early return for an empty run.
  struct TRestore
  {
    QPainter& P;
    ~TRestore() { P.restore(); }
  } restore{APainter};
  APainter.setFont(font.Font);
  // Asked of the painter after its font is set, so the width fits the device being drawn on. The
  // caller receives it through AWidth.
  AWidth = chars.isEmpty() ? 0 : APainter.fontMetrics().horizontalAdvance(chars);
  PaintBackground(APainter, QRect(AX, ARowTop, AWidth, ARowBottom - ARowTop));
  if (chars.isEmpty()) return;
  // The background was just filled over the full row height, so the text itself must not paint a
  // box.
  APainter.setBackgroundMode(Qt::TransparentMode);
  APainter.setPen(FColor);
  APainter.drawText(QPoint(AX, ABaselineY), chars);
}

// --- TRichParagraphAttributes

void TRichParagraphAttributes::Assign(const TAttributes& ASource)
{
  inherited::Assign(ASource);
  if (auto s = dynamic_cast<const TRichParagraphAttributes*>(&ASource)) {
    FBackColor = s->FBackColor;
    FFirstRowIndent = s->FFirstRowIndent;
    FLeftMargin = s->FLeftMargin;
    FBullet = s->FBullet;
    FRightMargin = s->FRightMargin;
  }
}

bool TRichParagraphAttributes::Equals(const TAttributes& AOther) const
{
  if (!inherited::Equals(AOther)) return false;
  auto& o = static_cast<const TRichParagraphAttributes&>(AOther);
  return FBackColor == o.FBackColor && FFirstRowIndent == o.FFirstRowIndent && FLeftMargin == o.FLeftMargin &&
         FBullet == o.FBullet && FRightMargin == o.FRightMargin;
}

size_t TRichParagraphAttributes::HashValue() const
{
  return qHashMulti(inherited::HashValue(), HashColor(FBackColor), FFirstRowIndent, FLeftMargin, FBullet,
                    FRightMargin);
}

void TRichParagraphAttributes::Paint(QPainter& APainter, int AFirstRowHeight, int AFirstRowLeft,
                                     const TTextAttributes* ATextAttributes, const QRect& ARect) const
{
  if (FBackColor.isValid()) {
    // The corners are inclusive: a rectangle from 0 to 99 with margins 10 and 20 is filled from 10
    // to 79. Margins that leave no room give an empty rectangle, and nothing is painted.
    QRect r(QPoint(ARect.left() + FLeftMargin, ARect.top()),
            QPoint(ARect.right() - FRightMargin, ARect.bottom()));
    if (!r.isEmpty()) APainter.fillRect(r, FBackColor);
  }
  if (FBullet && ATextAttributes) {
    int width = 0;
    // Half a tab width before the text: with the row starting at 66 and a tab width of 56, the
    // bullet is drawn at 38.
    const int x = AFirstRowLeft - ATextAttributes->TabWidth() / 2;
    // The baseline lies one descent above the row's bottom, so a top of 100, a height of 20 and a
    // descent of 4 give 116.
    const int baseline = ARect.top() + AFirstRowHeight - ATextAttributes->Descent();
    ATextAttributes->DrawText(APainter, width, u"\u2022", baseline, x, ARect.top(),
                              ARect.top() + AFirstRowHeight);
  }
}

int TRichParagraphAttributes::FirstIndent(const TTextAttributes*) const
{
  return FFirstRowIndent;
}

int TRichParagraphAttributes::LeftIndent(const TTextAttributes* ATextAttributes) const
{
  // A bullet reserves one tab width, the room Paint draws it in: a margin of 10 and a tab width of
  // 56 give 66. Without text attributes there is neither room nor bullet.
  return FLeftMargin + (FBullet && ATextAttributes ? ATextAttributes->TabWidth() : 0);
}

int TRichParagraphAttributes::RightIndent(const TTextAttributes*) const
{
  return FRightMargin;
}

// --- the defaults

TRichTextAttributes* DefaultRichTextAttributes()
{
  // Made on the first call; the static reference keeps the object alive, so callers may use the
  // plain pointer without holding a reference of their own.
  static TTextAttributesRef Default(TAttributes::CreateShared<TRichTextAttributes>());
  return static_cast<TRichTextAttributes*>(Default.Get());
}

TRichParagraphAttributes* DefaultRichParagraphAttributes()
{
  static TParagraphAttributesRef Default(TAttributes::CreateShared<TRichParagraphAttributes>());
  return static_cast<TRichParagraphAttributes*>(Default.Get());
}

} // namespace Keyquill
