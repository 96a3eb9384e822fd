/*
 * Edits and walks a text kept as a chain of paragraphs, each a chain of portions. Public calls
 * check and normalize their positions first and pass them to Do... methods, which take that for
 * granted. Edits merge into a neighbouring portion of the same class and attributes where they
 * can, and split or create portions otherwise. Two nested counters, one for updates and one for
 * layout locks, hold back layout and change notices, so a compound edit ends in one layout and one
 * notice. FChangeMark tells the invalidations made meanwhile where the edit began.
 */
#include "Textor.h"

#include "document/VisualElement.h"
#include "foundation/DirectionalList.h"

#include <QChar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Keyquill {

KQ_DEFINE_CLASS(TTextor, TObject)

namespace {

// Null gives false, so a walk that skips element portions stops at the paragraph end.
bool IsElementPortion(const TPortion* APortion)
{
  return APortion && APortion->InheritsFrom(TElementPortion::StaticClass());
}

// The portion right in front of a position with offset 0.
TPortion* PortionInFront(const TTextPosition& APos)
{
  // A null portion is the paragraph end, so the last portion lies in front of it. The result is
  // null at the start of a paragraph and in an empty one.
  return APos.Portion ? APos.Portion->Prev() : APos.Paragraph->LastPortion();
}

// Splits APortion at AIndex (0 < AIndex < Length); the tail follows it with the same attributes.
TPortion* SplitPortion(TPortion* APortion, int AIndex)
{
  TPortion* tail = TPortion::Create(APortion->ClassType(), APortion->Paragraph(), APortion->Next(),
                                    APortion->Attributes());
  // The tail is already linked into the paragraph while still empty. If moving the units fails it
  // has to go again, or an empty portion would stay behind.
  try {
    APortion->SplitTo(tail, AIndex);
  } catch (...) {
    delete tail;
    throw;
  }
  APortion->Paragraph()->Invalidate();
  return tail;
}

// A new portion of AClass in front of ABefore holding AContent; null when the content gives it no
// units, since a portion never stands empty.
TPortion* CreateFilled(const TClass* AClass, TParagraph* AParagraph, TPortion* ABefore,
                       const TPortionContent& AContent, TTextAttributes* AAttributes)
{
  TPortion* p = TPortion::Create(AClass, AParagraph, ABefore, AAttributes);
  int n = 0;
  try {
    n = p->Insert(0, AContent);
  } catch (...) {
    delete p;
    throw;
  }
  if (n > 0) return p;
  delete p;
  return nullptr;
}

// Word classes for word-wise moves: blanks join the word before them.
int WordClass(int AChar)
{
  // A space, a tab and a no-break space are class 0, word characters 1, other signs 2. One UTF-16
  // unit cannot tell what a surrogate pair stands for, so surrogates count as word characters and
  // join the letters beside them.
  if (AChar == 32 || AChar == 9 || AChar == 160) return 0;
  const QChar c{char16_t(AChar)};
  if (c.isLetterOrNumber() || c.isMark() || AChar == '_' || c.isSurrogate()) return 1;
  return 2;
}

} // namespace

// Marks the invalidations of an edit as coming from one unit of one paragraph on, for the time of
// the edit; nested edits mark their own.
struct TChangeScope
{
  // Where an edit of AParagraph at (APortion, AOffset) begins, in units. Only a laid-out paragraph
  // gets its place: one changed already since its layout counts as changed from its start anyway,
  // and a run of edits in one update (a paste) walks no portions.
  static int From(const TParagraph* AParagraph, const TPortion* APortion, int AOffset)
  {
    if (!AParagraph->RowsValid || !AParagraph->FirstRow()) return 0;
    return AParagraph->CharIndexOf(APortion, AOffset);
  }

  TTextor& Textor;
  TTextor::TChangeMark Saved;
  TChangeScope(TTextor& ATextor, const TParagraph* AParagraph, int AFrom)
      : Textor(ATextor), Saved(ATextor.FChangeMark)
  {
    // The old mark was copied by the initializers above, before this line overwrites it. The
    // destructor puts it back on an exception too.
    Textor.FChangeMark = {AParagraph, AFrom};
  }
  // A copy would restore the saved mark a second time, perhaps after a later edit has set its own.
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;
  ~TChangeScope() { Textor.FChangeMark = Saved; }
};

TTextor::TTextor(bool AStartLocked)
{
  if (AStartLocked) FLayoutLock = 1;
  // The first paragraph arrives without notifications: nothing observes a text being made.
  auto* p = new TParagraph();
  p->FTextor = this;
  TBidirectionalList::InsertBefore<TParagraphLinks>(p, static_cast<TParagraph*>(nullptr), FLastParagraph,
                                                    FFirstParagraph);
}

TTextor::~TTextor()
{
  // The flag keeps RemoveParagraph from adding a fresh paragraph when the last one goes, which
  // would keep the loop below running for ever. The two raised counters hold back Layout and
  // Changed while the text is coming apart.
  FDestroying = true;
  ++FUpdateCount;
  ++FLayoutLock;
  while (FLastParagraph)
    delete FLastParagraph;
}

int TTextor::ParagraphCount() const
{
  EnsureParagraphIndex();
  return int(FParagraphIndex.size());
}

