#pragma once
// A text: a chain of paragraphs with the editing primitives on positions and ranges, and the
// bookkeeping that turns every primitive into one change notification and one layout.
#include "Paragraph.h"
#include "foundation/Bracket.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringView>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace Keyquill {

class TCustomSheetCanvas;
class TRow;

// What the layout did, counted for tests and benchmarks.
struct TLayoutStats
{
  // Paragraphs wrapped, and text units measured while wrapping.
  int64_t Wraps = 0;
  int64_t MeasuredUnits = 0;
  // Paragraphs the layout passes wrapped, moved or found in place.
  int64_t Visits = 0;
};

class TTextor : public TObject
{
  KQ_OBJECT(TTextor, TObject)
public:
  // With AStartLocked the layout stays suppressed until the owner unlocks it once.
  explicit TTextor(bool AStartLocked = false);
  TTextor(const TTextor&) = delete;
  TTextor& operator=(const TTextor&) = delete;
  // Frees every paragraph without notifying.
  ~TTextor() override;

  TParagraph* FirstParagraph() const { return FFirstParagraph; }
  TParagraph* LastParagraph() const { return FLastParagraph; }
  int UpdateCount() const { return FUpdateCount; }
  int LayoutLock() const { return FLayoutLock; }
  bool ChangePending() const { return FChangePending; }
  bool LayoutPending() const { return FLayoutPending; }
  bool InLayout() const { return FInLayout; }
  int ParagraphCount() const;

  // True when a row may wrap between the two units (-1 stands for an element).
  virtual bool IsBreakBetween(int APrevChar, int ANextChar) const;
  // The content changed (delivered once per outermost update).
  virtual void Changed() {}
  // Lays the paragraphs out into rows; the layout layer does the work.
  virtual void Layout(bool AContentChanged);
  virtual TParagraphAttributes* DefaultParagraphAttributes() const { return nullptr; }
  virtual TTextAttributes* DefaultTextAttributes() const { return nullptr; }
  // Room around every embedded element.
  virtual void GetMargins(QMargins& AMargins) const { AMargins = QMargins(); }
  virtual int LayoutWidth() const { return 0; }
  virtual const TClass* ParagraphAttributesClass() const;
  // Whether CR and LF in inserted text become paragraph breaks.
  virtual bool MultiLine() const { return false; }
  // Whether tabs in inserted text become tab stops.
  virtual bool TabStops() const { return false; }
  virtual const TClass* TextAttributesClass() const;
  // Whether a word-wise caret move passes between the two units.
  virtual bool SameWord(int APrevChar, int ANextChar) const;
  // Wraps the paragraph when its rows are invalid, else only moves it below the one in front.
  virtual void LayoutParagraph(TParagraph* AParagraph, int AWidth, const QMargins& AMargins,
                               const QPoint& AOffset);
  // Where the text's origin lies in the owning element (its padding); embedded elements are placed
  // in the element's coordinates.
  virtual QPoint ContentOffset() const { return {}; }

  // Text painting flags: selected, in the second selection colour, with non-printing marks.
  static constexpr int lfSelected = 1;
  static constexpr int lfSecondColor = 2;
  static constexpr int lfMarks = 4;

