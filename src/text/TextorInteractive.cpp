/*
 * Holds the caret and selection of a text and turns keys, input method events and mouse actions
 * into caret moves, selections and requests to edit. Caret moves in this layer end in
 * SetCaretAndSelection, which stores the new state and then notifies. The text is not edited here:
 * typing and deleting select what is to go and send tnReplaceSelection, which the listener has to
 * carry out. Positions point into paragraphs and portions, so copies by index are kept beside
 * them. After a new layout, ApplyPending or Reselect must turn these back into positions and find
 * the caret's row again.
 */
#include "TextorInteractive.h"

#include "Graphemes.h"
#include "Portion.h"
#include "Rows.h"
#include "TextorElement.h"
#include "document/Sheet.h"
#include "document/VisualElement.h"
#include "render/SheetCanvas.h"

#include <QInputMethodEvent>
#include <QPainter>

namespace Keyquill {

KQ_DEFINE_CLASS(TTextorInteractive, TItfObject)
KQ_DEFINE_CLASS(TSchemeTextorInteractive, TTextorInteractive)

namespace {

// The exact class is compared, so a portion of a class derived from TTextPortion answers null as
// well. The cluster moves then fall back on the textor's own step by one unit.
const TTextPortion* AsText(const TPortion* APortion)
{
  return APortion && APortion->ClassType() == TTextPortion::StaticClass()
             ? static_cast<const TTextPortion*>(APortion)
             : nullptr;
}

// Typed text as the text may hold it: no control characters but the allowed breaks and tabs, no
// half of a surrogate pair.
QString CleanTyped(QStringView AText, bool ALineBreaks, bool ATabs)
{
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    // A high half goes in only together with the low half behind it, and the index skips that one.
    // A high half at the end of the string or before another character is dropped.
    if (c.isHighSurrogate()) {
      if (i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
        out += c;
        out += AText[++i];
      }
      continue;
    }
    if (c.isLowSurrogate()) continue;
    if (c == u'\r' || c == u'\n') {
      // Both break characters are stored as a carriage return; in a single-line text they vanish
      // without leaving a space.
      if (ALineBreaks) out += u'\r';
      continue;
    }
    if (c == u'\t') {
      if (ATabs) out += c;
      continue;
    }
    if (c.unicode() < 32 || c.unicode() == 127) continue;
    out += c;
  }
  return out;
}

} // namespace

// ATextor must not be null, as its start position is read at once. The selection starts empty at
// the start of the text, and no notification is sent.
TTextorInteractive::TTextorInteractive(TTextor* ATextor) : Textor(ATextor)
{
  Caret = Anchor = Active = Textor->StartPosition();
  CaretRow = Textor->FirstRow();
}

// --- selection and caret

bool TTextorInteractive::SetCaretAndSelection(TRow* ARow, const TTextPosition& ACaret,
                                              const TTextPosition& AActive, const TTextPosition& AAnchor)
{
  // The comparisons need the old fields, so they come before the assignments. Swapping the two
  // ends of a selection, or moving an empty one, does not count as a selection change.
  const bool caretMoved = ARow != CaretRow || ACaret != Caret;
  const bool wasEmpty = Anchor == Active;
  const bool isEmpty = AAnchor == AActive;
  const bool samePair = (AAnchor == Anchor && AActive == Active) || (AAnchor == Active && AActive == Anchor);
  const bool selectionChanged = !(samePair || (wasEmpty && isEmpty));
  CaretRow = ARow;
  Caret = ACaret;
  Active = AActive;
  Anchor = AAnchor;
  // Edits and layouts can replace the portions these positions point to; Reselect finds the places
  // again from the indexes.
  FCaretIndex = Textor->PositionToIndex(Caret);
  FActiveIndex = Textor->PositionToIndex(Active);
  FAnchorIndex = Textor->PositionToIndex(Anchor);
  // The end of a wrapped row and the start of the next can be the same place in the text. This
  // remembers that the caret was shown on the lower row, so that Reselect puts it back there.
  FPreferNext =
      ARow && ARow->PrevRow() && TTextor::Normalize(ACaret) == TTextor::Normalize(ARow->StartPosition());
  // Attributes chosen for the next typed text hold only until the caret or selection is set again,
  // even if it is set to the same place.
  TypingAttributes.Reset(nullptr);
  // Notifications come after all fields are set, so a listener that reads the caret or the
  // selection gets the new state.
  if (caretMoved) Notify(tnCaretMoved, 1);
  if (selectionChanged) Notify(tnSelectionChanged);
  return caretMoved || selectionChanged;
}