void TTextor::EnsureParagraphIndex() const
{
  // The numbers in FIndex are good only while this flag is set. Adding or removing a paragraph
  // clears it, and the next caller that needs numbers pays for one walk over the paragraphs, so
  // many edits in a row cost no renumbering.
  if (FParagraphIndexValid) return;
  FParagraphIndex.clear();
  for (TParagraph* p = FFirstParagraph; p; p = p->Next()) {
    p->FIndex = int(FParagraphIndex.size());
    FParagraphIndex.push_back(p);
  }
  FParagraphIndexValid = true;
}

bool TTextor::IsBreakBetween(int APrevChar, int ANextChar) const
{
  // -1 means there is no character on that side. The break comes after a blank, not before it: in
  // "a b" it lies between the space and b.
  return APrevChar == -1 || ANextChar == -1 || APrevChar == 32 || APrevChar == 9;
}

const TClass* TTextor::ParagraphAttributesClass() const
{
  return TParagraphAttributes::StaticClass();
}

const TClass* TTextor::TextAttributesClass() const
{
  return TTextAttributes::StaticClass();
}

bool TTextor::SameWord(int APrevChar, int ANextChar) const
{
  if (APrevChar == -1 || ANextChar == -1) return false;
  // The two halves of a pair must not be parted.
  if (QChar::isHighSurrogate(char32_t(APrevChar)) && QChar::isLowSurrogate(char32_t(ANextChar))) return true;
  const int next = WordClass(ANextChar);
  // A blank belongs to whatever stands before it, but a word after a blank begins anew. In "ab
  // cd" the one boundary lies in front of c: b and the space give next == 0, while the space and c
  // give classes 0 and 1.
  return next == 0 || next == WordClass(APrevChar);
}

// --- bookkeeping

void TTextor::BeginUpdate()
{
  ++FUpdateCount;
  LockLayout();
}

void TTextor::EndUpdate()
{
  if (FUpdateCount <= 0) throw ETextError(QStringLiteral("A text update was ended that was not begun"));
  {
    // The count drops only after UnlockLayout, so a content change reported during that call is
    // still gathered into FChangePending. Doing it in a destructor keeps the count right when the
    // layout throws.
    struct TDecrement
    {
      int& Count;
      ~TDecrement() { --Count; }
    } decrement{FUpdateCount};
    UnlockLayout();
  }
  // Only the outermost update gives the notice, and it does so after the layout. The flag is
  // cleared first, so an update begun from within Changed starts with a clean state.
  if (FUpdateCount == 0 && FChangePending) {
    FChangePending = false;
    Changed();
  }
}

void TTextor::LockLayout()
{
  ++FLayoutLock;
}

void TTextor::UnlockLayout()
{
  if (FLayoutLock <= 0)
    throw ETextError(QStringLiteral("The text layout was unlocked more often than locked"));
  // The pending flag is cleared before the request, since RequestLayout may set it again.
  // FChangePending tells the layout whether content changed during the lock or only a layout was
  // asked for.
  if (--FLayoutLock == 0 && FLayoutPending) {
    FLayoutPending = false;
    RequestLayout(FChangePending);
  }
}

void TTextor::RequestLayout(bool AContentChanged)
{
  // A request made by the running layout itself is dropped, which prevents recursion.
  if (FInLayout) return;
  if (FLayoutLock <= 0)
    Layout(AContentChanged);
  else
    FLayoutPending = true;
}

void TTextor::ContentChanged()
{
  // Layout is requested before the notice, so with nothing locked Changed finds the rows already
  // laid out. Changes reported from inside a layout give no notice.
  RequestLayout(true);
  if (FInLayout) return;
  if (FUpdateCount > 0)
    FChangePending = true;
  else
    Changed();
}

// --- paragraphs

void TTextor::CheckParagraph(const TParagraph* AParagraph) const
{
  if (!AParagraph || AParagraph->FTextor != this)
    throw ETextError(QStringLiteral("The paragraph is not in this text"));
}

TParagraph* TTextor::AddParagraph(TParagraph* ABefore)
{
  // Null is allowed here and appends the paragraph at the end of the text.
  if (ABefore) CheckParagraph(ABefore);
  // One layout for the new paragraph and the move of the one after it.
  TTextorUpdate update(*this);
  auto* p = new TParagraph();
  p->FTextor = this;
  TBidirectionalList::InsertBefore<TParagraphLinks>(p, ABefore, FLastParagraph, FFirstParagraph);
  FParagraphIndexValid = false;
  NoteLayoutWork(nullptr);
  if (ABefore) ABefore->InvalidateTop();
  p->Invalidate();
  return p;
}

void TTextor::RemoveParagraph(TParagraph* AParagraph)
{
  CheckParagraph(AParagraph);
  // The neighbour has to be read before Extract takes the paragraph out of the chain. It moves up
  // afterwards, so its top is invalidated below.
  TParagraph* next = AParagraph->Next();
  TBidirectionalList::Extract<TParagraphLinks>(AParagraph, FLastParagraph, FFirstParagraph);
  FParagraphIndexValid = false;
  NoteLayoutWork(nullptr);
  // Entries and the mark that point to this paragraph are dropped, because the caller may delete
  // it next. This method itself only unlinks it and does not free it.
  std::erase_if(FChangedFrom, [&](const auto& AEntry) { return AEntry.first == AParagraph; });
  NoteContentRight(AParagraph->ContentRight(), 0);
  if (FChangeMark.Paragraph == AParagraph) FChangeMark = {};
  AParagraph->FTextor = nullptr;
  if (next) next->InvalidateTop();
  ContentChanged();
  // A text keeps at least one paragraph, so positions have a place to stand; only the destructor
  // lets the last one go.
  if (!FFirstParagraph && !FDestroying) AddParagraph(nullptr);
}

