/*
 * Maintains a paragraph's chain of portions and its attributes, and converts between positions and
 * character indexes. Each change to the chain or attributes ends in Invalidate, which marks the
 * rows stale and notifies the text. InvalidateLayout and InvalidateTop ask for layout without
 * reporting changed content.
 */
#include "Paragraph.h"

#include "RichAttributes.h"
#include "Textor.h"
#include "foundation/DirectionalList.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TParagraph, TObject)

TParagraph::~TParagraph()
{
  if (FTextor) FTextor->RemoveParagraph(this);
  FreeRows();
  // The loop relies on a portion's destructor taking it out of the chain, which moves FLastPortion
  // back.
  while (FLastPortion)
    delete FLastPortion;
}

void TParagraph::InsertPortion(TPortion* APortion, TPortion* ABefore)
{
  if (!APortion || APortion->FParagraph)
    throw ETextError(QStringLiteral("Only a detached portion can be inserted"));
  if (ABefore && ABefore->FParagraph != this)
    throw ETextError(QStringLiteral("The portion to insert before is not in the paragraph"));
  TBidirectionalList::InsertBefore<TPortionLinks>(APortion, ABefore, FLastPortion, FFirstPortion);
  APortion->FParagraph = this;
  // Runs once the chain and the back pointer agree, as the text is notified from here.
  Invalidate();
}

void TParagraph::RemovePortion(TPortion* APortion)
{
  if (!APortion || APortion->FParagraph != this)
    throw ETextError(QStringLiteral("The portion is not in the paragraph"));
  TBidirectionalList::Extract<TPortionLinks>(APortion, FLastPortion, FFirstPortion);
  APortion->FParagraph = nullptr;
  Invalidate();
}

void TParagraph::SetParagraphAttributes(TParagraphAttributes* AAttributes)
{
  // Reset answers false for the instance already held, so setting it again causes no new layout.
  if (FParagraphAttributes.Reset(AAttributes)) Invalidate();
}

void TParagraph::SetTextAttributes(TTextAttributes* AAttributes)
{
  if (FTextAttributes.Reset(AAttributes)) Invalidate();
}

TParagraphAttributes* TParagraph::EffectiveParagraphAttributes() const
{
  if (TParagraphAttributes* a = FParagraphAttributes.Get()) return a;
  if (FTextor)
    if (TParagraphAttributes* a = FTextor->DefaultParagraphAttributes()) return a;
  return DefaultRichParagraphAttributes();
}

TTextAttributes* TParagraph::EffectiveTextAttributes() const
{
  if (TTextAttributes* a = FTextAttributes.Get()) return a;
  if (FTextor)
    if (TTextAttributes* a = FTextor->DefaultTextAttributes()) return a;
  return DefaultRichTextAttributes();
}

int TParagraph::UnitCount() const
{
  int n = 0;
  for (TPortion* p = FFirstPortion; p; p = p->Next())
    n += p->Length();
  return n;
}

void TParagraph::Invalidate()
{
  RowsValid = false;
  if (FTextor) FTextor->NoteLayoutWork(this);
  if (FTextor) FTextor->ContentChanged();
}

void TParagraph::InvalidateLayout()
{
  RowsValid = false;
  if (FTextor) FTextor->NoteLayoutWork(this);
  if (FTextor) FTextor->RequestLayout(false);
}

void TParagraph::InvalidateTop()
{
  // RowsValid is left alone: the rows still fit, only their vertical position is stale.
  TopValid = false;
  if (FTextor) FTextor->NoteLayoutWork(this);
  if (FTextor) FTextor->RequestLayout(false);
}

int TParagraph::CharIndexOf(const TPortion* APortion, int AOffset) const
{
  int n = 0;
  // A null portion, as in EndPosition, never matches, so all units are counted. With portions of 3
  // and 4 units, offset 2 in the second gives 5.
  for (TPortion* p = FFirstPortion; p && p != APortion; p = p->Next())
    n += p->Length();
  return n + AOffset;
}

bool TParagraph::PositionOfCharIndex(int ACharIndex, TTextPosition& APos) const
{
  // Set first, so that a false result still leaves APos at the paragraph end.
  APos = EndPosition();
  if (ACharIndex < 0) return false;
  for (TPortion* p = FFirstPortion; p; p = p->Next()) {
    // An index on a seam belongs to the later portion. With lengths 3 and 4, index 3 is offset 0
    // of the second, 7 is the paragraph end and succeeds, and 8 fails with 1 left over.
    if (ACharIndex < p->Length()) {
      APos = {const_cast<TParagraph*>(this), p, ACharIndex};
      return true;
    }
    ACharIndex -= p->Length();
  }
  return ACharIndex == 0;
}

} // namespace Keyquill
