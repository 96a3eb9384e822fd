// Layout of a text into rows: wrapping, vertical bookkeeping, placing embedded elements, the
// geometric queries of caret and mouse handling, and painting.
#include "Graphemes.h"
#include "RichAttributes.h"
#include "Rows.h"
#include "TextMeasure.h"
#include "Textor.h"
#include "document/VisualElement.h"
#include "render/DeviceContextManager.h"
#include "render/SheetCanvas.h"

#include <QPainter>

#include <algorithm>

namespace Keyquill {

// Turns the portions of paragraphs into linked rows and answers later questions about place from
// those rows. TTextor::Layout walks down from the first paragraph with work; a paragraph is
// wrapped anew, fitted under the row above it, or shifted by what the text in front of it grew.
// That direction matters, because a row stores only its bottom and takes its top from the row
// before. Areas to repaint gather in FDamage meanwhile. Hit testing, caret placement and painting
// then read the finished rows and convert between x and text positions by measuring portions with
// a running pen.
KQ_DEFINE_CLASS(TRow, TObject)
KQ_DEFINE_CLASS(TWholeParagraphRow, TRow)
KQ_DEFINE_CLASS(TWrappedParagraphRow, TRow)
KQ_DEFINE_CLASS(TWrappedParagraphFirstRow, TWrappedParagraphRow)
KQ_DEFINE_CLASS(TWrappedParagraphFollowRow, TWrappedParagraphRow)
KQ_DEFINE_CLASS(TWrappedParagraphInnerRow, TWrappedParagraphFollowRow)
KQ_DEFINE_CLASS(TWrappedParagraphLastRow, TWrappedParagraphFollowRow)

namespace {

// Portions in ARow: AVisit(portion, first unit, count) from the row's start to its end.
template <class F> void ForEachPart(const TTextPosition& AFrom, const TTextPosition& ATo, F&& AVisit)
{
  // A null ATo.Portion never matches, so the walk then runs to the end of the paragraph. Only the
  // first portion starts at an offset and only the last one ends at one; when both are the same
  // portion, both limits apply to it.
  for (TPortion* q = AFrom.Portion; q; q = q->Next()) {
    const int start = q == AFrom.Portion ? AFrom.Offset : 0;
    const int end = q == ATo.Portion ? ATo.Offset : q->Length();
    // Empty parts are skipped, such as a row end that lies at offset 0 of a portion, so a visitor
    // gets a count of at least 1.
    if (end > start)
      if (!AVisit(q, start, end - start)) return;
    if (q == ATo.Portion) return;
  }
}

bool IsText(const TPortion* APortion)
{
  return APortion->InheritsFrom(TTextPortion::StaticClass());
}

// Rows of a paragraph whose content changed since its layout may point at portions that are gone.
bool HasUsableRows(const TParagraph* AParagraph)
{
  // FreeRows is not the only thing that makes rows unusable: rows can stay in the list with
  // RowsValid false, and then only their plain numbers may be read, not the positions in them.
  return AParagraph->RowsValid && AParagraph->FirstRow();
}

bool IsTabStops(const TPortion* APortion)
{
  return APortion->InheritsFrom(TTabStopsPortion::StaticClass());
}

bool IsElement(const TPortion* APortion)
{
  return APortion->InheritsFrom(TElementPortion::StaticClass());
}

// The units of a portion that fit from pen AX up to AAvailable: all of them (End -1), or the first
// that does not fit, with the width of those before it.
struct TFit
{
  int End = -1;
  int Width = 0;
};

TFit FitPortion(const TPortion* APortion, int AStart, int AX, int AAvailable, int64_t& AMeasured)
{
  TFit fit;
  const int count = APortion->Length() - AStart;
  if (IsText(APortion)) {
    auto* text = static_cast<const TTextPortion*>(APortion);
    // The budget is what is left of the row, not its full width, because the pen already stands at
    // AX.
    const int budget = AAvailable - AX;
    // A guess from the average character (an eighth of a tab) saves growing from nothing.
    const int average = qMax(1, APortion->EffectiveAttributes()->TabWidth() / 8);
    // With a tab width of 48 the average is 6, so a budget of 400 gives a first guess of 400 / 6 +
    // 8 = 74 units. The extra 8 keeps the guess useful when little room is left.
    const int guess = budget / average + 8;
    int right = 0;
    const int i = text->UnitAtWidth(AStart, count, budget, guess, fit.Width, right, &AMeasured);
    // An index equal to count means that the whole rest fits, which End reports as -1.
    if (i < count) fit.End = AStart + i;
    return fit;
  }
  if (IsTabStops(APortion)) {
    // Tab stops lie at multiples of w from the start of the row, so the first tab may be narrower
    // than the others. With w = 48, AX = 10, AAvailable = 150 and 5 tabs, first is 0 and 150 / 48
    // = 3 tabs fit; the width is 3 * 48 - 10 = 134 and End is AStart + 3. The lower limit of w
    // keeps the divisions from dividing by zero.
    const int64_t w = qMax(1, APortion->EffectiveAttributes()->TabWidth());
    const int64_t first = AX / w;
    const int64_t fitting = std::clamp<int64_t>(AAvailable / w - first, 0, count);
    fit.Width = fitting > 0 ? int((first + fitting) * w - AX) : 0;
    if (fitting < count) fit.End = AStart + int(fitting);
    return fit;
  }
  // Portions of other kinds are measured whole first. Measure and HitTest move the pen they are
  // given, so each call gets its own copy of AX.
  int x = AX;
  fit.Width = APortion->Measure(x, AStart, count);
  if (x <= AAvailable) return fit;
  int hx = AX;
  const int d = APortion->HitTest(hx, AAvailable, nullptr, nullptr, false, count, AStart);
  // When the hit test names no unit although the portion is too wide, nothing of it counts as
  // fitting, and the wrap then falls back to an earlier break or takes one unit.
  fit.End = d < 0 ? AStart : d;
  int wx = AX;
  fit.Width = APortion->Measure(wx, AStart, fit.End - AStart);
  return fit;
}

// The unit after AIndex for a break test: the next portion's first unit after the last one.
int UnitAfter(const TPortion* APortion, int AIndex)
{
  // Looking across the seam keeps a word that changes its attributes in the middle from being
  // broken there. At the end of the paragraph there is no next unit and the result is 0.
  if (AIndex + 1 < APortion->Length()) return APortion->CharAt(AIndex + 1);
  const TPortion* next = APortion->Next();
  return next ? next->CharAt(0) : 0;
}

bool IsClusterStart(const TPortion* APortion, int AIndex)
{
  // Only text can have clusters of several units; between tabs or elements each index is a
  // boundary.
  return !IsText(APortion) || IsGraphemeBoundary(static_cast<const TTextPortion*>(APortion)->Chars(), AIndex);
}

// Where a row ends when it cannot take all of its content.
struct TBreak
{
  // The first position of the next row. A null portion here means that the break fell at the very
  // end of the paragraph, so no further row is needed.
  TTextPosition Pos;
  // Rank of the break: 3 where a break is allowed, 2 at another portion seam or inside a word, 1
  // after a first cluster that is itself too wide, 0 while there is none. Among equal ranks the
  // later break wins.
  int Quality = 0;
  // Ascent, descent and X describe the row only up to this break. A taller portion behind it must
  // not make this row higher, since it goes to the next one.
  int Ascent = 0;
  int Descent = 0;
  int X = 0;
};

// Restores the text's InLayout flag on every exit.
struct TInLayout
{
  bool& Flag;
  explicit TInLayout(bool& AFlag) : Flag(AFlag) { Flag = true; }
  // Clearing the flag instead of restoring a former value is enough, because Layout returns before
  // it creates this object when the flag is already set.
  ~TInLayout() { Flag = false; }
};

class TCanvasShift
{
public:
  TCanvasShift(TCustomSheetCanvas* ACanvas, const QPoint& AShift) : FCanvas(ACanvas), FShift(AShift)
  {
    FCanvas->Offset(FShift.x(), FShift.y());
  }
  // A copy would move the canvas back a second time when it is destroyed.
  TCanvasShift(const TCanvasShift&) = delete;
  TCanvasShift& operator=(const TCanvasShift&) = delete;
  ~TCanvasShift() { FCanvas->Offset(-FShift.x(), -FShift.y()); }

private:
  TCustomSheetCanvas* FCanvas;
  QPoint FShift;
};

// Draws a mark of non-printing characters in the attributes' font and colour, over nothing.
void DrawMark(QPainter& APainter, const TTextAttributes* AAttributes, QChar AMark, int AX, int ABaselineY,
              int ARowTop, int ARowBottom)
{
  // Rich attributes are drawn directly with their own font, so that their background does not
  // cover what is already there; save and restore keep the caller's pen and font.
  if (auto* rich = dynamic_cast<const TRichTextAttributes*>(AAttributes)) {
    APainter.save();
    APainter.setFont(rich->EnsureFont().Font);
    APainter.setPen(rich->Color());
    APainter.drawText(QPoint(AX, ABaselineY), QString(AMark));
    APainter.restore();
    return;
  }
  int width = 0;
  AAttributes->DrawText(APainter, width, QStringView(&AMark, 1), ABaselineY, AX, ARowTop, ARowBottom);
}

// A plain run in a font without a background, as the attributes would draw it, but only the glyphs
// that may reach into the clip rectangle: a partial repaint of a row blends no glyph it cannot show.
// False when the attributes must draw it themselves.
bool DrawClippedRun(const TRowPaint& ARow, const TTextAttributes* AAttributes, QStringView ARun, int AX,
                    int& AWidth)
{
  auto* rich = dynamic_cast<const TRichTextAttributes*>(AAttributes);
  QPainter& painter = *ARow.Canvas->Painter();
  // Backgrounds and other kinds of attributes are left to DrawText, since this path draws glyphs
  // only.
  if (!rich || rich->BackColor().isValid() || painter.backgroundMode() != Qt::TransparentMode) return false;
  const QRect clip = ARow.Canvas->ClipRect();
  // Room for glyphs whose ink reaches out of their advance.
  const int room = ARow.RowBottom - ARow.RowTop;
  const int from = clip.left() - room, to = clip.left() + clip.width() + room;
  // A run that surely lies within the clip gains nothing from cutting. Each unit is reckoned as
  // one row height wide: 10 units in a row 16 high count as 160, so at AX = 20 the run must end
  // before `to` with 180.
  if (AX >= from && AX + ARun.size() * room < to) return false;
  const QColor color = rich->Color().isValid() ? rich->Color() : QColor(Qt::black);
  const QPen& current = painter.pen();
  // Neighbouring runs often share a colour; a pen that already matches is left alone, which saves
  // changing and restoring the painter's state.
  if (current.style() == Qt::SolidLine && current.brush().style() == Qt::SolidPattern &&
      current.color() == color)
    return DrawPlainText(painter, rich->EnsureFont(), ARun, AX, ARow.BaselineY, AWidth, from, to);
  // This has to be a copy: `current` refers to the painter's own pen, which the next call
  // replaces.
  const QPen pen = current;
  painter.setPen(rich->Color());
  const bool drawn = DrawPlainText(painter, rich->EnsureFont(), ARun, AX, ARow.BaselineY, AWidth, from, to);
  painter.setPen(pen);
  return drawn;
}

int SelectionFlags(int AFlags)
{
  return AFlags & (TTextor::lfSelected | TTextor::lfSecondColor);
}

} // namespace

// --- rows

TTextPosition TRow::StartPosition() const
{
  // The default for a row that begins its paragraph; rows that begin further in override it with a
  // stored position. EndPosition works the same way at the other end.
  return Paragraph()->StartPosition();
}

TTextPosition TRow::EndPosition() const
{
  return Paragraph()->EndPosition();
}

TRow* TRow::Next() const
{
  if (TRow* r = NextRow()) return r;
  // Paragraphs that are not laid out are stepped over, so a null result means the end of the
  // laid-out text, not necessarily of the text.
  for (TParagraph* p = Paragraph()->Next(); p; p = p->Next())
    if (HasUsableRows(p)) return p->FirstRow();
  return nullptr;
}

TRow* TRow::Prev() const
{
  if (TRow* r = PrevRow()) return r;
  for (TParagraph* p = Paragraph()->Prev(); p; p = p->Prev())
    if (HasUsableRows(p)) return p->LastRow();
  return nullptr;
}

int TRow::Top() const
{
  // The top is derived, so moving a row above moves this top at once, even before this row's own
  // Bottom is corrected. Height is therefore reliable only when both belong to the same layout.
  if (TRow* r = PrevRow()) return r->Bottom;
  return Paragraph()->PrevBottom();
}

// --- wrapping a paragraph

int TParagraph::PrevBottom() const
{
  // This looks at rows whether or not they are still valid. During a layout the paragraphs in
  // front have already been dealt with, so their bottoms are the new ones.
  for (TParagraph* p = FPrev; p; p = p->FPrev)
    if (p->FLastRow) return p->FLastRow->Bottom;
  return 0;
}

void TParagraph::FreeRows()
{
  TRow* r = FFirstRow;
  // The list is emptied before the rows are deleted, and each successor is read before its row
  // goes, because NextRow lives in the row itself.
  FFirstRow = FLastRow = nullptr;
  while (r) {
    TRow* next = r->NextRow();
    delete r;
    r = next;
  }
}

void TParagraph::AddRow(TRow* ARow)
{
  if (!FFirstRow) {
    FFirstRow = FLastRow = ARow;
    return;
  }
  // The links live in different subclasses, so both directions are set by type. A whole-paragraph
  // row and a last row have no next link: nothing may be added after them.
  if (auto* follow = dynamic_cast<TWrappedParagraphFollowRow*>(ARow)) follow->FPrevRow = FLastRow;
  if (auto* first = dynamic_cast<TWrappedParagraphFirstRow*>(FLastRow))
    first->FNextRow = ARow;
  else if (auto* inner = dynamic_cast<TWrappedParagraphInnerRow*>(FLastRow))
    inner->FNextRow = ARow;
  FLastRow = ARow;
}

void TParagraph::Wrap(int AWidth)
{
  TTextor* textor = FTextor;
  if (!textor) throw ETextError(QStringLiteral("A paragraph outside a text cannot be laid out"));
  // The frames of the old rows, to tell afterwards which rows look the same.
  thread_local std::vector<TTextor::TOldRow> oldRows;
  oldRows.clear();
  {
    // The rows above have already moved by FTopShift, so it is taken off to get the top at which
    // the first old row was last shown. If the row above moved from 40 to 53, the shift is 13 and
    // the old top is 40.
    int oldTop = PrevBottom() - textor->FTopShift;
    // The old rows may hold portions that no longer exist. Only their numbers are read here;
    // RowLeft needs no more than the width, the alignment and the indents.
    for (TRow* r = FFirstRow; r; r = r->NextRow()) {
      oldRows.push_back({r->StartIndex, r->EndIndex, oldTop, r->Bottom, r->Descent, r->Width,
                         textor->RowLeft(r), !r->NextRow()});
      oldTop = r->Bottom;
    }
  }
  FreeRows();
  ++textor->LayoutStats.Wraps;
  int64_t& measured = textor->LayoutStats.MeasuredUnits;
  const TTextAttributes* ta = EffectiveTextAttributes();
  const TParagraphAttributes* pa = EffectiveParagraphAttributes();
  // A width of zero or less means no wrapping: all portions are measured into one row.
  const bool wrapping = AWidth > 0;
  const int left = pa->LeftIndent(ta), right = pa->RightIndent(ta);
  // The first row also gives up the first-row indent. The lower limit of 1 lets the wrap go on
  // when the indents use up the whole width; rows then take one cluster each or whatever fits.
  int available = qMax(1, AWidth - left - pa->FirstIndent(ta) - right);
  const int baseAscent = ta->Ascent(), baseDescent = ta->Descent();
  int top = PrevBottom();
  // Found out before the rows are built, because Shift and the end of this method use it to skip
  // paragraphs without elements.
  FHasElements = false;
  for (TPortion* q = FFirstPortion; q; q = q->Next())
    FHasElements = FHasElements || IsElement(q);

  auto addRow = [&](TRow* ARow, int AAscent, int ADescent, int AWidthOfRow) {
    ARow->Descent = ADescent;
    ARow->Bottom = top + AAscent + ADescent;
    ARow->Width = AWidthOfRow;
    AddRow(ARow);
    top = ARow->Bottom;
  };

  // One row per round, from (start, offset) on.
  TPortion* start = FFirstPortion;
  int startOffset = 0;
  for (;;) {
    // The paragraph's own font sets the least height, so an empty paragraph still gets a row with
    // a caret of normal height.
    int ascent = baseAscent, descent = baseDescent, x = 0;
    TBreak best;
    bool overflow = false;
    for (TPortion* q = start; q; q = q->Next()) {
      const int s = q == start ? startOffset : 0;
      int a = 0, d = 0;
      q->GetAscentDescent(a, d);
      ascent = qMax(ascent, a);
      descent = qMax(descent, d);
      if (!wrapping) {
        q->Measure(x, s, q->Length() - s);
        continue;
      }
      const TFit fit = FitPortion(q, s, x, available, measured);
      if (fit.End < 0) {
        x += fit.Width;
        // The last portion needs no candidate: if it fits, the paragraph simply ends in this row.
        if (!q->Next()) continue;
        // The end of a portion that fits; as good as a break inside a word unless a break is
        // allowed there.
        const int quality = textor->IsBreakBetween(q->CharAt(q->Length() - 1), q->Next()->CharAt(0)) ? 3 : 2;
        // Holds the height and width reached so far. With a fitting portion "foo " and then an
        // overflowing "barbaz", the seam has rank 3 and beats the rank 2 break inside the word, so
        // the row ends after "foo ".
        if (quality >= best.Quality) best = {{this, q->Next(), 0}, quality, ascent, descent, x};
        continue;
      }
      // The portion overflows at fit.End: the last allowed break in front of it, else after the
      // last cluster that fits, else after the first cluster (a row takes at least one).
      TBreak candidate{{}, 0, ascent, descent, 0};
      int b = -1;
      if (fit.End > s) {
        // Searches backwards for the last allowed break. The position after the unit must also
        // start a cluster, or a combined character would be split over two rows.
        for (int i = fit.End - 1; i >= s; --i)
          if (textor->IsBreakBetween(q->CharAt(i), UnitAfter(q, i)) && IsClusterStart(q, i + 1)) {
            b = i;
            candidate.Quality = 3;
            break;
          }
        if (b < 0) {
          b = fit.End - 1;
          candidate.Quality = 2;
        }
      } else {
        // Nothing of this portion fits. Its first cluster is offered with the lowest rank, so it
        // is used only when the row has no earlier break; taking it there guarantees that each
        // round moves on and the loop ends.
        b = IsText(q) ? int(NextGraphemeBoundary(static_cast<const TTextPortion*>(q)->Chars(), s)) - 1 : s;
        candidate.Quality = 1;
      }
      int cx = x;
      // A break right at the point of overflow can use the width FitPortion already found; an
      // earlier one has to be measured again, from the pen where the portion starts.
      if (b + 1 == fit.End) {
        cx += fit.Width;
      } else {
        if (IsText(q)) measured += b + 1 - s;
        q->Measure(cx, s, b + 1 - s);
      }
      candidate.X = cx;
      // Normalizing matters for the test below, which recognizes a break behind the last unit of
      // the paragraph by its null portion.
      candidate.Pos = TTextor::Normalize({this, q, b + 1});
      if (candidate.Quality >= best.Quality) best = candidate;
      overflow = true;
      break;
    }
    // An overflow can still finish the paragraph, for example when its only character is wider
    // than the row: the forced break then lies at the paragraph's end, and an extra empty row
    // would be wrong.
    if (!overflow || !best.Pos.Portion) {
      // The paragraph ends in this row.
      if (overflow) {
        ascent = best.Ascent;
        descent = best.Descent;
        x = best.X;
      }
      // The row class follows from the place: whole when there is just one row, else first, inner
      // and last. Each keeps only the positions that differ from the paragraph's own ends.
      if (!FFirstRow)
        addRow(new TWholeParagraphRow(this), ascent, descent, x);
      else {
        auto* row = new TWrappedParagraphLastRow();
        row->StartPos = {this, start, startOffset};
        addRow(row, ascent, descent, x);
      }
      break;
    }
    if (!FFirstRow) {
      auto* row = new TWrappedParagraphFirstRow();
      row->EndPos = best.Pos;
      addRow(row, best.Ascent, best.Descent, best.X);
    } else {
      auto* row = new TWrappedParagraphInnerRow();
      row->StartPos = {this, start, startOffset};
      row->EndPos = best.Pos;
      addRow(row, best.Ascent, best.Descent, best.X);
    }
    start = best.Pos.Portion;
    startOffset = best.Pos.Offset;
    // From the second row on the first-row indent no longer counts, so the room is computed anew.
    available = qMax(1, AWidth - left - right);
  }

  const int oldRight = FContentRight;
  FContentRight = 0;
  {
    // Unit indexes of the row ends, in one walk along the portions.
    TPortion* q = FFirstPortion;
    int base = 0, at = 0;
    for (TRow* r = FFirstRow; r; r = r->NextRow()) {
      // Done after all rows are linked, because RowLeft asks whether a row is the first. The right
      // indent is included, so the content width leaves room for it.
      FContentRight = qMax(FContentRight, textor->RowLeft(r) + r->Width + right);
      r->StartIndex = at;
      const TTextPosition end = r->EndPosition();
      while (q && q != end.Portion) {
        base += q->Length();
        q = q->Next();
      }
      // Turns portion and offset into one index. With portions of 5 and 7 units and a row end at
      // offset 3 of the second, base is 5 and the row covers 0 to 8; a null end portion walks on
      // to 12, so the last row covers 8 to 12.
      at = base + (end.Portion ? end.Offset : 0);
      r->EndIndex = at;
    }
  }
  textor->NoteContentRight(oldRight, FContentRight);
  RowsValid = true;
  TopValid = true;
  // Elements are placed only now, since their position needs the final baseline and left edge of
  // the row.
  if (FHasElements) PlaceElements();
  // Comes last because it compares the old frames with the finished new rows.
  textor->NoteWrapDamage(this, AWidth, oldRows);
}

void TTextor::NoteWrapDamage(const TParagraph* AParagraph, int AWidth, const std::vector<TOldRow>& AOld)
{
  // Units in front of this index are unchanged, which allows repainting only the tail of a row
  // that kept its frame.
  const int from = ChangedFrom(AParagraph);
  const int room = DamageRoom(AParagraph);
  const int fullRight = (AWidth > 0 ? AWidth : DamageWidth()) + room;
  size_t i = 0;
  int top = AParagraph->PrevBottom();
  // Old and new rows are compared pairwise by their number. The loop goes on past the new rows, so
  // that places where only old rows stood are repainted as well.
  for (TRow* r = AParagraph->FirstRow(); r || i < AOld.size(); ++i) {
    const TOldRow* o = i < AOld.size() ? &AOld[i] : nullptr;
    if (!r) {
      AddDamage(QRect(-room, o->Top, fullRight + room, o->Bottom - o->Top));
      continue;
    }
    const int left = RowLeft(r);
    const bool last = !r->NextRow();
    // The frame includes the left edge, so a centred or right-aligned row whose width changed is
    // repainted in full. The last-row state counts because a paragraph mark may stand behind that
    // row.
    const bool sameFrame = o && o->Start == r->StartIndex && o->Top == top && o->Bottom == r->Bottom &&
                           o->Descent == r->Descent && o->Left == left && o->Last == last;
    if (sameFrame && o->End == r->EndIndex && r->EndIndex <= from) {
      // Units that did not change, in the same place.
    } else if (sameFrame && r->StartIndex <= from) {
      // The row keeps its frame: only from the first changed unit on, with room for glyphs that
      // reach out of their advance to the left.
      int pen = 0, units = qMin(from, r->EndIndex) - r->StartIndex;
      // Measures the unchanged units only; the visitor stops once they are used up, and pen is
      // then the x of the first changed unit.
      if (units > 0)
        ForEachPart(r->StartPosition(), r->EndPosition(), [&](TPortion* q, int AStart, int ACount) {
          const int n = qMin(ACount, units);
          q->Measure(pen, AStart, n);
          units -= n;
          return units > 0;
        });
      // With left 10, pen 60 and a row height of 16 the area starts at 10 + 60 - 8 - 2 = 60, ten
      // to the left of the change. The right edge takes the wider of the old and new row, so
      // leftover glyphs are covered too.
      const int x = left + pen - (r->Bottom - top) / 2 - 2;
      const int rightEdge = qMax(o->Left + o->Width, left + r->Width) + room;
      AddDamage(QRect(x, top, rightEdge - x, r->Bottom - top));
    } else {
      // Moved or otherwise different rows are repainted over the full width, from the higher of
      // both tops to the lower of both bottoms.
      const int t = o ? qMin(o->Top, top) : top, b = o ? qMax(o->Bottom, r->Bottom) : r->Bottom;
      AddDamage(QRect(-room, t, fullRight + room, b - t));
    }
    top = r->Bottom;
    r = r->NextRow();
  }
}

void TParagraph::PlaceElements()
{
  const QPoint offset = FTextor->LayoutOffset();
  for (TRow* r = FFirstRow; r; r = r->NextRow()) {
    const int left = FTextor->RowLeft(r);
    const int baseline = r->BaselineY();
    int pen = 0;
    ForEachPart(r->StartPosition(), r->EndPosition(), [&](TPortion* q, int AStart, int ACount) {
      // Place must come before Measure, which moves the pen past the portion.
      q->Place(left + pen, baseline, offset);
      q->Measure(pen, AStart, ACount);
      return true;
    });
  }
}

void TParagraph::Shift(int ADY)
{
  if (ADY == 0) return;
  // Tops follow by themselves, as they are read from the row above. Elements keep bounds of their
  // own and have to be moved separately.
  for (TRow* r = FFirstRow; r; r = r->NextRow())
    r->Bottom += ADY;
  if (FHasElements)
    for (TPortion* q = FFirstPortion; q; q = q->Next())
      q->Offset(0, ADY);
}

void TParagraph::FixTop()
{
  if (!FFirstRow) return;
  // The first row's height as wrapping made it: the largest ascent and descent in it.
  const TTextAttributes* ta = EffectiveTextAttributes();
  // The height is worked out from the portions because Top() already gives the new bottom of the
  // row above, so Height() would be wrong here.
  int ascent = ta->Ascent(), descent = ta->Descent();
  ForEachPart(FFirstRow->StartPosition(), FFirstRow->EndPosition(), [&](TPortion* q, int, int) {
    int a = 0, d = 0;
    q->GetAscentDescent(a, d);
    ascent = qMax(ascent, a);
    descent = qMax(descent, d);
    return true;
  });
  // With 40 as the bottom above, ascent 10, descent 3 and an old first bottom of 66, the paragraph
  // moves by 40 + 13 - 66 = -13. All its rows keep their heights.
  Shift(PrevBottom() + ascent + descent - FFirstRow->Bottom);
  TopValid = true;
}

// --- laying out the text

void TTextor::NoteLayoutWork(const TParagraph* AParagraph)
{
  if (AParagraph) NoteChangedFrom(AParagraph, FChangeMark.Paragraph == AParagraph ? FChangeMark.From : 0);
  // An index is only meaningful while the paragraph index is valid. Otherwise the work covers the
  // whole text, which costs time but misses nothing.
  if (AParagraph && FParagraphIndexValid && AParagraph->FTextor == this) {
    FWorkFrom = qMin(FWorkFrom, AParagraph->FIndex);
    FWorkTo = qMax(FWorkTo, AParagraph->FIndex);
  } else {
    FWorkFrom = 0;
    FWorkTo = INT_MAX;
  }
}

// --- damage

namespace {

// At most this many paragraphs are remembered as changed from a unit on.
constexpr size_t ChangedFromKept = 16;

} // namespace

int TTextor::ChangedFrom(const TParagraph* AParagraph) const
{
  for (const auto& [p, from] : FChangedFrom)
    if (p == AParagraph) return from;
  return 0;
}

void TTextor::NoteChangedFrom(const TParagraph* AParagraph, int AFrom)
{
  for (auto& [p, from] : FChangedFrom)
    if (p == AParagraph) {
      from = qMin(from, AFrom);
      return;
    }
  // A paragraph not in the list counts as changed from its start.
  if (AFrom > 0 && FChangedFrom.size() < ChangedFromKept) FChangedFrom.emplace_back(AParagraph, AFrom);
}

void TTextor::AddDamage(const QRect& ARect)
{
  if (!ARect.isEmpty()) FDamage |= ARect;
}

QRect TTextor::TakeDamage()
{
  const QRect d = FDamage;
  FDamage = QRect();
  return d;
}

int TTextor::DamageRoom(const TParagraph* AParagraph) const
{
  const TTextAttributes* ta = AParagraph->EffectiveTextAttributes();
  // Room for ink outside the measured width and for what is drawn after a row: ascent 10 and
  // descent 3 give 2 * 13 + 8 = 34 on each side.
  return 2 * (ta->Ascent() + ta->Descent()) + 8;
}

int TTextor::DamageWidth() const
{
  const int width = LayoutWidth();
  return width > 0 ? width : qMax(FLaidWidth, ContentWidth());
}

void TTextor::NoteContentRight(int AOld, int ANew)
{
  // Keeps the widest right edge and the number of paragraphs that reach it. If two reach 300 and
  // one shrinks to 250, the count drops to 1 and 300 stands; when the other shrinks too, the count
  // is 0 and the value is marked invalid, so that ContentWidth searches again.
  if (!FWidestValid || AOld == ANew) return;
  if (AOld == FWidest && FWidest > 0) --FWidestCount;
  if (ANew > FWidest) {
    FWidest = ANew;
    FWidestCount = 1;
  } else if (ANew == FWidest && ANew > 0) {
    ++FWidestCount;
  }
  if (FWidest > 0 && FWidestCount <= 0) FWidestValid = false;
}

void TTextor::Layout(bool)
{
  // Placing elements may lead back here; a nested call must not change rows that are being walked.
  if (FInLayout) return;
  TInLayout inLayout(FInLayout);
  const int width = LayoutWidth();
  QMargins margins;
  GetMargins(margins);
  FLayoutOffset = ContentOffset();
  EnsureParagraphIndex();
  // Work noted from now on is the next layout's.
  const int from = qMax(0, FWorkFrom), to = FWorkTo;
  // The range is emptied before the walk, not after it, so that work noted during the walk is
  // kept. An empty range starts at INT_MAX and ends the method at the next test.
  FWorkFrom = INT_MAX;
  FWorkTo = -1;
  if (from >= int(FParagraphIndex.size())) return;
  // Paragraphs below one that changed height move by the change, unmeasured; past the last one
  // with work, nothing else changes once no height did.
  int shift = 0;
  int i = from;
  // A paragraph moved by ADY is damaged where it was and where it is, across the text's width.
  auto moved = [&](TParagraph* p, int ADY) {
    // The rows are already in their new place, so the old one is found by going back. At 50 to 80
    // after a move of 13 it stood at 37 to 67, and 37 to 80 is damaged.
    if (ADY == 0 || !p->LastRow()) return;
    const int top = p->FirstRow()->Top(), bottom = p->LastRow()->Bottom;
    const int t = qMin(top, top - ADY), b = qMax(bottom, bottom - ADY);
    const int room = DamageRoom(p);
    AddDamage(QRect(-room, t, DamageWidth() + 2 * room, b - t));
  };
  bool changed = false;
  for (TParagraph* p = FParagraphIndex[from]; p; p = p->Next(), ++i) {
    if (p->RowsValid && p->TopValid) {
      // A shift other than zero carries the walk past the last paragraph with work, as everything
      // below has to move too.
      if (i > to && shift == 0) break;
      ++LayoutStats.Visits;
      if (shift != 0) {
        p->Shift(shift);
        moved(p, shift);
        changed = true;
      }
      continue;
    }
    ++LayoutStats.Visits;
    changed = true;
    const bool hadRows = p->LastRow();
    // A paragraph without rows has no old bottom. The current bottom above it stands in, so its
    // whole height counts as growth.
    const int oldBottom = hadRows ? p->LastRow()->Bottom : p->PrevBottom();
    const bool onlyMoves = p->RowsValid && hadRows;
    const int oldFirstBottom = hadRows ? p->FirstRow()->Bottom : 0;
    // How far the paragraph's top moved with the paragraphs in front of it.
    FTopShift = shift;
    LayoutParagraph(p, width, margins, FLayoutOffset);
    FTopShift = 0;
    // A wrapped paragraph notes its own damage; one that only moved is damaged as a whole.
    if (onlyMoves && p->FirstRow()) moved(p, p->FirstRow()->Bottom - oldFirstBottom);
    // The old bottom of a paragraph that had rows dates from before any move, so the new
    // difference already contains the earlier shift and replaces it. If 40 becomes 53, those below
    // move by 13. For a new paragraph its height is added to the shift instead.
    if (hadRows) shift = 0;
    if (p->LastRow()) shift += p->LastRow()->Bottom - oldBottom;
  }
  // The noted indexes refer to the content just laid out and would mislead the next comparison.
  FChangedFrom.clear();
  if (!changed) return;
  const int height = ContentHeight();
  if (width != FLaidLayoutWidth) {
    // A new width moves every row and the paragraphs' backgrounds with it.
    const int room = DamageRoom(FLastParagraph);
    AddDamage(QRect(-room, 0, qMax(width, FLaidLayoutWidth) + 2 * room, qMax(height, FLaidHeight)));
    FLaidLayoutWidth = width;
  }
  const int w = width > 0 ? width : ContentWidth();
  if (width <= 0 && w != FLaidWidth) {
    // Without a wrap width a paragraph's background spans the widest row: a new widest moves them all.
    const TParagraph* last = FLastParagraph;
    const int room = DamageRoom(last);
    AddDamage(QRect(-room, 0, qMax(w, FLaidWidth) + 2 * room, qMax(height, FLaidHeight)));
  } else if (height != FLaidHeight) {
    // What the text no longer covers, or newly covers, at its end.
    const int t = qMin(height, FLaidHeight), b = qMax(height, FLaidHeight);
    const int room = DamageRoom(FLastParagraph);
    AddDamage(QRect(-room, t, w + 2 * room, b - t));
  }
  if (width <= 0) FLaidWidth = w;
  FLaidHeight = height;
}

void TTextor::LayoutParagraph(TParagraph* AParagraph, int AWidth, const QMargins&, const QPoint& AOffset)
{
  FLayoutOffset = AOffset;
  // Rows that are still valid but stand at a wrong height are only moved, which spares wrapping
  // them again.
  if (!AParagraph->RowsValid || !AParagraph->FirstRow())
    AParagraph->Wrap(AWidth);
  else if (!AParagraph->TopValid)
    AParagraph->FixTop();
}

void TTextor::InvalidateAllLayout()
{
  TBracket<TTextor, &TTextor::LockLayout, &TTextor::UnlockLayout> lock(*this);
  for (TParagraph* p = FFirstParagraph; p; p = p->Next())
    p->InvalidateLayout();
}

int TTextor::ContentHeight() const
{
  TRow* r = LastRow();
  return r ? r->Bottom : 0;
}

int TTextor::ContentWidth() const
{
  // Computed on demand and cached; NoteContentRight keeps the cache up to date and clears the flag
  // when it cannot tell the new maximum.
  if (!FWidestValid) {
    FWidest = 0;
    FWidestCount = 0;
    for (TParagraph* p = FFirstParagraph; p; p = p->Next()) {
      const int right = p->ContentRight();
      if (right > FWidest) {
        FWidest = right;
        FWidestCount = 1;
      } else if (right == FWidest && right > 0) {
        ++FWidestCount;
      }
    }
    FWidestValid = true;
  }
  return FWidest;
}

TRow* TTextor::FirstRow() const
{
  for (TParagraph* p = FFirstParagraph; p; p = p->Next())
    if (HasUsableRows(p)) return p->FirstRow();
  return nullptr;
}

TRow* TTextor::LastRow() const
{
  for (TParagraph* p = FLastParagraph; p; p = p->Prev())
    if (HasUsableRows(p)) return p->LastRow();
  return nullptr;
}

// --- geometry

int TTextor::RowLeft(const TRow* ARow) const
{
  // Depends on the row's Width and on its links, so both must be set first. Centred with a layout
  // width of 500, indents of 20 and 30 and a later row 250 wide, left is 20 + (500 - 20 - 30 -
  // 250) / 2 = 120.
  const TParagraph* p = ARow->Paragraph();
  const TTextAttributes* ta = p->EffectiveTextAttributes();
  const TParagraphAttributes* pa = p->EffectiveParagraphAttributes();
  int left;
  switch (pa->Alignment()) {
  case TParagraphAttributes::paRight:
    left = LayoutWidth() - pa->RightIndent(ta) - ARow->Width;
    break;
  case TParagraphAttributes::paCenter:
    left = pa->LeftIndent(ta) + (LayoutWidth() - pa->LeftIndent(ta) - pa->RightIndent(ta) - ARow->Width) / 2;
    break;
  default:
    left = pa->LeftIndent(ta);
    break;
  }
  if (ARow->IsFirstOfParagraph() && pa->Alignment() != TParagraphAttributes::paRight)
    left += pa->FirstIndent(ta);
  return left;
}

QRect TTextor::RowRect(const TRow* ARow) const
{
  const int top = ARow->Top();
  return QRect(RowLeft(ARow), top, ARow->Width, ARow->Bottom - top);
}

int TTextor::XOfPosition(const TRow* ARow, const TTextPosition& APos) const
{
  const TTextPosition end = ARow->EndPosition();
  // The stored width answers for the end of the row without measuring.
  if (APos == end) return ARow->Width;
  int x = 0;
  ForEachPart(ARow->StartPosition(), APos, [&](TPortion* q, int AStart, int ACount) {
    q->Measure(x, AStart, ACount);
    return true;
  });
  return x;
}

int TTextor::ParagraphIndexOf(const TParagraph* AParagraph) const
{
  // FIndex may be out of date after paragraphs were added or removed, so the index is brought up
  // to date before it is read.
  EnsureParagraphIndex();
  return AParagraph->FIndex;
}

int TTextor::ComparePositions(const TTextPosition& A, const TTextPosition& B) const
{
  if (A == B) return 0;
  if (A.Paragraph != B.Paragraph)
    return ParagraphIndexOf(A.Paragraph) < ParagraphIndexOf(B.Paragraph) ? -1 : 1;
  if (A.Portion == B.Portion) return A.Offset < B.Offset ? -1 : 1;
  // A null portion stands for the end of the paragraph and sorts behind all portions. Two
  // different portions are ordered by walking the list from A, so the cost grows with the number
  // of portions.
  if (!A.Portion) return 1;
  if (!B.Portion) return -1;
  for (TPortion* q = A.Portion; q; q = q->Next())
    if (q == B.Portion) return -1;
  return 1;
}

TRow* TTextor::RowOfPosition(const TTextPosition& APos, bool APreferNext, const TRow* AHint) const
{
  TParagraph* p = APos.Paragraph;
  if (!p || !p->RowsValid || !p->FirstRow()) return nullptr;
  // The end of the paragraph lies in its last row, so no search is needed.
  if (!APos.Portion) return p->LastRow();
  auto contains = [&](const TRow* r) {
    return ComparePositions(r->StartPosition(), APos) <= 0 && ComparePositions(APos, r->EndPosition()) <= 0;
  };
  // The hint only shortens the search. It is ignored when it belongs to another paragraph or
  // starts behind the position, because the search runs forward only.
  const TRow* from = AHint && AHint->Paragraph() == p && ComparePositions(AHint->StartPosition(), APos) <= 0
                         ? AHint
                         : p->FirstRow();
  for (const TRow* r = from; r; r = r->NextRow())
    if (contains(r)) {
      // Where a paragraph wraps, one position is both the end of a row and the start of the next.
      // The earlier row is found first, and APreferNext picks the later one.
      if (APreferNext && r->NextRow() && APos == r->EndPosition()) return r->NextRow();
      return const_cast<TRow*>(r);
    }
  return p->LastRow();
}

TParagraph* TTextor::ParagraphBelow(int AY) const
{
  EnsureParagraphIndex();
  // The binary search needs bottoms that never decrease along the index. A paragraph without rows
  // takes the bottom above it and so counts as having no height.
  auto bottom = [](const TParagraph* p) { return p->LastRow() ? p->LastRow()->Bottom : p->PrevBottom(); };
  auto it = std::partition_point(FParagraphIndex.begin(), FParagraphIndex.end(),
                                 [&](const TParagraph* p) { return bottom(p) <= AY; });
  return it == FParagraphIndex.end() ? nullptr : *it;
}

TRow* TTextor::RowAtY(int AY, bool AClamp) const
{
  // Rows cover their top but not their bottom: a y equal to Bottom belongs to the next row, and a
  // y equal to the content height lies below the text.
  if (AY < 0) return AClamp ? FirstRow() : nullptr;
  if (AY >= ContentHeight()) return AClamp ? LastRow() : nullptr;
  TParagraph* p = ParagraphBelow(AY);
  if (!p) return AClamp ? LastRow() : nullptr;
  if (!HasUsableRows(p)) return nullptr;
  // Long paragraphs are searched from the nearer end.
  const int top = p->FirstRow()->Top();
  // In a paragraph from 0 to 1000, y = 200 is 200 from the top and 800 from the bottom, so the
  // search starts at the first row.
  if (AY - top < p->LastRow()->Bottom - AY) {
    for (TRow* r = p->FirstRow(); r; r = r->NextRow())
      if (r->Bottom > AY) return r;
  } else {
    for (TRow* r = p->LastRow(); r; r = r->PrevRow())
      if (r->Top() <= AY) return r;
  }
  return p->LastRow();
}

TTextPosition TTextor::RowPositionAtX(const TRow* ARow, int AX, bool ARoundToNearest,
                                      const QPoint* ADownPoint, const QPoint* ACurrentPoint,
                                      bool* AInside) const
{
  if (AInside) *AInside = false;
  const int x = AX - RowLeft(ARow);
  // Left of the row gives its start and right of it its end, both with AInside false, so callers
  // can tell a near miss from a real hit.
  if (x < 0) return ARow->StartPosition();
  const TTextPosition end = ARow->EndPosition();
  if (x >= ARow->Width) return end;
  TTextPosition result = end;
  int pen = 0;
  bool found = false;
  ForEachPart(ARow->StartPosition(), end, [&](TPortion* q, int AStart, int ACount) {
    // The pen runs on from portion to portion, and a negative result passes the search to the next
    // one.
    const int i = q->HitTest(pen, x, ADownPoint, ACurrentPoint, ARoundToNearest, ACount, AStart);
    if (i < 0) return true;
    result = Normalize({ARow->Paragraph(), q, i});
    found = true;
    return false;
  });
  if (AInside) *AInside = found;
  return result;
}

bool TTextor::PositionAtPoint(const QPoint& APoint, bool ARoundToNearest, const QPoint* ADownPoint,
                              const QPoint* ACurrentPoint, TTextPosition& APos, TRow** ARow,
                              bool AClamp) const
{
  TRow* row = RowAtY(APoint.y(), AClamp);
  if (ARow) *ARow = row;
  if (!row) return false;
  bool inside = false;
  APos = RowPositionAtX(row, APoint.x(), ARoundToNearest, ADownPoint, ACurrentPoint, &inside);
  // With AClamp the row can be one that does not contain y, so the height is checked again. APos
  // is still filled in then, and the caller may use it although the result is false; without a row
  // it stays untouched.
  return inside && APoint.y() >= row->Top() && APoint.y() < row->Bottom;
}

QRect TTextor::CaretRect(const TRow* ARow, const TTextPosition& APos, int ACaretWidth) const
{
  const int top = ARow->Top();
  // The caret is centred on the boundary between two units: a width of 3 starts 1 to the left of
  // it, a width of 1 exactly on it.
  const int x = RowLeft(ARow) + XOfPosition(ARow, APos) - ACaretWidth / 2;
  return QRect(x, top, ACaretWidth, ARow->Bottom - top);
}

bool TTextor::VisibleRows(const QRect& AClip, TTextRange& ARange, TRow*& AFirst, TRow*& ALast) const
{
  AFirst = ALast = nullptr;
  if (AClip.isEmpty() || AClip.top() >= ContentHeight() || AClip.bottom() < 0) return false;
  TRow* first = RowAtY(qMax(0, AClip.top()), true);
  // The last y inside the clip, since the clip's own bottom edge is not part of it.
  TRow* last = RowAtY(AClip.top() + AClip.height() - 1, true);
  if (!first || !last) return false;
  // Works on a copy, so ARange keeps its value when the result is false.
  TTextRange r = ARange;
  if (ComparePositions(r.StartPos, first->StartPosition()) < 0) r.StartPos = first->StartPosition();
  if (ComparePositions(last->EndPosition(), r.EndPos) < 0) r.EndPos = last->EndPosition();
  if (ComparePositions(r.EndPos, r.StartPos) < 0) return false;
  // The rows of the narrowed range.
  if (ComparePositions(first->EndPosition(), r.StartPos) < 0 || r.StartPos.Paragraph != first->Paragraph())
    first = RowOfPosition(r.StartPos, true);
  if (r.EndPos.Paragraph != last->Paragraph() || ComparePositions(r.EndPos, last->StartPosition()) < 0)
    last = RowOfPosition(r.EndPos, false);
  if (!first || !last) return false;
  ARange = r;
  AFirst = first;
  ALast = last;
  return true;
}

// --- painting

void TTextor::Paint(TCustomSheetCanvas* ACanvas, int AFlags, bool ASelectBreaks, const TTextRange& ARange)
{
  if (!ACanvas || !ACanvas->Painter()) return;
  QPainter& painter = *ACanvas->Painter();
  const QRect clip = ACanvas->ClipRect();
  TTextRange range = ARange;
  TRow* first = nullptr;
  TRow* last = nullptr;
  if (!VisibleRows(clip, range, first, last)) return;
  const int clipRight = clip.left() + clip.width();
  // Breaks belong to the range as given, not to its visible part.
  const int rangeEnd = ParagraphIndexOf(ARange.EndPos.Paragraph);
  for (TRow* row = first; row; row = row->Next()) {
    TParagraph* p = row->Paragraph();
    if (!p->RowsValid) break;
    TRowPaint ctx;
    ctx.Canvas = ACanvas;
    ctx.Flags = AFlags;
    ctx.RowLeft = RowLeft(row);
    ctx.RowTop = row->Top();
    ctx.RowBottom = row->Bottom;
    ctx.BaselineY = row->BaselineY();
    ctx.ClipRight = clipRight;
    ctx.ContentOffset = FLayoutOffset;
    // The 5 is the width of the selected break drawn behind the last row, which may be visible
    // when the text itself is not.
    if (ctx.RowLeft < clipRight && ctx.RowLeft + row->Width + 5 >= clip.left()) {
      TTextPosition from = row->StartPosition(), to = row->EndPosition();
      if (ComparePositions(from, range.StartPos) < 0) from = range.StartPos;
      if (ComparePositions(range.EndPos, to) < 0) to = range.EndPos;
      if (ComparePositions(from, to) < 0) {
        // The first row may start before the range, so the pen begins at the x of the first
        // painted unit.
        int pen = XOfPosition(row, from);
        ForEachPart(from, to, [&](TPortion* q, int AStart, int ACount) {
          if (ctx.RowLeft + pen > clipRight) return false;
          q->Paint(ctx, pen, AStart, ACount);
          return true;
        });
      }
      // The break after the paragraph, when the range runs past it.
      if (row->IsLastOfParagraph() && ParagraphIndexOf(p) < rangeEnd &&
          ComparePositions(ARange.StartPos, p->EndPosition()) <= 0) {
        const int x = ctx.RowLeft + row->Width;
        const TTextAttributes* ta = p->EffectiveTextAttributes();
        // The last paragraph has no break after it and gets no mark.
        if ((AFlags & lfMarks) && p->Next())
          DrawMark(painter, ta, QChar(0x00B6), x, ctx.BaselineY, ctx.RowTop, ctx.RowBottom);
        if (ASelectBreaks && (AFlags & lfSelected))
          ACanvas->SelectionOverlay(QRect(x, ctx.RowTop, 5, ctx.RowBottom - ctx.RowTop),
                                    SelectionFlags(AFlags));
      }
    }
    if (row == last) break;
  }
}

void TTextor::PaintParagraphBackgrounds(TCustomSheetCanvas* ACanvas)
{
  if (!ACanvas || !ACanvas->Painter()) return;
  const QRect clip = ACanvas->ClipRect();
  // The content width walks every paragraph: only a paragraph that paints a background needs it.
  int width = -1;
  // Starts at the first paragraph that reaches below the clip's top and stops at the first one
  // that begins under it, so the cost follows the visible part.
  for (TParagraph* p = ParagraphBelow(clip.top()); p; p = p->Next()) {
    TRow* first = p->FirstRow();
    if (!HasUsableRows(p)) continue;
    const int top = first->Top();
    if (top >= clip.top() + clip.height()) break;
    if (!p->EffectiveParagraphAttributes()->PaintsBackground()) continue;
    if (width < 0) width = LayoutWidth() > 0 ? LayoutWidth() : ContentWidth();
    const QRect rect(0, top, width, p->LastRow()->Bottom - top);
    p->EffectiveParagraphAttributes()->Paint(*ACanvas->Painter(), first->Height(), RowLeft(first),
                                             p->EffectiveTextAttributes(), rect);
  }
}

// --- portions in rows

void TTextPortion::Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const
{
  if (ACount <= 0) return;
  CheckUnits(AIndex, ACount);
  QPainter& painter = *ARow.Canvas->Painter();
  const TTextAttributes* a = EffectiveAttributes();
  const int x = ARow.RowLeft + AX;
  // A very long run is drawn only as far as the clip rectangle reaches.
  int count = ACount;
  if (count > 256) {
    int l = 0, r = 0;
    // The room to the clip's edge limits the measuring; with 600 left the first guess is 600 / 2 +
    // 16 = 316 units. The cluster at the edge is included whole, because part of it may be
    // visible.
    const int i = UnitAtWidth(AIndex, ACount, ARow.ClipRight - x, (ARow.ClipRight - x) / 2 + 16, l, r);
    if (i < ACount) count = qMin(ACount, int(NextGraphemeBoundary(FChars, AIndex + i)) - AIndex);
  }
  const QStringView run = QStringView(FChars).mid(AIndex, count);
  int width = 0;
  if (!DrawClippedRun(ARow, a, run, x, width))
    a->DrawText(painter, width, run, ARow.BaselineY, x, ARow.RowTop, ARow.RowBottom);
  if (ARow.Flags & TTextor::lfMarks) {
    // Spaces and no-break spaces get a centred dot and degree sign.
    int segmentStart = 0, segmentX = x;
    for (int i = 0; i < run.size(); ++i) {
      const char16_t c = run[i].unicode();
      if (c != 32 && c != 160) continue;
      // Only the text since the last space is measured and added to a running x, so a long run is
      // not measured from its start for each space.
      const int sx = segmentX + MeasureText(a, run.mid(segmentStart, i - segmentStart));
      const QChar mark = c == 32 ? QChar(0x00B7) : QChar(0x00B0);
      const int spaceWidth = MeasureText(a, run.mid(i, 1));
      // Centres the mark in the space: for a space 4 wide and a dot 2 wide it starts 1 further
      // right.
      DrawMark(painter, a, mark, sx + (spaceWidth - MeasureText(a, QStringView(&mark, 1))) / 2,
               ARow.BaselineY, ARow.RowTop, ARow.RowBottom);
      segmentStart = i + 1;
      segmentX = sx + spaceWidth;
    }
  }
  if (ARow.Flags & TTextor::lfSelected)
    ARow.Canvas->SelectionOverlay(QRect(x, ARow.RowTop, width, ARow.RowBottom - ARow.RowTop),
                                  SelectionFlags(ARow.Flags));
  // For a run cut at the clip this is the width of the drawn part only, which serves the caller
  // because painting the row stops right of the clip.
  AX += width;
}

void TTabStopsPortion::Paint(const TRowPaint& ARow, int& AX, int AIndex, int ACount) const
{
  QPainter& painter = *ARow.Canvas->Painter();
  const TTextAttributes* a = EffectiveAttributes();
  for (int k = 0; k < ACount; ++k) {
    const int start = AX;
    // One tab at a time, since each needs its own gap for background and mark; the width depends
    // on where the pen stands.
    Measure(AX, AIndex + k, 1);
    const QRect gap(ARow.RowLeft + start, ARow.RowTop, AX - start, ARow.RowBottom - ARow.RowTop);
    a->PaintBackground(painter, gap);
    if (ARow.Flags & TTextor::lfMarks)
      DrawMark(painter, a, QChar(0x00AC), gap.left(), ARow.BaselineY, ARow.RowTop, ARow.RowBottom);
    ARow.Canvas->SelectionOverlay(gap, SelectionFlags(ARow.Flags));
    if (ARow.RowLeft + AX > ARow.ClipRight) {
      // The rest lies right of the clip: only the pen moves on.
      Measure(AX, AIndex + k + 1, ACount - k - 1);
      return;
    }
  }
}

void TElementPortion::Paint(const TRowPaint& ARow, int& AX, int, int ACount) const
{
  if (ACount <= 0) return;
  const int width = OuterWidth();
  const QRect cell(ARow.RowLeft + AX, ARow.RowTop, width, ARow.RowBottom - ARow.RowTop);
  EffectiveAttributes()->PaintBackground(*ARow.Canvas->Painter(), cell);
  if (TVisualElement* e = FElement) {
    // The element's bounds are in the owning element's coordinates.
    TCanvasShift shift(ARow.Canvas, -ARow.ContentOffset);
    e->PaintElement(ARow.Canvas, (ARow.Flags & TTextor::lfSecondColor) ? TVisualElement::pfInactive : 0);
  }
  ARow.Canvas->SelectionOverlay(cell, SelectionFlags(ARow.Flags));
  AX += width;
}

void TElementPortion::Place(int AX, int ABaselineY, const QPoint& AOffset)
{
  TVisualElement* e = FElement;
  if (!e) return;
  QMargins m;
  // Without a text the margins stay zero.
  if (TTextor* t = Textor()) t->GetMargins(m);
  // Baseline counts upwards from the element's bottom. With the row's baseline at 100, a height of
  // 20 and a Baseline of 15 the top is 100 + 15 - 20 = 95 and the bottom 115, so the element's
  // baseline falls on the row's.
  e->SetBounds(AX + m.left() + AOffset.x(), ABaselineY + e->Baseline - e->Height + AOffset.y(), e->Width,
               e->Height, e->Baseline);
}

} // namespace Keyquill