void TTextor::Clear()
{
  TTextorUpdate update(*this);
  // Deleting from the end spares the first paragraph. It stays as the same object, so no
  // replacement has to be made, and it is then emptied portion by portion.
  while (FLastParagraph != FFirstParagraph)
    delete FLastParagraph;
  while (TPortion* p = FFirstParagraph->LastPortion())
    delete p;
}

bool TTextor::IsEmpty() const
{
  // Two empty paragraphs are not an empty text: the break between them counts as content.
  return !FFirstParagraph || (FFirstParagraph == FLastParagraph && FFirstParagraph->IsEmpty());
}

TPortion* TTextor::FirstPortion() const
{
  for (TParagraph* p = FFirstParagraph; p; p = p->Next())
    if (p->FirstPortion()) return p->FirstPortion();
  return nullptr;
}

// --- checking positions

TTextPosition TTextor::Normalize(const TTextPosition& APos)
{
  // The place between two portions could be written as the end of one or the start of the next;
  // the second form is the one used. With portions "ab" and "cd", {ab, 2} becomes {cd, 0}, and
  // {cd, 2} becomes the paragraph end. Without this, == and DoIsBefore would tell equal places
  // apart.
  if (APos.Portion && APos.Offset >= APos.Portion->Length()) return {APos.Paragraph, APos.Portion->Next(), 0};
  return APos;
}

TTextPosition TTextor::CheckPosition(const TTextPosition& APos) const
{
  if (!APos.Paragraph || APos.Paragraph->FTextor != this)
    throw ETextError(QStringLiteral("The position is not in this text"));
  if (APos.Portion) {
    if (APos.Portion->Paragraph() != APos.Paragraph)
      throw ETextError(QStringLiteral("The position's portion is not in its paragraph"));
    // An offset equal to the length is accepted, and Normalize then moves it to the next portion.
    if (APos.Offset < 0 || APos.Offset > APos.Portion->Length())
      throw ETextError(QStringLiteral("Offset %1 lies outside a portion of %2 units")
                           .arg(APos.Offset)
                           .arg(APos.Portion->Length()));
    return Normalize(APos);
  }
  if (APos.Offset != 0) throw ETextError(QStringLiteral("A paragraph end has no offset"));
  return APos;
}

TTextRange TTextor::CheckRange(const TTextRange& ARange) const
{
  TTextRange r{CheckPosition(ARange.StartPos), CheckPosition(ARange.EndPos)};
  // DoIsBefore is false for equal positions, so equality is tested first to let an empty range
  // through.
  if (!(r.StartPos == r.EndPos) && !DoIsBefore(r.StartPos, r.EndPos))
    throw ETextError(QStringLiteral("The range ends before it starts"));
  return r;
}

// --- inserting

TTextRange TTextor::InsertContent(const TTextPosition& APos, const TClass* APortionClass,
                                  const TPortionContent& AContent, TTextAttributes* AAttributes)
{
  const TTextPosition pos = CheckPosition(APos);
  if (!APortionClass || !APortionClass->InheritsFrom(TPortion::StaticClass()))
    throw ETextError(QStringLiteral("Not a portion class"));
  return DoInsertContent(pos, APortionClass, AContent, AAttributes);
}

TTextRange TTextor::DoInsertContent(const TTextPosition& APos, const TClass* APortionClass,
                                    const TPortionContent& AContent, TTextAttributes* AAttributes)
{
  // Content without units leaves the text untouched and opens no update, so it causes no layout
  // and no notice.
  if (!AContent.Element && AContent.Chars.isEmpty() && AContent.Count <= 0) return {APos, APos};
  CheckAttributesHoldable(AAttributes);
  TTextorUpdate update(*this);
  TParagraph* par = APos.Paragraph;
  // The place is worked out before the edit, while the paragraph's layout still stands; afterwards
  // From would give 0.
  TChangeScope scope(*this, par, TChangeScope::From(par, APos.Portion, APos.Offset));
  TTextRange r;
  // Tries to grow an existing portion instead of making a new one, and sets r to the units added.
  // A null portion, another class or other attributes refuse.
  auto into = [&](TPortion* APortion, int AOffset) {
    if (!APortion || APortion->ClassType() != APortionClass || !APortion->SameAttributes(AAttributes))
      return false;
    const int n = APortion->Insert(AOffset, AContent);
    r = {{par, APortion, AOffset}, Normalize({par, APortion, AOffset + n})};
    return true;
  };
  // The portion at the position comes first, then, at a boundary, the one in front. Between bold
  // "ab" and plain "cd" the position is {cd, 0}: plain characters go into cd at 0, bold ones into
  // ab at 2.
  bool done = into(APos.Portion, APos.Offset);
  if (!done && APos.Offset == 0)
    if (TPortion* front = PortionInFront(APos)) done = into(front, front->Length());
  if (!done) {
    // Only a place inside a portion needs a split. Otherwise the new portion goes in front of the
    // one at the position, or to the paragraph's end when that is null.
    TPortion* tail = APos.Portion && APos.Offset > 0 ? SplitPortion(APos.Portion, APos.Offset) : APos.Portion;
    TPortion* p = CreateFilled(APortionClass, par, tail, AContent, AAttributes);
    if (!p) return {APos, APos};
    r = {{par, p, 0}, Normalize({par, p, p->Length()})};
  }
  par->Invalidate();
  return r;
}