  // Marks every paragraph for wrapping again (the width changed).
  void InvalidateAllLayout();
  int ContentHeight() const;
  int ContentWidth() const;
  TRow* FirstRow() const;
  TRow* LastRow() const;
  int RowLeft(const TRow* ARow) const;
  QRect RowRect(const TRow* ARow) const;
  // x of APos relative to RowLeft; APos must lie in the row.
  int XOfPosition(const TRow* ARow, const TTextPosition& APos) const;
  // The row holding APos (its end included); with APreferNext a position at a wrap point gives the
  // following row. Null while the paragraph is not laid out.
  TRow* RowOfPosition(const TTextPosition& APos, bool APreferNext, const TRow* AHint = nullptr) const;
  // The row whose height holds AY; above and below the text the first and last with AClamp.
  TRow* RowAtY(int AY, bool AClamp) const;
  // The position in ARow at AX (text coordinates); AInside tells whether AX lay on its content.
  TTextPosition RowPositionAtX(const TRow* ARow, int AX, bool ARoundToNearest, const QPoint* ADownPoint,
                               const QPoint* ACurrentPoint, bool* AInside = nullptr) const;
  // The position under APoint and its row (null when no row is there); true when the point lay on
  // the row's content. The points are given while the mouse drags.
  bool PositionAtPoint(const QPoint& APoint, bool ARoundToNearest, const QPoint* ADownPoint,
                       const QPoint* ACurrentPoint, TTextPosition& APos, TRow** ARow = nullptr,
                       bool AClamp = true) const;
  QRect CaretRect(const TRow* ARow, const TTextPosition& APos, int ACaretWidth) const;
  // Narrows ARange to the rows that meet AClip vertically; false when none does.
  bool VisibleRows(const QRect& AClip, TTextRange& ARange, TRow*& AFirst, TRow*& ALast) const;
  // Paints the units of ARange in the canvas's clip rectangle (flags lf...); with ASelectBreaks the
  // paragraph breaks inside the range are painted as selected.
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags, bool ASelectBreaks, const TTextRange& ARange);
  void PaintParagraphBackgrounds(TCustomSheetCanvas* ACanvas);
  // Positions in text order, paragraphs compared by their place.
  int ComparePositions(const TTextPosition& A, const TTextPosition& B) const;
  // The content offset of the last layout.
  QPoint LayoutOffset() const { return FLayoutOffset; }
  // A paragraph needs wrapping or moving (null: any may, paragraphs came or went); the next layout
  // walks from the first such paragraph and stops after the last unless heights changed.
  void NoteLayoutWork(const TParagraph* AParagraph);
  // The area (text coordinates) whose pixels the layouts since the last call changed: rows that
  // moved, rows wrapped differently, and in a row whose frame stayed, the stretch from the first
  // changed unit on. Painting it alone over the old picture gives the picture of a full repaint.
  QRect TakeDamage();
  QRect Damage() const { return FDamage; }

  mutable TLayoutStats LayoutStats;

  void BeginUpdate();
  void EndUpdate();
  void LockLayout();
  void UnlockLayout();
  void ContentChanged();
  void RequestLayout(bool AContentChanged);

  // An empty paragraph in front of ABefore (null: at the end).
  TParagraph* AddParagraph(TParagraph* ABefore);
  // Unlinks AParagraph, which then belongs to the caller. Removing the only paragraph leaves a new
  // empty one, since a text always holds one.
  void RemoveParagraph(TParagraph* AParagraph);
  // Keeps the first paragraph (empty, with its attributes) and frees the rest.
  void Clear();

  TTextPosition StartPosition() const { return FFirstParagraph->StartPosition(); }
  TTextPosition EndPosition() const { return FLastParagraph->EndPosition(); }
  TTextRange WholeRange() const { return {StartPosition(), EndPosition()}; }
  bool IsEmpty() const;
  TPortion* FirstPortion() const;

  // Visits every paragraph of ARange (see TParagraph::Walk). The break after every paragraph but
  // the last is visited; the end of the last only with AIncludeLastEnd when the range reaches it.
  template <class F> bool ForEachInRange(const TTextRange& ARange, bool AIncludeLastEnd, F&& ACallback)
  {
    return DoForEachInRange(CheckRange(ARange), AIncludeLastEnd, ACallback);
  }

  // Inserts text with CR/LF and tabs converted as MultiLine and TabStops say; answers the range
  // the new content occupies.
  TTextRange InsertText(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes);
  // The same; a portion that takes all of AChars shares the string.
  TTextRange InsertText(const TTextPosition& APos, const QString& AChars, TTextAttributes* AAttributes);
  TTextRange InsertElement(const TTextPosition& APos, TVisualElement* AElement, TTextAttributes* AAttributes);
  TTextRange InsertChars(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes);
  TTextRange InsertTabStops(const TTextPosition& APos, int ACount, TTextAttributes* AAttributes);
  // Content of one portion class, joining a neighbour of that class and attributes when it can.
  TTextRange InsertContent(const TTextPosition& APos, const TClass* APortionClass,
                           const TPortionContent& AContent, TTextAttributes* AAttributes);
  // Answers (end of the old paragraph, start of the new one).
  TTextRange SplitParagraph(const TTextPosition& APos, TTextAttributes* AAttributes);
  // Answers where the range was.
  TTextPosition DeleteRange(const TTextRange& ARange);
  // Answers the range adjusted to the split portions.
  TTextRange ApplyAttributes(const TTextRange& ARange, bool AIncludeLastEnd, TTextAttributes* AAttributes);

  // Plain text: tab stops as tabs, paragraph breaks as CR LF, nothing for elements.
  QString RangeText(const TTextRange& ARange) const;
  QString GetText() const;
  void SetText(QStringView AText);
  // The attributes that text typed at APos takes (null: the default).
  TTextAttributes* AttributesAt(const TTextPosition& APos) const;

  TTextIndexPosition PositionToIndex(const TTextPosition& APos) const;
  // False when the paragraph or unit does not exist.
  bool IndexToPosition(const TTextIndexPosition& AIndex, TTextPosition& APos) const;
  TTextIndexRange RangeToIndex(const TTextRange& ARange) const;
  // True only when both ends exist and are in order.
  bool IndexToRange(const TTextIndexRange& AIndex, TTextRange& ARange) const;

  bool IsBefore(const TTextPosition& A, const TTextPosition& B) const;
  bool InRange(const TTextPosition& APos, const TTextRange& ARange) const;
  TTextPosition NextPosition(const TTextPosition& APos) const;
  TTextPosition PrevPosition(const TTextPosition& APos) const;
  bool CharAfter(const TTextPosition& APos, int& AChar, TTextPosition& AAfter) const;
  bool CharBefore(const TTextPosition& APos, int& AChar, TTextPosition& AAt) const;
  bool NextPortionBoundary(const TTextPosition& APos, bool ACrossParagraphs, TTextPosition& AResult) const;
  bool PrevPortionBoundary(const TTextPosition& APos, bool ACrossParagraphs, TTextPosition& AResult) const;
  // The stretch of non-element content next to APos.
  TTextRange RunRange(const TTextPosition& APos, bool AForward, bool ACrossParagraphs) const;
  // Re-inserts every run of content as plain text, so MultiLine and TabStops apply to it again.
  void Renormalize();

  // APos in normal form; raises ETextError for a position that is not a place of this text.
  TTextPosition CheckPosition(const TTextPosition& APos) const;
  // Both ends checked and in order.
  TTextRange CheckRange(const TTextRange& ARange) const;
  // (P, Length) becomes (P.Next, 0).
  static TTextPosition Normalize(const TTextPosition& APos);