void TTextorInteractive::SetCaret(const TTextPosition& APos)
{
  const TTextPosition pos = Textor->CheckPosition(APos);
  SetCaretAndSelection(Textor->RowOfPosition(pos, true), pos, pos, pos);
}

// Active always goes with the caret and Anchor gets the other end, so ACaretAtStart gives a
// reversed selection. Unlike SetCaret, this asks for the row with false, so a caret at a wrap is
// not pushed to the next row.
void TTextorInteractive::Select(const TTextRange& ARange, bool ACaretAtStart)
{
  const TTextRange r = Textor->CheckRange(ARange);
  const TTextPosition caret = ACaretAtStart ? r.StartPos : r.EndPos;
  const TTextPosition other = ACaretAtStart ? r.EndPos : r.StartPos;
  SetCaretAndSelection(Textor->RowOfPosition(caret, false), caret, caret, other);
}

void TTextorInteractive::SelectAll()
{
  Select(Textor->WholeRange(), false);
}

void TTextorInteractive::CollapseSelection()
{
  SetCaretAndSelection(CaretRow, Caret, Caret, Caret);
}

// Always in text order, whichever end the caret is on: with Anchor at 7 and Active at 3 it answers
// 3 to 7.
TTextRange TTextorInteractive::Selection() const
{
  if (Textor->IsBefore(Active, Anchor)) return {Active, Anchor};
  return {Anchor, Active};
}

bool TTextorInteractive::SelectionReversed() const
{
  return Textor->IsBefore(Active, Anchor);
}

QString TTextorInteractive::SelectedText() const
{
  return Textor->RangeText(Selection());
}

// In layout coordinates; Paint adds the layout offset. Empty while the caret has no row, as
// between a new layout and Reselect.
QRect TTextorInteractive::CaretRect() const
{
  if (!CaretRow) return {};
  return Textor->CaretRect(CaretRow, Caret, CaretWidth);
}

// Extending keeps the old anchor, or starts from the old caret when nothing is selected: from 3 to
// 5 and on to 7 gives 3 to 7. A drag that comes back to 3 empties the selection, but the caret is
// then at 3 too, so the next move anchors there again. AKeepSelection moves the caret alone.
bool TTextorInteractive::MoveCaretTo(const TTextPosition& APos, TRow* ARow, bool AExtend, bool AKeepSelection)
{
  if (AKeepSelection) return SetCaretAndSelection(ARow, APos, Active, Anchor);
  TTextPosition anchor = APos;
  if (AExtend) anchor = HasSelection() ? Anchor : Caret;
  return SetCaretAndSelection(ARow, APos, APos, anchor);
}

bool TTextorInteractive::MoveCaretToPoint(const QPoint& APoint, bool AKeepSelection, bool AExtend)
{
  TTextPosition pos;
  TRow* row = nullptr;
  const QPoint current = APoint;
  Textor->PositionAtPoint(APoint, true, AExtend ? &DownPoint : nullptr, AExtend ? &current : nullptr, pos,
                          &row, true);
  if (!pos.Paragraph) return false;
  if (!row) row = Textor->RowOfPosition(pos, true);
  return MoveCaretTo(pos, row, AExtend, AKeepSelection);
}

// Editable unless a callback is set and clears the flag.
bool TTextorInteractive::IsEditable()
{
  bool allowed = true;
  if (EditableCallback) EditableCallback(this, allowed);
  return allowed;
}

TTextAttributes* TTextorInteractive::TypingAttributesNow() const
{
  return TypingAttributes ? TypingAttributes.Get() : Textor->AttributesAt(Caret);
}

// To be called once the rows or portions have been replaced. Clearing CaretRow first keeps the old
// row out of the comparison, so a caret that gets a row is reported as moved even at an unchanged
// index. If one of the three indexes no longer fits, all three go to the start, never just some of
// them.
void TTextorInteractive::Reselect()
{
  CaretRow = nullptr;
  TTextPosition caret, active, anchor;
  if (!Textor->IndexToPosition(FCaretIndex, caret) || !Textor->IndexToPosition(FActiveIndex, active) ||
      !Textor->IndexToPosition(FAnchorIndex, anchor))
    caret = active = anchor = Textor->StartPosition();
  const bool preferNext = FPreferNext;
  SetCaretAndSelection(Textor->RowOfPosition(caret, preferNext), caret, active, anchor);
}

// --- moves