TTextRange TTextor::InsertChars(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes)
{
  return DoInsertContent(CheckPosition(APos), TTextPortion::StaticClass(), TPortionContent::OfChars(AChars),
                         AAttributes);
}

TTextRange TTextor::InsertTabStops(const TTextPosition& APos, int ACount, TTextAttributes* AAttributes)
{
  return DoInsertContent(CheckPosition(APos), TTabStopsPortion::StaticClass(),
                         TPortionContent::OfTabStops(ACount), AAttributes);
}

TTextRange TTextor::InsertElement(const TTextPosition& APos, TVisualElement* AElement,
                                  TTextAttributes* AAttributes)
{
  const TTextPosition pos = CheckPosition(APos);
  if (!AElement) throw ETextError(QStringLiteral("No element to insert"));
  // An element belongs to one portion at a time, so it has to leave its old text before it can be
  // inserted here.
  if (AElement->Portion()) throw ETextError(QStringLiteral("The element is already embedded in a text"));
  return DoInsertContent(pos, TElementPortion::StaticClass(), TPortionContent::OfElement(AElement),
                         AAttributes);
}

TTextRange TTextor::InsertText(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes)
{
  return DoInsertText(CheckPosition(APos), AChars, AAttributes);
}

TTextRange TTextor::InsertText(const TTextPosition& APos, const QString& AChars, TTextAttributes* AAttributes)
{
  return DoInsertText(CheckPosition(APos), AChars, AAttributes, &AChars);
}

namespace {

// The first position from AFrom on that holds a character of 13 or below (tab, line feed, carriage
// return and the other controls), or ALength; eight characters at a time where the processor can.
qsizetype SkipPlainChars(const char16_t* AChars, qsizetype AFrom, qsizetype ALength)
{
  qsizetype j = AFrom;
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi16(13);
  // The bound keeps the eight-character load inside the string; the plain loop below takes the
  // rest, at most seven characters here, or the whole string without SSE2.
  for (; j + 8 <= ALength; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AChars + j));
    // Lanes of 13 or below saturate to zero.
    const unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, limit), _mm_setzero_si128())));
    // The mask has two bits for a 16-bit lane, hence the division. A line feed in lane 3 sets bits
    // 6 and 7, the lowest set bit is 6, and 6 / 2 gives j + 3.
    if (mask) return j + qsizetype(__builtin_ctz(mask)) / 2;
  }
#endif
  while (j < ALength && AChars[j] > 13)
    ++j;
  return j;
}

// Cuts AChars into runs as MultiLine and TabStops say: ARun(start, end, tabs) for each run of
// characters or of tabs, ABreak() for each paragraph break (CR LF and LF CR make one, CR CR and
// LF LF two).
template <class R, class B>
void ForEachRun(QStringView AChars, bool AMultiLine, bool ATabStops, R&& ARun, B&& ABreak)
{
  qsizetype runStart = 0;
  bool runTabs = false;
  auto flush = [&](qsizetype AEnd) {
    // Empty runs are not reported, so a break at the very start or two breaks in a row call ARun
    // for nothing.
    if (AEnd > runStart) ARun(runStart, AEnd, runTabs);
  };
  const qsizetype n = AChars.size();
  const char16_t* const chars = AChars.utf16();
  // With both options on, "ab", two tabs, "c", CR LF and "d" give the runs 0-2, 2-4 (tabs) and
  // 4-5, a break, and then 7-8.
  for (qsizetype i = 0; i < n;) {
    // Most characters are none of the three: skip them in a tight loop.
    if (!runTabs) {
      i = SkipPlainChars(chars, i, n);
      if (i >= n) break;
    }
    const char16_t c = chars[i];
    if (AMultiLine && (c == 13 || c == 10)) {
      flush(i);
      qsizetype j = i + 1;
      if (j < n && chars[j] == (c == 13 ? 10 : 13)) ++j;
      ABreak();
      // runTabs may still be true from tabs in front of the break. If no tab follows, the next
      // character flushes an empty run, which is skipped, and sets it right.
      i = runStart = j;
      continue;
    }
    if (ATabStops && (c == 9) != runTabs) {
      flush(i);
      runStart = i;
      runTabs = c == 9;
    }
    // Reached by tabs within a tab run and by controls that do not cut here; both stay in the
    // current run.
    ++i;
  }
  flush(n);
}

} // namespace