protected:
  bool FInLayout = false;
  QPoint FLayoutOffset;

private:
  template <class F> bool DoForEachInRange(const TTextRange& ARange, bool AIncludeLastEnd, F& ACallback);
  TTextRange DoInsertContent(const TTextPosition& APos, const TClass* APortionClass,
                             const TPortionContent& AContent, TTextAttributes* AAttributes);
  TTextRange DoSplitParagraph(const TTextPosition& APos, TTextAttributes* AAttributes);
  TTextPosition DoDeleteRange(const TTextRange& ARange);
  // AWhole, when given, is the string AChars views.
  TTextRange DoInsertText(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes,
                          const QString* AWhole = nullptr);
  bool DoIsBefore(const TTextPosition& A, const TTextPosition& B) const;
  bool DoNextPortionBoundary(const TTextPosition& APos, bool ACross, TTextPosition& AResult) const;
  bool DoPrevPortionBoundary(const TTextPosition& APos, bool ACross, TTextPosition& AResult) const;
  TTextRange DoRunRange(const TTextPosition& APos, bool AForward, bool ACross) const;
  void CheckParagraph(const TParagraph* AParagraph) const;
  // Paragraphs by place, rebuilt on the first lookup after paragraphs were added or removed, so
  // index conversions while typing cost no walk along the chain.
  void EnsureParagraphIndex() const;
  int ParagraphIndexOf(const TParagraph* AParagraph) const;
  // The first paragraph whose bottom lies below AY, found by halving.
  TParagraph* ParagraphBelow(int AY) const;
  friend class TParagraph;
  friend struct TChangeScope;
  // The first unit of AParagraph an edit since the last layout may have changed (0: any).
  int ChangedFrom(const TParagraph* AParagraph) const;
  void NoteChangedFrom(const TParagraph* AParagraph, int AFrom);
  void AddDamage(const QRect& ARect);
  // The frame of a row before its paragraph wrapped again.
  struct TOldRow
  {
    int Start, End, Top, Bottom, Descent, Width, Left;
    bool Last;
  };
  // Damage of a paragraph wrapped again, row by row against its old rows.
  void NoteWrapDamage(const TParagraph* AParagraph, int AWidth, const std::vector<TOldRow>& AOld);
  // Room right of a row for what is painted past its content: the paragraph mark, the selected
  // break, glyphs reaching out of their advance.
  int DamageRoom(const TParagraph* AParagraph) const;
  // How far right a changed row is damaged: the wrap width, or without one the widest row's.
  int DamageWidth() const;
  // A paragraph's right edge changed (to 0: it went); keeps the widest one known.
  void NoteContentRight(int AOld, int ANew);

  TParagraph* FFirstParagraph = nullptr;
  TParagraph* FLastParagraph = nullptr;
  int FUpdateCount = 0;
  int FLayoutLock = 0;
  bool FChangePending = false;
  bool FLayoutPending = false;
  bool FDestroying = false;
  mutable std::vector<TParagraph*> FParagraphIndex;
  mutable bool FParagraphIndexValid = false;
  // Places of the first and last paragraph with layout work.
  int FWorkFrom = 0;
  int FWorkTo = INT_MAX;
  // The edit in progress: invalidations of this paragraph come from units at or after From.
  struct TChangeMark
  {
    const TParagraph* Paragraph = nullptr;
    int From = 0;
  };
  TChangeMark FChangeMark;
  // Paragraphs changed only from a unit on, until the next layout; any other changed paragraph
  // counts as changed from its start. Few are kept: typing touches one.
  std::vector<std::pair<const TParagraph*, int>> FChangedFrom;
  QRect FDamage;
  // While a paragraph is laid out: how far the bottom of the one in front of it moved.
  int FTopShift = 0;
  // The content height, the widest row without a wrap width, and the wrap width of the last layout.
  int FLaidHeight = 0;
  int FLaidWidth = 0;
  int FLaidLayoutWidth = 0;
  // The widest paragraph's right edge and how many paragraphs reach it: typing does not walk the
  // text to find it; it is found again only when the last paragraph that reached it shrinks or goes.
  mutable int FWidest = 0;
  mutable int FWidestCount = 0;
  mutable bool FWidestValid = true;
};