TTextPosition TTextorInteractive::ClusterBefore(const TTextPosition& APos) const
{
  TTextPosition p = Textor->PrevPosition(APos);
  if (const TTextPortion* t = AsText(p.Portion);
      t && p.Offset > 0 && !IsGraphemeBoundary(t->Chars(), p.Offset))
    p.Offset = int(GraphemeBoundaryAtOrBefore(t->Chars(), p.Offset));
  return p;
}

TTextPosition TTextorInteractive::ClusterAfter(const TTextPosition& APos) const
{
  const TTextPosition pos = Textor->CheckPosition(APos);
  if (const TTextPortion* t = AsText(pos.Portion)) {
    const int next = int(NextGraphemeBoundary(t->Chars(), pos.Offset));
    return TTextor::Normalize({pos.Paragraph, pos.Portion, next});
  }
  return Textor->NextPosition(pos);
}

// Takes one step unconditionally, then goes on while the characters on both sides belong to one
// word. In "ab cd" from 5 it goes to 4 and 3 and stops there, if SameWord parts the space from the
// "c".
TTextPosition TTextorInteractive::WordLeft(const TTextPosition& APos) const
{
  TTextPosition pos = ClusterBefore(APos);
  for (;;) {
    int before = 0, after = 0;
    TTextPosition at, next;
    if (!Textor->CharBefore(pos, before, at) || !Textor->CharAfter(pos, after, next)) break;
    if (!Textor->SameWord(before, after)) break;
    pos = ClusterBefore(pos);
  }
  return pos;
}

TTextPosition TTextorInteractive::WordRight(const TTextPosition& APos) const
{
  TTextPosition pos = Textor->CheckPosition(APos);
  const TTextPosition start = pos;
  // Each round compares the character about to be passed with the one behind it. In "ab cd" from
  // 0, "a" and "b" belong together, so it goes to 1; "b" and the space do not, so it passes "b"
  // and stops at 2.
  for (;;) {
    int passed = 0, next = 0;
    TTextPosition at, after;
    if (!Textor->CharAfter(pos, passed, after)) break;
    if (!Textor->CharAfter(after, next, at)) {
      // The last unit of the paragraph: passing it ends the word.
      pos = ClusterAfter(pos);
      break;
    }
    if (!Textor->SameWord(passed, next)) {
      pos = ClusterAfter(pos);
      break;
    }
    pos = ClusterAfter(pos);
  }
  // Where no character follows, as at the end of a paragraph, the loop has not moved; one cluster
  // step lets the caret get past that place.
  if (pos == start) pos = ClusterAfter(start);
  return pos;
}

// The plain layer enters no elements, so the arrow keys step over them; TSchemeTextorInteractive
// overrides this.
bool TTextorInteractive::FocusEmbeddedElement(const TTextPosition&, bool)
{
  return false;
}

bool TTextorInteractive::IsLinkAt(const TTextPosition& APos) const
{
  if (!APos.Portion) return false;
  const TTextAttributes* a = APos.Portion->Attributes();
  return a && a->LinkKind() != TTextAttributes::lkNone;
}

uint8_t TTextorInteractive::FieldCursorKind() const
{
  if (Options & ioDropDown) return ckFieldDropDownBeam;
  if (!Textor->MultiLine()) return (Options & ioElements) ? ckFieldElementsBeam : ckFieldBeam;
  return (Options & ioTextChars) ? ckContainerTextBeam : ckContainerBeam;
}

void TTextorInteractive::SetMouseState(uint8_t AState)
{
  if (MouseState == AState) return;
  MouseState = AState;
  Notify(tnMouseStateChanged);
}

void TTextorInteractive::SetCursorKind(uint8_t AKind)
{
  if (CursorKind == AKind) return;
  CursorKind = AKind;
  Notify(tnCursorChanged);
}

// Null asks for deletion only. TypeText passes the address of a local string, so a listener must
// use or copy the text during the notification and not keep the pointer.
void TTextorInteractive::RequestReplace(const QString* AText)
{
  Notify(tnReplaceSelection, reinterpret_cast<intptr_t>(AText));
}

// --- keys