TTextRange TTextor::DoInsertText(const TTextPosition& APos, QStringView AChars, TTextAttributes* AAttributes,
                                 const QString* AWhole)
{
  if (AChars.isEmpty()) return {APos, APos};
  CheckAttributesHoldable(AAttributes);
  TTextorUpdate update(*this);
  const bool multiLine = MultiLine();
  const bool tabStops = TabStops();
  auto content = [&](qsizetype AStart, qsizetype AEnd) {
    return TPortionContent::OfPart(AChars.mid(AStart, AEnd - AStart), AWhole);
  };
  // With neither option on, tabs and line ends stay ordinary characters and the string goes in as
  // one piece.
  if (!multiLine && !tabStops)
    return DoInsertContent(APos, TTextPortion::StaticClass(), content(0, AChars.size()), AAttributes);

  TTextRange result{APos, APos};
  TTextPosition at = APos;
  bool any = false;
  // Joins the pieces into one range and moves the insertion point behind each. The start is taken
  // from the first piece rather than from APos, because that piece may have been merged into the
  // portion in front.
  auto note = [&](const TTextRange& ARange) {
    if (!any) result.StartPos = ARange.StartPos;
    any = true;
    result.EndPos = ARange.EndPos;
    at = ARange.EndPos;
  };
  ForEachRun(
      AChars, multiLine, tabStops,
      [&](qsizetype AStart, qsizetype AEnd, bool ATabs) {
        if (ATabs)
          note(DoInsertContent(at, TTabStopsPortion::StaticClass(),
                               TPortionContent::OfTabStops(int(AEnd - AStart)), AAttributes));
        else
          note(DoInsertContent(at, TTextPortion::StaticClass(), content(AStart, AEnd), AAttributes));
      },
      [&] { note(DoSplitParagraph(at, AAttributes)); });
  return result;
}

// --- appending a text being loaded

TTextAppender::TTextAppender(TTextor& ATextor)
    : FTextor(ATextor), FUpdate(ATextor), FMultiLine(ATextor.MultiLine()), FTabStops(ATextor.TabStops())
{
}

void TTextAppender::Content(const TClass* APortionClass, const TPortionContent& AContent,
                            TTextAttributes* AAttributes)
{
  CheckAttributesHoldable(AAttributes);
  TParagraph* par = FTextor.LastParagraph();
  TPortion* last = par->LastPortion();
  // Growing the last portion keeps a text that arrives in many small pieces from ending up as many
  // small portions.
  if (last && last->ClassType() == APortionClass && last->SameAttributes(AAttributes)) {
    last->Insert(last->Length(), AContent);
    par->Invalidate();
    return;
  }
  CreateFilled(APortionClass, par, nullptr, AContent, AAttributes);
}

void TTextAppender::Text(const QString& AChars, TTextAttributes* AAttributes)
{
  if (AChars.isEmpty()) return;
  auto run = [&](qsizetype AStart, qsizetype AEnd, bool ATabs) {
    if (ATabs)
      Content(TTabStopsPortion::StaticClass(), TPortionContent::OfTabStops(int(AEnd - AStart)), AAttributes);
    else
      Content(TTextPortion::StaticClass(),
              TPortionContent::OfPart(QStringView(AChars).mid(AStart, AEnd - AStart), &AChars), AAttributes);
  };
  if (!FMultiLine && !FTabStops)
    run(0, AChars.size(), false);
  else
    ForEachRun(AChars, FMultiLine, FTabStops, run, [&] { Break(AAttributes); });
}

void TTextAppender::Element(TVisualElement* AElement, TTextAttributes* AAttributes)
{
  if (!AElement) throw ETextError(QStringLiteral("No element to insert"));
  if (AElement->Portion()) throw ETextError(QStringLiteral("The element is already embedded in a text"));
  Content(TElementPortion::StaticClass(), TPortionContent::OfElement(AElement), AAttributes);
}

void TTextAppender::Break(TTextAttributes* AAttributes)
{
  CheckAttributesHoldable(AAttributes);
  // Has to be read before AddParagraph, after which the last paragraph is the new one.
  TParagraph* old = FTextor.LastParagraph();
  TParagraph* created = FTextor.AddParagraph(nullptr);
  created->SetParagraphAttributes(old->ParagraphAttributes());
  created->SetTextAttributes(AAttributes);
}

TTextRange TTextor::SplitParagraph(const TTextPosition& APos, TTextAttributes* AAttributes)
{
  return DoSplitParagraph(CheckPosition(APos), AAttributes);
}

TTextRange TTextor::DoSplitParagraph(const TTextPosition& APos, TTextAttributes* AAttributes)
{
  CheckAttributesHoldable(AAttributes);
  TTextorUpdate update(*this);
  TParagraph* old = APos.Paragraph;
  TChangeScope scope(*this, old, TChangeScope::From(old, APos.Portion, APos.Offset));
  TParagraph* created = AddParagraph(old->Next());
  bool moved = false;
  if (APos.Portion) {
    TPortion* tail = APos.Offset > 0 ? SplitPortion(APos.Portion, APos.Offset) : APos.Portion;
    // Takes portions from the old paragraph's end back to the tail and puts each in front of those
    // already moved, which keeps their order. The tail is in the old paragraph, so the loop ends
    // there.
    for (;;) {
      TPortion* p = old->LastPortion();
      old->RemovePortion(p);
      created->InsertPortion(p, created->FirstPortion());
      moved = true;
      if (p == tail) break;
    }
  }
  created->SetParagraphAttributes(old->ParagraphAttributes());
  // When portions moved, the old paragraph's end moved with them and its text attributes go along.
  // A split at the very end makes an empty paragraph, which takes the attributes passed in.
  created->SetTextAttributes(moved ? old->TextAttributes() : AAttributes);
  return {old->EndPosition(), created->StartPosition()};
}

