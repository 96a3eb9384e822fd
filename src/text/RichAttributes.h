#pragma once
// The concrete attributes the program uses: a font with colours for text, background, margins and
// bullet for paragraphs. Text is measured with fonts of the shared measuring context.
#include "Attributes.h"

#include <QColor>

namespace Keyquill {

struct TFontHandle;

class TRichTextAttributes : public TTextAttributes
{
  KQ_OBJECT(TRichTextAttributes, TTextAttributes)
public:
  static constexpr uint8_t fsBold = 1;
  static constexpr uint8_t fsItalic = 2;
  static constexpr uint8_t fsUnderline = 4;
  static constexpr uint8_t fsStrikeOut = 8;
  static constexpr uint8_t fpDefault = 0;
  static constexpr uint8_t fpVariable = 1;
  static constexpr uint8_t fpFixed = 2;
  static constexpr uint8_t DefaultCharset = 1;

  // An invalid colour is the no-colour value.
  const QColor& BackColor() const { return FBackColor; }
  const QString& FontName() const { return FFontName; }
  uint8_t Charset() const { return FCharset; }
  const QColor& Color() const { return FColor; }
  uint8_t Pitch() const { return FPitch; }
  int Size() const { return FSize; }
  uint8_t Style() const { return FStyle; }
  int CachedAscent() const { return FCachedAscent; }
  int CachedDescent() const { return FCachedDescent; }
  int CachedTabWidth() const { return FCachedTabWidth; }
  // The font made for this instance, or null while none is made (or after a font change).
  const TFontHandle* Font() const;

  void SetBackColor(const QColor& AValue) { Change(FBackColor, AValue); }
  void SetColor(const QColor& AValue) { Change(FColor, AValue); }
  // These four change the font: the handle and the cached metrics are dropped.
  void SetFontName(const QString& AValue);
  void SetSize(int AValue);
  void SetStyle(uint8_t AValue);
  void SetPitch(uint8_t AValue);
  void SetCharset(uint8_t AValue);

  void Init() override;
  // Copies the value fields and the cached metrics, not the font.
  void Assign(const TAttributes& ASource) override;
  bool Equals(const TAttributes& AOther) const override;
  size_t HashValue() const override;

  int Ascent() const override;
  int Descent() const override;
  void PaintBackground(QPainter& APainter, const QRect& ARect) const override;
  void DrawText(QPainter& APainter, int& AWidth, QStringView AChars, int ABaselineY, int AX, int ARowTop,
                int ARowBottom) const override;
  int TabWidth() const override;
  // Control characters and unpaired surrogates are measured as U+FFFD.
  int TextWidth(QStringView AChars) const override;

  // The font of this instance, made on first use.
  const TFontHandle& EnsureFont() const;

private:
  template <class V> void ChangeFont(V& AField, const V& AValue);
  void Measure() const;

  QColor FBackColor;
  QString FFontName = QStringLiteral("Tahoma");
  uint8_t FCharset = DefaultCharset;
  QColor FColor = Qt::black;
  uint8_t FPitch = fpDefault;
  int FSize = 8;
  uint8_t FStyle = 0;
  mutable int FCachedAscent = -1;
  mutable int FCachedDescent = -1;
  mutable int FCachedTabWidth = 0;
  mutable const TFontHandle* FFont = nullptr;
  mutable uint64_t FFontGeneration = 0;
};

class TRichParagraphAttributes : public TParagraphAttributes
{
  KQ_OBJECT(TRichParagraphAttributes, TParagraphAttributes)
public:
  const QColor& BackColor() const { return FBackColor; }
  int FirstRowIndent() const { return FFirstRowIndent; }
  int LeftMargin() const { return FLeftMargin; }
  bool Bullet() const { return FBullet; }
  int RightMargin() const { return FRightMargin; }
  void SetBackColor(const QColor& AValue) { Change(FBackColor, AValue); }
  void SetFirstRowIndent(int AValue) { Change(FFirstRowIndent, AValue); }
  void SetLeftMargin(int AValue) { Change(FLeftMargin, AValue); }
  void SetBullet(bool AValue) { Change(FBullet, AValue); }
  void SetRightMargin(int AValue) { Change(FRightMargin, AValue); }

  void Assign(const TAttributes& ASource) override;
  bool Equals(const TAttributes& AOther) const override;
  size_t HashValue() const override;

  bool PaintsBackground() const override { return FBackColor.isValid() || FBullet; }
  void Paint(QPainter& APainter, int AFirstRowHeight, int AFirstRowLeft,
             const TTextAttributes* ATextAttributes, const QRect& ARect) const override;
  int FirstIndent(const TTextAttributes* ATextAttributes) const override;
  int LeftIndent(const TTextAttributes* ATextAttributes) const override;
  int RightIndent(const TTextAttributes* ATextAttributes) const override;

private:
  QColor FBackColor;
  int FFirstRowIndent = 0;
  int FLeftMargin = 0;
  bool FBullet = false;
  int FRightMargin = 0;
};

// The program-wide defaults: shared and held with one reference until the program ends.
TRichTextAttributes* DefaultRichTextAttributes();
TRichParagraphAttributes* DefaultRichParagraphAttributes();

// AChars with every character below 32 and every unpaired surrogate replaced by U+FFFD; the same
// text, without a copy, when there is nothing to replace.
QString DisplayChars(QStringView AChars);

} // namespace Keyquill