void TTextorInteractive::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  const bool shift = AShift & Qt::ShiftModifier;
  const bool ctrl = AShift & Qt::ControlModifier;
  switch (AKey) {
  case Qt::Key_Backspace:
  case Qt::Key_Delete: {
    if (!IsEditable()) return;
    // Without a selection the cluster beside the caret is selected first, so that both cases go
    // through the same replacement. The caret keeps its place: at the end of that range for
    // Backspace, at its start for Delete.
    if (!HasSelection()) {
      const bool back = AKey == Qt::Key_Backspace;
      const TTextPosition other = back ? ClusterBefore(Caret) : ClusterAfter(Caret);
      if (other == Textor->CheckPosition(Caret)) {
        AKey = 0;
        return;
      }
      if (back)
        Select({other, Caret}, false);
      else
        Select({Caret, other}, true);
    }
    RequestReplace(nullptr);
    AKey = 0;
    return;
  }
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (ctrl && (Options & ioLinkCtrlEnter)) {
      TTextPosition link = Textor->CheckPosition(Caret);
      // A caret right behind a link may already count as the start of the next portion, so at
      // offset 0 the unit before it is tried too.
      if (!IsLinkAt(link) && Caret.Offset == 0) {
        int c = 0;
        TTextPosition at;
        if (Textor->CharBefore(link, c, at)) link = at;
      }
      if (IsLinkAt(link)) {
        Notify(tnLinkClick, reinterpret_cast<intptr_t>(&link));
        AKey = 0;
      }
    }
    return;
  default:
    break;
  }
  TTextPosition target;
  TRow* row = nullptr;
  switch (AKey) {
  case Qt::Key_Home:
    if (ctrl)
      target = Textor->StartPosition();
    else if (CaretRow) {
      target = CaretRow->StartPosition();
      row = CaretRow;
    } else
      target = Caret.Paragraph->StartPosition();
    break;
  case Qt::Key_End:
    if (ctrl)
      target = Textor->EndPosition();
    else if (CaretRow) {
      // The row is passed on with the position. Looked up again with the preference for the next
      // row, the end of a wrapped row would put the caret one row too low.
      target = CaretRow->EndPosition();
      row = CaretRow;
    } else
      target = Caret.Paragraph->EndPosition();
    break;
  case Qt::Key_Left:
    if (ctrl)
      target = WordLeft(Caret);
    else {
      if (!shift && FocusEmbeddedElement(Caret, false)) {
        AKey = 0;
        return;
      }
      target = ClusterBefore(Caret);
    }
    break;
  case Qt::Key_Right:
    if (ctrl)
      target = WordRight(Caret);
    else {
      if (!shift && FocusEmbeddedElement(Caret, true)) {
        AKey = 0;
        return;
      }
      target = ClusterAfter(Caret);
    }
    break;
  case Qt::Key_Up:
  case Qt::Key_Down: {
    if (ctrl || !CaretRow) return;
    TRow* neighbour = AKey == Qt::Key_Up ? CaretRow->Prev() : CaretRow->Next();
    if (!neighbour) return;
    const QRect caret = CaretRect();
    // Probes one pixel outside the caret: QRect's bottom is its last pixel row, so a caret with
    // top 40 and height 16 gives 56 for Down and 39 for Up. The column comes from the present
    // caret and is not remembered between presses.
    const QPoint at(caret.center().x(), AKey == Qt::Key_Up ? caret.top() - 1 : caret.bottom() + 1);
    Textor->PositionAtPoint(at, true, nullptr, nullptr, target, &row, true);
    if (!target.Paragraph) return;
    break;
  }
  default:
    return;
  }
  if (!row) row = Textor->RowOfPosition(target, true);
  // A move that changes neither caret nor selection, such as Left at the start of the text, leaves
  // the key unused.
  if (MoveCaretTo(target, row, shift, false)) AKey = 0;
}

void TTextorInteractive::KeyUp(int&, Qt::KeyboardModifiers) {}

void TTextorInteractive::KeyPress(QChar& AKey, bool ACtrl)
{
  // A character beyond the first plane comes as two presses; neither half goes in alone.
  if (AKey.isHighSurrogate()) {
    FHighSurrogate = AKey;
    AKey = QChar();
    return;
  }
  QString text(AKey);
  if (AKey.isLowSurrogate()) {
    // A low half without a stored high half is ignored. Any press other than a high half clears
    // the stored one, so it cannot join a later character.
    if (FHighSurrogate.isNull()) return;
    text.prepend(FHighSurrogate);
  }
  FHighSurrogate = QChar();
  if (TypeText(text, ACtrl)) AKey = QChar();
}

// Refuses while the mouse is selecting, since the range being replaced would still be changing.
// True means that the replacement was requested, not that the listener carried it out.
bool TTextorInteractive::TypeText(const QString& AText, bool ACtrl)
{
  if (MouseState != msIdle || AText.isEmpty() || !IsEditable()) return false;
  if (ACtrl) return false;
  const QString text = CleanTyped(AText, Textor->MultiLine(), Textor->TabStops());
  if (text.isEmpty()) return false;
  RequestReplace(&text);
  return true;
}