// --- deleting and re-attributing

TTextPosition TTextor::DeleteRange(const TTextRange& ARange)
{
  return DoDeleteRange(CheckRange(ARange));
}

TTextPosition TTextor::DoDeleteRange(const TTextRange& ARange)
{
  if (ARange.IsEmpty()) return ARange.StartPos;
  TTextorUpdate update(*this);
  TParagraph* first = ARange.StartPos.Paragraph;
  TParagraph* last = ARange.EndPos.Paragraph;
  TChangeScope scope(*this, first,
                     TChangeScope::From(first, ARange.StartPos.Portion, ARange.StartPos.Offset));
  TTextPosition result = ARange.StartPos;
  // A null portion stands for a paragraph's end. Paragraphs strictly between the first and the
  // last are deleted there; those two stay, because they are joined below.
  auto visit = [&](TParagraph* AParagraph, TTextPosition& APos, bool&, int ACount) {
    TPortion* p = APos.Portion;
    if (!p) {
      if (AParagraph != first && AParagraph != last) delete AParagraph;
    } else if (ACount < p->Length()) {
      p->Delete(APos.Offset, ACount);
      AParagraph->Invalidate();
      // Deleting up to the portion's end leaves the start position on its new end. With "abcd" cut
      // from 2 to 4, offset 2 is now the length and moves to the next portion.
      if (result.Portion == p) result = Normalize(result);
    } else {
      // The successor has to be read before the delete. The result moves on with each portion
      // removed, until it meets one that stays or the paragraph's end.
      if (result.Portion == p) result = {result.Paragraph, p->Next(), 0};
      delete p;
    }
  };
  DoForEachInRange(ARange, false, visit);
  if (first != last) {
    // The portion named here is still in the last paragraph, but the loop below moves it into the
    // first. Deleting from {abc, 1} to {def, 2} across two paragraphs leaves "a" and "f" in the
    // first, with the result in front of "f".
    if (!result.Portion) result = {first, last->FirstPortion(), 0};
    while (TPortion* p = last->FirstPortion()) {
      last->RemovePortion(p);
      first->InsertPortion(p, nullptr);
    }
    delete last;
  }
  return result;
}

TTextRange TTextor::ApplyAttributes(const TTextRange& ARange, bool AIncludeLastEnd,
                                    TTextAttributes* AAttributes)
{
  const TTextRange range = CheckRange(ARange);
  CheckAttributesHoldable(AAttributes);
  TTextorUpdate update(*this);
  TChangeScope scope(
      *this, range.StartPos.Paragraph,
      TChangeScope::From(range.StartPos.Paragraph, range.StartPos.Portion, range.StartPos.Offset));
  TTextRange r = range;
  // A split takes units away from APortion, so the ends of the returned range that lay at or
  // behind the cut are moved to the tail.
  auto moved = [&](TPortion* APortion, int AIndex, TPortion* ATail) {
    for (TTextPosition* pos : {&r.StartPos, &r.EndPos})
      if (pos->Portion == APortion && pos->Offset >= AIndex)
        *pos = {pos->Paragraph, ATail, pos->Offset - AIndex};
  };
  auto visit = [&](TParagraph* AParagraph, TTextPosition& APos, bool&, int ACount) {
    TPortion* p = APos.Portion;
    if (!p) {
      AParagraph->SetTextAttributes(AAttributes);
      return;
    }
    if (ACount < p->Length()) {
      const int end = APos.Offset + ACount;
      // The rear cut comes first, so APos.Offset still holds for the front one. For units 2 to 4
      // of "abcdef" the cuts give "abcd" and "ef", then "ab" and "cd"; "cd" gets the attributes
      // and the range becomes {cd, 0} to {ef, 0}.
      if (end < p->Length()) moved(p, end, SplitPortion(p, end));
      if (APos.Offset > 0) {
        TPortion* tail = SplitPortion(p, APos.Offset);
        moved(p, APos.Offset, tail);
        p = tail;
      }
    }
    p->SetAttributes(AAttributes);
  };
  DoForEachInRange(range, AIncludeLastEnd, visit);
  return r;
}

// --- plain text

QString TTextor::RangeText(const TTextRange& ARange) const
{
  const TTextRange range = CheckRange(ARange);
  // The walk is not const because other callers edit through it; the two visitors here only read.
  auto* self = const_cast<TTextor*>(this);
  qsizetype n = 0;
  auto count = [&](TParagraph*, TTextPosition& APos, bool&, int ACount) {
    // The first pass only counts. The string is then allocated uninitialized, so the second pass
    // has to write exactly this many characters, two of them for a paragraph break.
    n += APos.Portion ? APos.Portion->CopyChars(APos.Offset, ACount, nullptr) : 2;
  };
  self->DoForEachInRange(range, false, count);
  QString s(n, Qt::Uninitialized);
  QChar* d = s.data();
  auto fill = [&](TParagraph*, TTextPosition& APos, bool&, int ACount) {
    if (APos.Portion) {
      d += APos.Portion->CopyChars(APos.Offset, ACount, d);
    } else {
      *d++ = QChar(13);
      *d++ = QChar(10);
    }
  };
  self->DoForEachInRange(range, false, fill);
  return s;
}