// Holds an update of a text open for its lifetime. One inside another opens nothing: only the
// outermost lays out and notifies, and every edit primitive holds one.
class TTextorUpdate : public TBracket<TTextor, &TTextor::BeginUpdate, &TTextor::EndUpdate>
{
public:
  explicit TTextorUpdate(TTextor& ATextor) : TBracket(ATextor.UpdateCount() > 0 ? nullptr : &ATextor) {}
};

// Content appended at the end of a text as InsertText, InsertElement and a break inserted there
// would give it, inside one update and without an edit's bookkeeping: for a text loaded whole.
// Nothing else may change the text while it appends.
class TTextAppender
{
public:
  explicit TTextAppender(TTextor& ATextor);
  TTextAppender(const TTextAppender&) = delete;
  TTextAppender& operator=(const TTextAppender&) = delete;
  // A portion that takes all of AChars shares the string.
  void Text(const QString& AChars, TTextAttributes* AAttributes);
  void Element(TVisualElement* AElement, TTextAttributes* AAttributes);
  // A new paragraph whose text takes AAttributes.
  void Break(TTextAttributes* AAttributes);

private:
  void Content(const TClass* APortionClass, const TPortionContent& AContent, TTextAttributes* AAttributes);
  TTextor& FTextor;
  TTextorUpdate FUpdate;
  const bool FMultiLine;
  const bool FTabStops;
};

template <class F>
bool TTextor::DoForEachInRange(const TTextRange& ARange, bool AIncludeLastEnd, F& ACallback)
{
  TParagraph* last = ARange.EndPos.Paragraph;
  TParagraph* p = ARange.StartPos.Paragraph;
  bool first = true;
  while (p) {
    // Read before the walk: the callback may free the paragraph at its end.
    TParagraph* next = p->Next();
    const bool isLast = p == last;
    TPortion* startPortion = first ? ARange.StartPos.Portion : p->FirstPortion();
    const int startOffset = first ? ARange.StartPos.Offset : 0;
    TPortion* endPortion = isLast ? ARange.EndPos.Portion : nullptr;
    const int endOffset = isLast ? ARange.EndPos.Offset : 0;
    if (!p->Walk(startPortion, startOffset, endPortion, endOffset, isLast ? AIncludeLastEnd : true,
                 ACallback))
      return false;
    if (isLast) break;
    first = false;
    p = next;
  }
  return true;
}

} // namespace Keyquill