void TTextorInteractive::InputMethod(const QInputMethodEvent& AEvent)
{
  // The new composition is stored before the commit goes in, so a repaint caused by that edit does
  // not show the old composition beside the committed text. Cleaning can shorten it, hence the
  // cursor is held within the cleaned length: a start of 5 in 3 characters becomes 3.
  FPreedit = CleanTyped(AEvent.preeditString(), false, false);
  FPreeditCursor = int(FPreedit.size());
  for (const QInputMethodEvent::Attribute& a : AEvent.attributes())
    if (a.type == QInputMethodEvent::Cursor) FPreeditCursor = qBound(0, a.start, int(FPreedit.size()));
  if (!AEvent.commitString().isEmpty()) TypeText(AEvent.commitString());
  // The caret rectangle did not move, but what is shown beside it did.
  Notify(tnCaretMoved, 0);
}

// --- mouse

void TTextorInteractive::MouseDown(const QPoint& APoint, bool ALeft, bool AShift, bool ATripleClick,
                                   bool ADoubleClick)
{
  DownPoint = APoint;
  MousePoint = APoint;
  if (!ALeft) return;
  // Double and triple clicks return with the state idle, so moving the mouse after them does not
  // change their selection.
  SetMouseState(msIdle);
  if (ADoubleClick) {
    TTextPosition pos;
    TRow* row = nullptr;
    if (Options & ioLinkDoubleClick) {
      const bool on = Textor->PositionAtPoint(APoint, false, nullptr, nullptr, pos, &row, true);
      if (on && pos.Paragraph && IsLinkAt(pos)) {
        Notify(tnLinkClick, reinterpret_cast<intptr_t>(&pos));
        return;
      }
    }
    Textor->PositionAtPoint(APoint, true, nullptr, nullptr, pos, &row, true);
    if (!pos.Paragraph) return;
    // Stepping over the clicked cluster first keeps a click at the start of a word in that word.
    // In "ab cd" at 3 it goes to 4, WordLeft gives 3 and WordRight 5; WordLeft from 3 itself would
    // go to an earlier place.
    const TTextPosition left = WordLeft(ClusterAfter(pos));
    TTextPosition start = left;
    if (Textor->IsBefore(pos, start)) start = pos;
    const TTextPosition end = WordRight(start);
    if (start != end && Textor->IsBefore(start, end)) {
      Select({start, end}, false);
      return;
    }
    const TTextPosition after = ClusterAfter(pos);
    if (after != pos) Select({pos, after}, false);
    return;
  }
  if (ATripleClick) {
    TTextPosition pos;
    TRow* row = nullptr;
    Textor->PositionAtPoint(APoint, false, nullptr, nullptr, pos, &row, true);
    if (!pos.Paragraph) return;
    TParagraph* p = pos.Paragraph;
    // The selection runs to the start of the next paragraph and so takes in the break; the last
    // paragraph has none and ends at its own end.
    const TTextPosition end = p->Next() ? p->Next()->StartPosition() : p->EndPosition();
    Select({p->StartPosition(), end}, false);
    return;
  }
  MoveCaretToPoint(APoint, false, AShift);
  SetMouseState(msSelecting);
  SetCursorKind(FieldCursorKind());
}

void TTextorInteractive::MouseMove(const QPoint& APoint, bool)
{
  MousePoint = APoint;
  if (MouseState == msSelecting) {
    MoveCaretToPoint(APoint, false, true);
    return;
  }
  uint8_t kind = FieldCursorKind();
  if (Options & ioLinkDoubleClick) {
    TTextPosition pos;
    if (Textor->PositionAtPoint(APoint, false, nullptr, nullptr, pos, nullptr, true) && pos.Paragraph &&
        IsLinkAt(pos))
      kind = ckLink;
  }
  SetCursorKind(kind);
}

void TTextorInteractive::MouseUp(const QPoint& APoint, bool ALeft)
{
  MousePoint = APoint;
  if (!ALeft) return;
  SetMouseState(msIdle);
  SetCursorKind(FieldCursorKind());
}

// Ends a drag and drops the unfinished composition and a waiting surrogate half, so that neither
// turns up when typing starts again.
void TTextorInteractive::FocusLost()
{
  SetMouseState(msIdle);
  SetCursorKind(FieldCursorKind());
  FPreedit.clear();
  FHighSurrogate = QChar();
}