QString TTextor::GetText() const
{
  if (IsEmpty()) return QString();
  TPortion* p = FFirstParagraph->FirstPortion();
  // A text of a single text portion hands out that portion's string without the two passes of
  // RangeText.
  if (FFirstParagraph == FLastParagraph && p && !p->Next() && p->ClassType() == TTextPortion::StaticClass())
    return static_cast<TTextPortion*>(p)->CharsString();
  return RangeText(WholeRange());
}

void TTextor::SetText(QStringView AText)
{
  TTextorUpdate update(*this);
  Clear();
  DoInsertText(EndPosition(), AText, nullptr);
}

TTextAttributes* TTextor::AttributesAt(const TTextPosition& APos) const
{
  const TTextPosition pos = CheckPosition(APos);
  // Typing continues the style to its left: between bold "ab" and plain "cd" the answer is bold.
  // At a paragraph's start the portion behind decides, and in an empty paragraph its own text
  // attributes do.
  if (pos.Offset > 0) return pos.Portion->Attributes();
  if (TPortion* front = PortionInFront(pos)) return front->Attributes();
  if (pos.Portion) return pos.Portion->Attributes();
  return pos.Paragraph->TextAttributes();
}

// --- index positions

TTextIndexPosition TTextor::PositionToIndex(const TTextPosition& APos) const
{
  const TTextPosition pos = CheckPosition(APos);
  // FIndex may be out of date until this has run.
  EnsureParagraphIndex();
  return {pos.Paragraph->FIndex, pos.Paragraph->CharIndexOf(pos.Portion, pos.Offset)};
}

bool TTextor::IndexToPosition(const TTextIndexPosition& AIndex, TTextPosition& APos) const
{
  if (AIndex.ParagraphIndex < 0 || AIndex.CharIndex < 0) return false;
  EnsureParagraphIndex();
  if (size_t(AIndex.ParagraphIndex) >= FParagraphIndex.size()) return false;
  return FParagraphIndex[AIndex.ParagraphIndex]->PositionOfCharIndex(AIndex.CharIndex, APos);
}

TTextIndexRange TTextor::RangeToIndex(const TTextRange& ARange) const
{
  const TTextRange range = CheckRange(ARange);
  return {PositionToIndex(range.StartPos), PositionToIndex(range.EndPos)};
}

bool TTextor::IndexToRange(const TTextIndexRange& AIndex, TTextRange& ARange) const
{
  const TTextIndexPosition& s = AIndex.StartPos;
  const TTextIndexPosition& e = AIndex.EndPos;
  if (s.ParagraphIndex > e.ParagraphIndex ||
      (s.ParagraphIndex == e.ParagraphIndex && s.CharIndex > e.CharIndex))
    return false;
  // Both ends are looked up in a local range, so ARange stays as it was when either fails.
  TTextRange r;
  if (!IndexToPosition(s, r.StartPos) || !IndexToPosition(e, r.EndPos)) return false;
  ARange = r;
  return true;
}

// --- ordering and stepping

namespace {

// Whether AOther comes after AItem in their chain, both known to be in it and different: walks away
// from AItem both ways, so the answer costs the distance to AOther or to the nearer end at most.
template <class T> bool ComesAfter(T* AItem, T* AOther)
{
  T* forward = AItem;
  T* backward = AItem;
  for (;;) {
    // Running off one end settles the answer, since AOther must then lie on the other side.
    forward = forward->Next();
    if (forward == AOther) return true;
    if (!forward) return false;
    backward = backward->Prev();
    if (backward == AOther) return false;
    if (!backward) return true;
  }
}

} // namespace

bool TTextor::DoIsBefore(const TTextPosition& A, const TTextPosition& B) const
{
  // Portions are compared by identity, so both positions must be normalized. A null portion, the
  // paragraph's end, comes after the portions of its paragraph, and a null paragraph in B after
  // the whole text.
  if (A.Paragraph != B.Paragraph) return !B.Paragraph || ComesAfter(A.Paragraph, B.Paragraph);
  if (A.Portion != B.Portion) return A.Portion && (!B.Portion || ComesAfter(A.Portion, B.Portion));
  return A.Offset < B.Offset;
}

bool TTextor::IsBefore(const TTextPosition& A, const TTextPosition& B) const
{
  return DoIsBefore(CheckPosition(A), CheckPosition(B));
}

bool TTextor::InRange(const TTextPosition& APos, const TTextRange& ARange) const
{
  const TTextPosition pos = CheckPosition(APos);
  const TTextRange range = CheckRange(ARange);
  // The start belongs to the range and the end does not, so an empty range contains no position.
  return (pos == range.StartPos || DoIsBefore(range.StartPos, pos)) && DoIsBefore(pos, range.EndPos);
}

TTextPosition TTextor::NextPosition(const TTextPosition& APos) const
{
  const TTextPosition pos = CheckPosition(APos);
  // The step is one unit, and a paragraph's end is a stop of its own. At the end of the text the
  // position comes back unchanged, which callers can use to end a loop.
  if (pos.Portion) return Normalize({pos.Paragraph, pos.Portion, pos.Offset + 1});
  if (TParagraph* next = pos.Paragraph->Next()) return next->StartPosition();
  return pos;
}

