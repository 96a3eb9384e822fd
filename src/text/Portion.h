#pragma once
// The runs a paragraph is made of: characters, tab stops, or one embedded visual element, each with
// one reference to shared text attributes (null: the text's default).
#include "Attributes.h"
#include "TextPosition.h"

#include <QPoint>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace Keyquill {

class TCustomSheetCanvas;
class TParagraph;
class TTextor;
class TVisualElement;

// The row a portion paints into: the pen of Paint is relative to RowLeft, the rest is in the text's
// coordinates. Flags are the text painting flags (TTextor::lf...).
struct TRowPaint
{
  TCustomSheetCanvas* Canvas = nullptr;
  int Flags = 0;
  int RowLeft = 0;
  int RowTop = 0;
  int RowBottom = 0;
  int BaselineY = 0;
  // Painting within the row stops right of this.
  int ClipRight = 0;
  // Where the text's origin lies in the coordinates of the element that owns it.
  QPoint ContentOffset;
};

// What Insert puts into a portion: characters for text, a count of stops, or the element.
struct TPortionContent
{
  QStringView Chars;
  int Count = 0;
  TVisualElement* Element = nullptr;
  // A string whose storage Chars lies in: a new text portion shares that storage instead of a copy.
  const QString* Whole = nullptr;

  static TPortionContent OfChars(QStringView AChars) { return {AChars, int(AChars.size()), nullptr}; }
  static TPortionContent OfString(const QString& AChars)
  {
    return {AChars, int(AChars.size()), nullptr, &AChars};
  }
  static TPortionContent OfPart(QStringView AChars, const QString* AWhole)
  {
    return {AChars, int(AChars.size()), nullptr, AWhole};
  }
  static TPortionContent OfTabStops(int ACount) { return {{}, ACount, nullptr}; }
  static TPortionContent OfElement(TVisualElement* AElement) { return {{}, 1, AElement}; }
};

class TPortion : public TObject
{
  KQ_OBJECT(TPortion, TObject)
public:
  TPortion() = default;
  TPortion(const TPortion&) = delete;
  TPortion& operator=(const TPortion&) = delete;
  // Leaves its paragraph first.
  ~TPortion() override;

  // Makes a portion of AClass (a TPortion descendant) through its virtual constructor.
  static TPortion* Create(const TClass* AClass, TParagraph* AParagraph, TPortion* ABefore,
                          TTextAttributes* AAttributes);

  TParagraph* Paragraph() const { return FParagraph; }
  int Length() const { return FLength; }
  TTextAttributes* Attributes() const { return FAttributes.Get(); }
  TPortion* Next() const { return FNext; }
  TPortion* Prev() const { return FPrev; }
  TTextor* Textor() const;
  // Attributes, else the text's default, else the program's default.
  TTextAttributes* EffectiveAttributes() const;
  // Exchanges the reference; the paragraph is invalidated when it changed.
  void SetAttributes(TTextAttributes* AAttributes);

  // Advances AX by the width of units AIndex .. AIndex+ACount-1 and answers the advance.
  virtual int Measure(int& AX, int AIndex, int ACount) const = 0;
  virtual bool SameAttributes(const TTextAttributes* AAttributes) const;
  virtual void Delete(int AIndex, int ACount);
  virtual void SplitTo(TPortion* ATail, int AIndex);
  virtual void Absorb(TPortion* AOther);
  // The unit as a code: a UTF-16 code unit, 9 for a tab stop, -1 for an element.
  virtual int CharAt(int AIndex) const;
  // The unit at ATargetX within AIndex .. AIndex+ACount-1 with the run starting at AX; -1 with AX
  // advanced past the run when ATargetX lies beyond it. The points are given while the mouse drags.
  virtual int HitTest(int& AX, int ATargetX, const QPoint* ADownPoint, const QPoint* ACurrentPoint,
                      bool ARoundToNearest, int ACount, int AIndex) const;
  virtual int Insert(int AIndex, const TPortionContent& AContent);
  virtual void Offset(int ADX, int ADY);
  // Draws units AIndex .. AIndex+ACount-1 at pen AX (advanced past them) in the row.
  virtual void Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const;
  // Writes the plain text of the units to ADest (when given) and answers its length.
  virtual int CopyChars(int AIndex, int ACount, QChar* ADest) const;
  // Gives an embedded element its place: pen AX in the text, the row's baseline at ABaselineY.
  virtual void Place(int AX, int ABaselineY, const QPoint& AOffset);
  // The virtual constructor's body: takes the reference and links the portion in front of ABefore.
  virtual void Construct(TParagraph* AParagraph, TPortion* ABefore, TTextAttributes* AAttributes);
  virtual void GetAscentDescent(int& AAscent, int& ADescent) const;

protected:
  // Raises ETextError unless AIndex .. AIndex+ACount lies within 0 .. Length (AAllowEnd) or within
  // the units.
  void CheckUnits(int AIndex, int ACount) const;
  void CheckTail(const TPortion* ATail, int AIndex) const;
  int FLength = 0;

private:
  friend class TParagraph;
  friend struct TPortionLinks;
  TParagraph* FParagraph = nullptr;
  TTextAttributesRef FAttributes;
  TPortion* FNext = nullptr;
  TPortion* FPrev = nullptr;
};