// --- painting

void TTextorInteractive::Paint(TCustomSheetCanvas* ACanvas, int APaintFlags)
{
  Textor->PaintParagraphBackgrounds(ACanvas);
  const int marks = (APaintFlags & pfMarks) ? TTextor::lfMarks : 0;
  if ((APaintFlags & pfSelection) && HasSelection()) {
    const TTextRange sel = Selection();
    const int selected = TTextor::lfSelected | ((APaintFlags & pfSecondColor) ? TTextor::lfSecondColor : 0);
    // The three ranges meet at the selection's ends, so each part of the text is painted once, and
    // only the middle one gets the selection's look.
    Textor->Paint(ACanvas, marks, false, {Textor->StartPosition(), sel.StartPos});
    Textor->Paint(ACanvas, marks | selected, Options & ioSelectBreaks, sel);
    Textor->Paint(ACanvas, marks, false, {sel.EndPos, Textor->EndPosition()});
  } else {
    Textor->Paint(ACanvas, marks, false, Textor->WholeRange());
  }
  if (FPreedit.isEmpty() || !CaretRow || !ACanvas->Painter()) return;
  // The composition is shown at the caret, underlined, and is no part of the text until committed.
  const TTextAttributes* a = TypingAttributesNow();
  if (!a) a = Textor->DefaultTextAttributes();
  if (!a) return;
  QPainter& painter = *ACanvas->Painter();
  const QRect caret = CaretRect().translated(Textor->LayoutOffset());
  const QRect row = Textor->RowRect(CaretRow).translated(Textor->LayoutOffset());
  // BaselineY and Top share one origin, so their difference is the baseline's depth in the row: a
  // row painted at 45 with Top 40 and BaselineY 52 has its baseline at 57 and the underline at 59.
  const int baseline = row.top() + CaretRow->BaselineY() - CaretRow->Top();
  int width = 0;
  const int left = caret.left();
  const int w = a->TextWidth(FPreedit);
  // The background covers the text behind the caret for the width of the composition; nothing is
  // laid out again to make room.
  a->PaintBackground(painter, QRect(left, row.top(), w, row.height()));
  a->DrawText(painter, width, FPreedit, baseline, left, row.top(), row.bottom() + 1);
  painter.drawLine(left, baseline + 2, left + width, baseline + 2);
}

// --- TSchemeTextorInteractive

TSchemeTextorInteractive::TSchemeTextorInteractive(TSchemeTextor* ATextor) : TTextorInteractive(ATextor) {}

// Kept by index, because the layout that comes before ApplyPending may replace the portions. A
// second call overwrites the first.
void TSchemeTextorInteractive::SetPending(const TTextIndexRange& ARange, bool ACaretAtStart)
{
  PendingRange = ARange;
  PendingCaretAtStart = ACaretAtStart;
  PendingIsIndex = true;
  HasPending = true;
}

void TSchemeTextorInteractive::ApplyPending()
{
  // The rows were made again.
  CaretRow = nullptr;
  if (HasPending) {
    // Cleared before Select, whose notifications may lead back here, so that a range is applied
    // only once. A range that no longer fits the text is dropped, and the old caret and selection
    // are restored instead.
    HasPending = false;
    TTextRange r;
    if (Textor->IndexToRange(PendingRange, r)) {
      Select(r, PendingCaretAtStart);
      return;
    }
  }
  Reselect();
}

bool TSchemeTextorInteractive::FocusEmbeddedElement(const TTextPosition& APos, bool AForward)
{
  TTextPosition at = Textor->CheckPosition(APos);
  if (!AForward) {
    int c = 0;
    // Going back, the element to enter is the unit before the caret; its position replaces the
    // caret's for the checks below. Any false answer makes KeyDown move the caret over the unit as
    // usual.
    if (!Textor->CharBefore(at, c, at)) return false;
  }
  auto* portion = dynamic_cast<TElementPortion*>(at.Portion);
  if (!portion || at.Offset != 0 || !portion->Element()) return false;
  TVisualElement* element = portion->Element();
  TVisualElement* target = nullptr;
  if (!element->FindFocusable(true, AForward, true, true, target) || !target) return false;
  if (!element->Sheet) return false;
  // The focus leaves this text, and its element keeps an interactive layer only while focused, so
  // no member may be used after this call; KeyDown likewise just clears the key and returns.
  element->Sheet->SetFocused(target);
  return true;
}

} // namespace Keyquill