TTextPosition TTextor::PrevPosition(const TTextPosition& APos) const
{
  const TTextPosition pos = CheckPosition(APos);
  if (pos.Offset > 0) return {pos.Paragraph, pos.Portion, pos.Offset - 1};
  // Length() - 1 is a valid offset because portions are not left empty.
  if (TPortion* front = PortionInFront(pos)) return {pos.Paragraph, front, front->Length() - 1};
  if (TParagraph* prev = pos.Paragraph->Prev()) return prev->EndPosition();
  return pos;
}

bool TTextor::CharAfter(const TTextPosition& APos, int& AChar, TTextPosition& AAfter) const
{
  const TTextPosition pos = CheckPosition(APos);
  // Characters are not looked for across a paragraph's end; AChar and AAfter are then left as they
  // were.
  if (!pos.Portion) return false;
  AChar = pos.Portion->CharAt(pos.Offset);
  AAfter = Normalize({pos.Paragraph, pos.Portion, pos.Offset + 1});
  return true;
}

bool TTextor::CharBefore(const TTextPosition& APos, int& AChar, TTextPosition& AAt) const
{
  const TTextPosition pos = CheckPosition(APos);
  TTextPosition at;
  if (pos.Offset > 0) {
    at = {pos.Paragraph, pos.Portion, pos.Offset - 1};
  } else if (TPortion* front = PortionInFront(pos)) {
    at = {pos.Paragraph, front, front->Length() - 1};
  } else {
    return false;
  }
  AChar = at.Portion->CharAt(at.Offset);
  AAt = at;
  return true;
}

bool TTextor::DoNextPortionBoundary(const TTextPosition& APos, bool ACross, TTextPosition& AResult) const
{
  if (APos.Portion) {
    // The last portion's next boundary is the paragraph's end; from there a further step needs
    // ACross.
    AResult = {APos.Paragraph, APos.Portion->Next(), 0};
    return true;
  }
  if (ACross && APos.Paragraph->Next()) {
    AResult = APos.Paragraph->Next()->StartPosition();
    return true;
  }
  return false;
}

bool TTextor::DoPrevPortionBoundary(const TTextPosition& APos, bool ACross, TTextPosition& AResult) const
{
  // From inside a portion the boundary is that portion's own start, not the one before it.
  if (APos.Offset > 0) {
    AResult = {APos.Paragraph, APos.Portion, 0};
    return true;
  }
  if (TPortion* front = PortionInFront(APos)) {
    AResult = {APos.Paragraph, front, 0};
    return true;
  }
  if (ACross && APos.Paragraph->Prev()) {
    AResult = APos.Paragraph->Prev()->EndPosition();
    return true;
  }
  return false;
}

bool TTextor::NextPortionBoundary(const TTextPosition& APos, bool ACrossParagraphs,
                                  TTextPosition& AResult) const
{
  return DoNextPortionBoundary(CheckPosition(APos), ACrossParagraphs, AResult);
}

bool TTextor::PrevPortionBoundary(const TTextPosition& APos, bool ACrossParagraphs,
                                  TTextPosition& AResult) const
{
  return DoPrevPortionBoundary(CheckPosition(APos), ACrossParagraphs, AResult);
}

TTextRange TTextor::RunRange(const TTextPosition& APos, bool AForward, bool ACrossParagraphs) const
{
  return DoRunRange(CheckPosition(APos), AForward, ACrossParagraphs);
}

TTextRange TTextor::DoRunRange(const TTextPosition& APos, bool AForward, bool ACross) const
{
  TTextPosition start = APos;
  TTextPosition b;
  if (AForward) {
    // Elements at the start are skipped, then the run grows until an element or the end stops it.
    // With "ab", an element and "cd", the first run ends in front of the element, and one asked
    // for from there covers "cd".
    while (IsElementPortion(start.Portion))
      start = {start.Paragraph, start.Portion->Next(), 0};
    TTextPosition end = start;
    while (DoNextPortionBoundary(end, ACross, b)) {
      end = b;
      if (IsElementPortion(end.Portion)) break;
    }
    return {start, end};
  }
  // Only at offset 0 can an element lie directly in front; inside a portion there is nothing to
  // skip.
  while (start.Offset == 0 && IsElementPortion(PortionInFront(start)))
    start = {start.Paragraph, PortionInFront(start), 0};
  TTextPosition end = start;
  while (DoPrevPortionBoundary(end, ACross, b)) {
    end = b;
    if (IsElementPortion(PortionInFront(end))) break;
  }
  return {end, start};
}

void TTextor::Renormalize()
{
  TTextorUpdate update(*this);
  TTextPosition pos = StartPosition();
  for (;;) {
    // Takes the text between elements out and puts it back through DoInsertText, so it is cut anew
    // by the present MultiLine and TabStops, without attributes. Elements stay where they are.
    const TTextRange run = DoRunRange(pos, true, true);
    if (run.IsEmpty()) break;
    const QString text = RangeText(run);
    const TTextPosition at = DoDeleteRange(run);
    const TTextRange inserted = DoInsertText(at, text, nullptr);
    if (inserted.IsEmpty()) break;
    // Going on behind the inserted text lets the next run skip the element that ended this one. At
    // the end of the text the run is empty and the loop stops.
    pos = inserted.EndPos;
  }
}

} // namespace Keyquill