struct TPortionLinks
{
  static TPortion* GetNext(TPortion* A) { return A->FNext; }
  static TPortion* GetPrev(TPortion* A) { return A->FPrev; }
  static void SetNext(TPortion* A, TPortion* V) { A->FNext = V; }
  static void SetPrev(TPortion* A, TPortion* V) { A->FPrev = V; }
};

class TTextPortion : public TPortion
{
  KQ_OBJECT(TTextPortion, TPortion)
public:
  QStringView Chars() const { return FChars; }
  // The characters as a string sharing the portion's storage.
  const QString& CharsString() const { return FChars; }

  int Measure(int& AX, int AIndex, int ACount) const override;
  void Delete(int AIndex, int ACount) override;
  void SplitTo(TPortion* ATail, int AIndex) override;
  void Absorb(TPortion* AOther) override;
  int CharAt(int AIndex) const override;
  int HitTest(int& AX, int ATargetX, const QPoint* ADownPoint, const QPoint* ACurrentPoint,
              bool ARoundToNearest, int ACount, int AIndex) const override;
  int Insert(int AIndex, const TPortionContent& AContent) override;
  void Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const override;
  int CopyChars(int AIndex, int ACount, QChar* ADest) const override;

  // Within units AFrom .. AFrom+ACount-1, the grapheme cluster under ATarget pixels from AFrom: its
  // start i (relative to AFrom) with ALeftWidth = width of the first i units <= ATarget < width up
  // to the cluster's end = ARightWidth; ACount (ALeftWidth the whole width) when all of it fits.
  // The search starts at AGuess units and measures no further than it must, so the cost follows
  // the answer, not the length of the run. AMeasured, when given, adds the units measured.
  int UnitAtWidth(int AFrom, int ACount, int ATarget, int AGuess, int& ALeftWidth, int& ARightWidth,
                  int64_t* AMeasured = nullptr) const;

private:
  void Shrink();
  QString FChars;
};

class TTabStopsPortion : public TPortion
{
  KQ_OBJECT(TTabStopsPortion, TPortion)
public:
  int Measure(int& AX, int AIndex, int ACount) const override;
  void Delete(int AIndex, int ACount) override;
  void SplitTo(TPortion* ATail, int AIndex) override;
  void Absorb(TPortion* AOther) override;
  int CharAt(int AIndex) const override;
  int HitTest(int& AX, int ATargetX, const QPoint* ADownPoint, const QPoint* ACurrentPoint,
              bool ARoundToNearest, int ACount, int AIndex) const override;
  int Insert(int AIndex, const TPortionContent& AContent) override;
  void Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const override;
  int CopyChars(int AIndex, int ACount, QChar* ADest) const override;
};

class TElementPortion : public TPortion
{
  KQ_OBJECT(TElementPortion, TPortion)
public:
  // Clears the element's back reference, detaches it from its parent element and frees it.
  ~TElementPortion() override;

  TVisualElement* Element() const { return FElement; }
  // Lets the element go without freeing it (it is being freed by its own owner); answers it.
  TVisualElement* ReleaseElement();
  // The width the element takes in a row, margins included.
  int OuterWidth() const;

  int Measure(int& AX, int AIndex, int ACount) const override;
  bool SameAttributes(const TTextAttributes* AAttributes) const override;
  int CharAt(int AIndex) const override;
  int HitTest(int& AX, int ATargetX, const QPoint* ADownPoint, const QPoint* ACurrentPoint,
              bool ARoundToNearest, int ACount, int AIndex) const override;
  int Insert(int AIndex, const TPortionContent& AContent) override;
  void Offset(int ADX, int ADY) override;
  void Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const override;
  void Place(int AX, int ABaselineY, const QPoint& AOffset) override;
  void Construct(TParagraph* AParagraph, TPortion* ABefore, TTextAttributes* AAttributes) override;
  void GetAscentDescent(int& AAscent, int& ADescent) const override;

private:
  TVisualElement* FElement = nullptr;
};

// The drag threshold of the platform, in pixels.
int DragThreshold();

} // namespace Keyquill
