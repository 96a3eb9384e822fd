#pragma once
// One paragraph: a chain of portions with the attributes of the paragraph and of its end.
#include "Portion.h"
#include "TextError.h"

namespace Keyquill {

class TRow;
class TTextor;

class TParagraph : public TObject
{
  KQ_OBJECT(TParagraph, TObject)
public:
  TParagraph() = default;
  TParagraph(const TParagraph&) = delete;
  TParagraph& operator=(const TParagraph&) = delete;
  // Leaves the text, frees the portions, releases both references.
  ~TParagraph() override;

  TTextor* Textor() const { return FTextor; }
  TParagraphAttributes* ParagraphAttributes() const { return FParagraphAttributes.Get(); }
  TTextAttributes* TextAttributes() const { return FTextAttributes.Get(); }
  TParagraph* Next() const { return FNext; }
  TParagraph* Prev() const { return FPrev; }
  TPortion* FirstPortion() const { return FFirstPortion; }
  TPortion* LastPortion() const { return FLastPortion; }
  // The laid-out rows; null until the first layout. Only rows of a paragraph whose RowsValid holds
  // may be asked for positions: the others may point at portions that are gone.
  TRow* FirstRow() const { return FFirstRow; }
  TRow* LastRow() const { return FLastRow; }

  // The rows match the content and width; their vertical position is up to date.
  bool RowsValid = false;
  bool TopValid = false;

  // APortion must be detached; ABefore (null: the end) must be one of this paragraph's portions.
  void InsertPortion(TPortion* APortion, TPortion* ABefore);
  // Detaches APortion, which then belongs to the caller.
  void RemovePortion(TPortion* APortion);
  void SetParagraphAttributes(TParagraphAttributes* AAttributes);
  void SetTextAttributes(TTextAttributes* AAttributes);
  // The reference, else the text's default, else the program's default.
  TParagraphAttributes* EffectiveParagraphAttributes() const;
  TTextAttributes* EffectiveTextAttributes() const;

  TTextPosition StartPosition() const { return {const_cast<TParagraph*>(this), FFirstPortion, 0}; }
  TTextPosition EndPosition() const { return {const_cast<TParagraph*>(this), nullptr, 0}; }
  bool IsEmpty() const { return !FFirstPortion; }
  // The number of units of all portions.
  int UnitCount() const;

  void Invalidate();
  void InvalidateLayout();
  void InvalidateTop();

  // Lays the paragraph out into rows AWidth wide (0 or less: no wrapping), below the previous
  // paragraph, and places its embedded elements.
  void Wrap(int AWidth);
  void FreeRows();
  // The bottom of the nearest laid-out paragraph in front of this one, or 0.
  int PrevBottom() const;
  // The largest right edge of a row, right indent included.
  int ContentRight() const { return FContentRight; }

  // Visits the units from (AStartPortion, AStartOffset) to (AEndPortion, AEndOffset), a portion at a
  // time: ACallback(Paragraph, Pos, Stop, Count). A visit with a null Pos.Portion is the paragraph
  // end, made only with AIncludeEnd. The next portion is read before each visit, so the callback may
  // free the visited one. False when the callback stopped the walk.
  template <class F>
  bool Walk(TPortion* AStartPortion, int AStartOffset, TPortion* AEndPortion, int AEndOffset,
            bool AIncludeEnd, F&& ACallback);

  int CharIndexOf(const TPortion* APortion, int AOffset) const;
  // False for a negative index, or when the portions run out before ACharIndex units.
  bool PositionOfCharIndex(int ACharIndex, TTextPosition& APos) const;

private:
  friend class TTextor;
  friend struct TParagraphLinks;
  TTextor* FTextor = nullptr;
  TParagraphAttributesRef FParagraphAttributes;
  TTextAttributesRef FTextAttributes;
  TParagraph* FNext = nullptr;
  TParagraph* FPrev = nullptr;
  TPortion* FFirstPortion = nullptr;
  TPortion* FLastPortion = nullptr;
  // Place in the text, valid while the text's paragraph index is.
  int FIndex = -1;
  TRow* FFirstRow = nullptr;
  TRow* FLastRow = nullptr;
  int FContentRight = 0;
  bool FHasElements = false;

  void AddRow(TRow* ARow);
  // Moves the rows and embedded elements down by ADY.
  void Shift(int ADY);
  // Moves the rows to stand right below the previous paragraph.
  void FixTop();
  void PlaceElements();
};

struct TParagraphLinks
{
  static TParagraph* GetNext(TParagraph* A) { return A->FNext; }
  static TParagraph* GetPrev(TParagraph* A) { return A->FPrev; }
  static void SetNext(TParagraph* A, TParagraph* V) { A->FNext = V; }
  static void SetPrev(TParagraph* A, TParagraph* V) { A->FPrev = V; }
};

template <class F>
bool TParagraph::Walk(TPortion* AStartPortion, int AStartOffset, TPortion* AEndPortion, int AEndOffset,
                      bool AIncludeEnd, F&& ACallback)
{
  bool stop = false;
  auto visit = [&](TPortion* APortion, int AOffset, int ACount) {
    if (ACount <= 0 && !(APortion == nullptr && AIncludeEnd)) return true;
    TTextPosition pos{this, APortion, AOffset};
    ACallback(this, pos, stop, ACount);
    return !stop;
  };
  if (!AStartPortion) return visit(nullptr, 0, 0);
  if (AStartPortion == AEndPortion) return visit(AStartPortion, AStartOffset, AEndOffset - AStartOffset);
  TPortion* next = AStartPortion->Next();
  if (!visit(AStartPortion, AStartOffset, AStartPortion->Length() - AStartOffset)) return false;
  for (TPortion* p = next; p != AEndPortion; p = next) {
    if (!p) throw ETextError(QStringLiteral("The end of the walk is not in the paragraph"));
    next = p->Next();
    if (!visit(p, 0, p->Length())) return false;
  }
  return visit(AEndPortion, 0, AEndPortion ? AEndOffset : 0);
}

} // namespace Keyquill
