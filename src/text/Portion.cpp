/*
 * Implements the runs a paragraph is made of, each addressed by units counted from 0. Create
 * builds an object from its class and Construct links it into a paragraph; text and tab runs start
 * empty and grow through Insert, while an element run has length one from Construct on. Measuring
 * and hit testing pass the pen along by reference, so runs are walked left to right, each starting
 * where the one before it ended. Widths come from the effective attributes, or from the element
 * and the text's margins.
 */
#include "Portion.h"

#include "Graphemes.h"
#include "Paragraph.h"
#include "RichAttributes.h"
#include "TextMeasure.h"
#include "Textor.h"
#include "document/VisualElement.h"
#include "render/DeviceContextManager.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace Keyquill {

KQ_DEFINE_CLASS(TPortion, TObject)
KQ_DEFINE_CLASS(TTextPortion, TPortion)
KQ_DEFINE_CLASS(TTabStopsPortion, TPortion)
KQ_DEFINE_CLASS(TElementPortion, TPortion)

int DragThreshold()
{
  // The style hints belong to the application object; before one exists, a fixed distance of 4
  // pixels applies.
  return qGuiApp ? QGuiApplication::styleHints()->startDragDistance() : 4;
}

static QMargins MarginsOf(const TPortion* APortion)
{
  // Stays zero on all four sides for a portion that is not in a text.
  QMargins m;
  if (TTextor* t = APortion->Textor()) t->GetMargins(m);
  return m;
}

// AResult becomes a string of the characters APart, which lies in AWhole, sharing AWhole's storage
// rather than copying it; false when AWhole has no storage to share. Editing the result later
// detaches it as any shared string.
static bool SharePart(const QString& AWhole, QStringView APart, QString& AResult)
{
  const char16_t* begin = reinterpret_cast<const char16_t*>(AWhole.constData());
  const char16_t* part = APart.utf16();
  // A part that lies outside the string cannot borrow its storage; Insert then falls back to a
  // copy.
  if (part < begin || part + APart.size() > begin + AWhole.size()) return false;
  QString::DataPointer& whole = const_cast<QString&>(AWhole).data_ptr();
  // Without an allocated header there is no reference count to share, so such a string can only be
  // handed over whole, by plain assignment. A part covering the complete string takes the same
  // path.
  if (!whole.d_ptr() || APart.size() == AWhole.size()) {
    if (APart.size() != AWhole.size()) return false;
    AResult = AWhole;
    return true;
  }
  // A data pointer built from a raw header takes over a reference without adding one. Without this
  // increment the result would later give back a reference that AWhole still counts on, and the
  // storage could be freed under it.
  whole.d_ptr()->ref();
  AResult = QString(QString::DataPointer(whole.d_ptr(), const_cast<char16_t*>(part), APart.size()));
  return true;
}

// --- TPortion

TPortion::~TPortion()
{
  if (FParagraph) FParagraph->RemovePortion(this);
}

TPortion* TPortion::Create(const TClass* AClass, TParagraph* AParagraph, TPortion* ABefore,
                           TTextAttributes* AAttributes)
{
  // The cast further down is unchecked, so the class has to be tested before an object is made.
  if (!AClass || !AClass->InheritsFrom(TPortion::StaticClass()))
    throw ETextError(QStringLiteral("Not a portion class"));
  TObject* obj = AClass->Create();
  if (!obj)
    throw ETextError(QStringLiteral("The portion class %1 cannot be created").arg(AClass->ClassName()));
  // Owns the portion until Construct has succeeded, so an exception raised while linking frees it.
  std::unique_ptr<TPortion> p(static_cast<TPortion*>(obj));
  p->Construct(AParagraph, ABefore, AAttributes);
  return p.release();
}

void TPortion::Construct(TParagraph* AParagraph, TPortion* ABefore, TTextAttributes* AAttributes)
{
  // The attributes are set before the paragraph gets the portion, so InsertPortion already finds
  // the final reference. With a null paragraph the portion stays unlinked.
  FAttributes.Reset(AAttributes);
  if (AParagraph) AParagraph->InsertPortion(this, ABefore);
}

TTextor* TPortion::Textor() const
{
  return FParagraph ? FParagraph->Textor() : nullptr;
}

// Measuring code in this class family uses the result without a null test, which is why the chain
// ends in the program-wide default.
TTextAttributes* TPortion::EffectiveAttributes() const
{
  if (TTextAttributes* a = FAttributes.Get()) return a;
  if (TTextor* t = Textor())
    if (TTextAttributes* a = t->DefaultTextAttributes()) return a;
  return DefaultRichTextAttributes();
}

void TPortion::SetAttributes(TTextAttributes* AAttributes)
{
  if (FAttributes.Reset(AAttributes) && FParagraph) FParagraph->Invalidate();
}

// Compares references, not contents: two separate objects with equal values count as different,
// and null matches only null.
bool TPortion::SameAttributes(const TTextAttributes* AAttributes) const
{
  return FAttributes.Get() == AAttributes;
}

// A portion of 5 units accepts (3, 2) and also the empty range (5, 0), which is what lets Insert
// append at the end; (3, 3) raises.
void TPortion::CheckUnits(int AIndex, int ACount) const
{
  if (AIndex < 0 || ACount < 0 || AIndex > FLength || ACount > FLength - AIndex)
    throw ETextError(QStringLiteral("Units %1..%2 lie outside a portion of %3")
                         .arg(AIndex)
                         .arg(AIndex + ACount)
                         .arg(FLength));
}

// Guards both halves of a split. The tail must be empty and of exactly this class, since the
// callers cast it unchecked, and the index must lie strictly inside, so neither half ends up
// empty: 5 units can be split at 1 to 4.
void TPortion::CheckTail(const TPortion* ATail, int AIndex) const
{
  if (!ATail || ATail->ClassType() != ClassType() || ATail->FLength != 0)
    throw ETextError(QStringLiteral("A portion splits only into a new portion of its class"));
  if (AIndex <= 0 || AIndex >= FLength)
    throw ETextError(QStringLiteral("A portion of %1 units cannot be split at %2").arg(FLength).arg(AIndex));
}

// Element portions inherit these three as they stand: their single unit cannot be partly deleted,
// split or joined, so the calls leave them unchanged.
void TPortion::Delete(int, int) {}
void TPortion::SplitTo(TPortion*, int) {}
void TPortion::Absorb(TPortion*) {}

int TPortion::CharAt(int) const
{
  return 0;
}

int TPortion::HitTest(int&, int, const QPoint*, const QPoint*, bool, int, int) const
{
  return -1;
}

int TPortion::Insert(int, const TPortionContent&)
{
  return 0;
}

void TPortion::Offset(int, int) {}

// Draws nothing but still moves the pen, so that whatever follows in the row starts at the right
// place.
void TPortion::Paint(const TRowPaint&, int& AX, int AIndex, int ACount) const
{
  Measure(AX, AIndex, ACount);
}

void TPortion::Place(int, int, const QPoint&) {}

// Also the answer for an element: it takes up one unit of the paragraph but adds no plain text, so
// unit counts and copied lengths can differ.
int TPortion::CopyChars(int, int, QChar*) const
{
  return 0;
}

void TPortion::GetAscentDescent(int& AAscent, int& ADescent) const
{
  const TTextAttributes* a = EffectiveAttributes();
  AAscent = a->Ascent();
  ADescent = a->Descent();
}

// --- TTextPortion

int TTextPortion::Measure(int& AX, int AIndex, int ACount) const
{
  // Zero and negative counts are answered before the range check, so they never raise, and the pen
  // stays put.
  if (ACount <= 0) return 0;
  CheckUnits(AIndex, ACount);
  const int w = MeasureText(EffectiveAttributes(), QStringView(FChars).mid(AIndex, ACount));
  AX += w;
  return w;
}

// With 100 characters left, the storage is reallocated only once its capacity exceeds 264; the
// constant 64 keeps short runs from being reallocated over a few units.
void TTextPortion::Shrink()
{
  // Storage follows the content down, without paying for a copy on every deletion.
  if (FChars.capacity() > 2 * FChars.size() + 64) FChars.squeeze();
}

void TTextPortion::Delete(int AIndex, int ACount)
{
  CheckUnits(AIndex, ACount);
  // A deletion may not leave an empty run behind; the caller has to free the portion instead.
  if (ACount == FLength)
    throw ETextError(QStringLiteral("Deleting every unit of a portion frees the portion instead"));
  FChars.remove(AIndex, ACount);
  FLength = int(FChars.size());
  Shrink();
}

void TTextPortion::SplitTo(TPortion* ATail, int AIndex)
{
  // Once this passes, the cast to the same class is valid and both halves are known to get at
  // least one unit.
  CheckTail(ATail, AIndex);
  auto* tail = static_cast<TTextPortion*>(ATail);
  // The tail takes its characters before this run is cut short. Splitting "abcdef" at 2 leaves
  // "ab" here and gives "cdef" to the tail.
  tail->FChars = FChars.mid(AIndex);
  tail->FLength = int(tail->FChars.size());
  FChars.truncate(AIndex);
  FLength = AIndex;
  Shrink();
}

// Joins the run in front of this one: the other's characters go before its own, so "cd" absorbing
// "ab" gives "abcd". The other portion is left as it was, and the caller has to dispose of it. A
// portion of another class, or this one itself, is ignored.
void TTextPortion::Absorb(TPortion* AOther)
{
  auto* other = dynamic_cast<TTextPortion*>(AOther);
  if (!other || other == this) return;
  // Subtracting from the limit keeps the test itself from overflowing.
  if (other->FLength > INT_MAX - FLength) throw ETextError(QStringLiteral("The text is too long"));
  FChars.prepend(other->FChars);
  FLength = int(FChars.size());
}

int TTextPortion::CharAt(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FLength)
    throw ETextError(QStringLiteral("Unit %1 lies outside a portion of %2").arg(AIndex).arg(FLength));
  return FChars.at(AIndex).unicode();
}

// Keeps a bracket of two cluster boundaries, lo and hi, with the width up to lo at most ATarget
// and the width up to hi above it. The first loop moves the bracket to the right by doubling, the
// second closes it until a single cluster is left. Widths are taken for the whole run from AFrom,
// not summed from pieces.
int TTextPortion::UnitAtWidth(int AFrom, int ACount, int ATarget, int AGuess, int& ALeftWidth,
                              int& ARightWidth, int64_t* AMeasured) const
{
  const TTextAttributes* a = EffectiveAttributes();
  const QStringView chars(FChars);
  auto width = [&](int AUnits) {
    if (AMeasured) *AMeasured += AUnits;
    return AUnits > 0 ? MeasureText(a, chars.mid(AFrom, AUnits)) : 0;
  };
  // Cluster boundaries as unit counts from AFrom.
  auto atOrBefore = [&](int AUnits) {
    return qMax(0, int(GraphemeBoundaryAtOrBefore(chars, AFrom + AUnits) - AFrom));
  };
  auto after = [&](int AUnits) {
    // Capped at ACount because the range may end in the middle of a cluster.
    return qMin(ACount, int(NextGraphemeBoundary(chars, AFrom + AUnits) - AFrom));
  };
  ALeftWidth = 0;
  ARightWidth = 0;
  if (ACount <= 0) return 0;
  // A target left of the run belongs to its first cluster, whose width is still reported.
  if (ATarget < 0) {
    ARightWidth = width(after(0));
    return 0;
  }
  // Grow until the run passes the target, then narrow down, alternating a guess from the share of
  // the width with halving so that the number of measurements stays logarithmic.
  int lo = 0, wlo = 0;
  // The guess is moved back to a cluster boundary, but never before the end of the first cluster;
  // at zero units the doubling would not advance.
  int hi = AGuess >= ACount ? ACount : qMax(after(0), atOrBefore(qMax(1, AGuess)));
  int whi = width(hi);
  while (whi <= ATarget) {
    if (hi >= ACount) {
      ALeftWidth = ARightWidth = whi;
      return ACount;
    }
    lo = hi;
    wlo = whi;
    // Testing against half the count first keeps the doubling from overflowing.
    const int grown = hi > ACount / 2 ? ACount : hi * 2;
    hi = grown >= ACount ? ACount : qMax(after(lo), atOrBefore(grown));
    whi = width(hi);
  }
  bool halve = false;
  for (;;) {
    // When no boundary lies between lo and hi, the bracket holds exactly one cluster and the
    // search is over.
    const int next = after(lo);
    if (next >= hi) break;
    int m =
        halve || whi <= wlo ? lo + (hi - lo) / 2 : lo + int(int64_t(ATarget - wlo) * (hi - lo) / (whi - wlo));
    halve = !halve;
    // Keeps the probe strictly between lo and hi, so each turn shrinks the bracket. For 100 units
    // measuring 1000 pixels and a target of 300, the first probe falls on unit 30, moved back to a
    // cluster boundary.
    m = qMax(next, atOrBefore(qBound(next, m, hi - 1)));
    const int wm = width(m);
    if (wm <= ATarget) {
      lo = m;
      wlo = wm;
    } else {
      hi = m;
      whi = wm;
    }
  }
  ALeftWidth = wlo;
  ARightWidth = whi;
  return lo;
}

int TTextPortion::HitTest(int& AX, int ATargetX, const QPoint*, const QPoint*, bool ARoundToNearest,
                          int ACount, int AIndex) const
{
  if (ACount <= 0) return -1;
  CheckUnits(AIndex, ACount);
  // The whole run is measured first; the search then corrects from the share of its width.
  int c = 0, e = 0;
  const int t = ATargetX - AX;
  const int i = UnitAtWidth(AIndex, ACount, t, ACount, c, e);
  if (i >= ACount) {
    AX += c;
    return -1;
  }
  // With a cluster from 20 to 30 pixels, a target of 26 rounds to its end, while 25 stays at its
  // start.
  if (ARoundToNearest && c + (e - c) / 2 < t)
    return qMin(AIndex + ACount, int(NextGraphemeBoundary(FChars, AIndex + i)));
  return AIndex + i;
}

int TTextPortion::Insert(int AIndex, const TPortionContent& AContent)
{
  // Only the position is checked; an insertion at the very end is allowed.
  CheckUnits(AIndex, 0);
  const qsizetype n = AContent.Chars.size();
  if (n > INT_MAX - FLength) throw ETextError(QStringLiteral("The text is too long"));
  if (n == 0) return 0;
  // A new portion gets storage of its exact size, or shares the storage of the string it is given
  // (a loaded value keeps its one copy, whatever runs of text and tab stops it is cut into).
  if (FChars.isEmpty() && AContent.Whole && SharePart(*AContent.Whole, AContent.Chars, FChars)) {
  } else if (FChars.isEmpty())
    FChars = AContent.Chars.toString();
  else
    FChars.insert(AIndex, AContent.Chars.data(), n);
  // The length is a copy of the string's size, and the range checks rely on it, so every change of
  // the characters has to refresh it.
  FLength = int(FChars.size());
  return int(n);
}

int TTextPortion::CopyChars(int AIndex, int ACount, QChar* ADest) const
{
  if (ACount <= 0) return 0;
  CheckUnits(AIndex, ACount);
  // Without a destination only the length is answered, so a caller can size its buffer first; the
  // buffer needs room for ACount characters.
  if (ADest) std::copy_n(FChars.constData() + AIndex, ACount, ADest);
  return ACount;
}

// --- TTabStopsPortion

int TTabStopsPortion::Measure(int& AX, int, int ACount) const
{
  if (ACount <= 0) return 0;
  const int w = qMax(1, EffectiveAttributes()->TabWidth());
  const int old = AX;
  // Floor division, so stops stay on the grid left of the origin too.
  const int64_t stop = (AX >= 0 ? AX / w : -((-int64_t(AX) + w - 1) / w)) + int64_t(ACount);
  // With a tab width of 32, one stop from 70 gives 2 + 1 = 3, so the pen goes to 96 and the
  // advance is 26. From 64 it also goes to 96, and from -10 to 0.
  AX = int(std::clamp<int64_t>(stop * w, INT_MIN, INT_MAX));
  return AX - old;
}

void TTabStopsPortion::Delete(int AIndex, int ACount)
{
  CheckUnits(AIndex, ACount);
  if (ACount == FLength)
    throw ETextError(QStringLiteral("Deleting every unit of a portion frees the portion instead"));
  FLength -= ACount;
}

void TTabStopsPortion::SplitTo(TPortion* ATail, int AIndex)
{
  CheckTail(ATail, AIndex);
  // Stops are only a count, so splitting 5 at 2 leaves 2 here and 3 in the tail.
  static_cast<TTabStopsPortion*>(ATail)->FLength = FLength - AIndex;
  FLength = AIndex;
}

void TTabStopsPortion::Absorb(TPortion* AOther)
{
  auto* other = dynamic_cast<TTabStopsPortion*>(AOther);
  if (!other || other == this) return;
  if (other->FLength > INT_MAX - FLength) throw ETextError(QStringLiteral("The text is too long"));
  FLength += other->FLength;
}

int TTabStopsPortion::CharAt(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FLength)
    throw ETextError(QStringLiteral("Unit %1 lies outside a portion of %2").arg(AIndex).arg(FLength));
  return 9;
}

// Walks stop by stop, because the first may be narrower than the rest. For a stop from 70 to 96, a
// target of 84 rounds to its far side and 83 to its near side. The pen is written back only when
// the target lies beyond them all.
int TTabStopsPortion::HitTest(int& AX, int ATargetX, const QPoint*, const QPoint*, bool ARoundToNearest,
                              int ACount, int AIndex) const
{
  int x = AX;
  for (int k = 0; k < ACount; ++k) {
    const int start = x;
    Measure(x, AIndex + k, 1);
    if (x > ATargetX) return AIndex + k + (ARoundToNearest && ATargetX - start > (x - start) / 2 ? 1 : 0);
  }
  if (ACount > 0) AX = x;
  return -1;
}

int TTabStopsPortion::Insert(int AIndex, const TPortionContent& AContent)
{
  CheckUnits(AIndex, 0);
  if (AContent.Count < 0 || AContent.Count > INT_MAX - FLength)
    throw ETextError(QStringLiteral("Cannot insert %1 tab stops").arg(AContent.Count));
  FLength += AContent.Count;
  return AContent.Count;
}

int TTabStopsPortion::CopyChars(int AIndex, int ACount, QChar* ADest) const
{
  if (ACount <= 0) return 0;
  CheckUnits(AIndex, ACount);
  if (ADest) std::fill_n(ADest, ACount, QChar(9));
  return ACount;
}

// --- TElementPortion

TElementPortion::~TElementPortion()
{
  // Leave the paragraph first, so nothing reaches the element while it goes.
  if (Paragraph()) Paragraph()->RemovePortion(this);
  // Both links are cut before SetParent runs, so code called from there finds no connection
  // between the element and this portion.
  if (TVisualElement* e = FElement) {
    FElement = nullptr;
    e->FPortion = nullptr;
    // The parent learns of it while the element is still whole; a refusal cannot stop the freeing,
    // which detaches the element anyway.
    try {
      e->SetParent(nullptr);
    } catch (...) {
    }
    delete e;
  }
}

TVisualElement* TElementPortion::ReleaseElement()
{
  TVisualElement* e = FElement;
  FElement = nullptr;
  if (e) e->FPortion = nullptr;
  return e;
}

void TElementPortion::Construct(TParagraph* AParagraph, TPortion* ABefore, TTextAttributes* AAttributes)
{
  // Set before linking, so the paragraph already sees a run of one unit. Insert later supplies the
  // element without touching the length.
  FLength = 1;
  inherited::Construct(AParagraph, ABefore, AAttributes);
}

int TElementPortion::OuterWidth() const
{
  const QMargins m = MarginsOf(this);
  // Until Insert has supplied an element, only the margins count.
  return (FElement ? FElement->Width : 0) + m.left() + m.right();
}

int TElementPortion::Measure(int& AX, int, int ACount) const
{
  if (ACount <= 0) return 0;
  const int w = OuterWidth();
  AX += w;
  return w;
}

// Never equal, not even to its own attributes, so a caller that joins runs by this test leaves
// elements apart.
bool TElementPortion::SameAttributes(const TTextAttributes*) const
{
  return false;
}

int TElementPortion::CharAt(int AIndex) const
{
  if (AIndex != 0) throw ETextError(QStringLiteral("Unit %1 lies outside an element portion").arg(AIndex));
  return -1;
}

int TElementPortion::HitTest(int& AX, int ATargetX, const QPoint* ADownPoint, const QPoint* ACurrentPoint,
                             bool ARoundToNearest, int ACount, int AIndex) const
{
  if (ACount <= 0) return -1;
  const int w = OuterWidth();
  if (ATargetX >= AX + w) {
    AX += w;
    return -1;
  }
  if (!ARoundToNearest) return AIndex;
  // The distance from the left edge past which the hit counts as behind the element. At a width of
  // 200 it is 100; dragging right makes it 160, dragging left 40. At a width of 60 it stays 30 in
  // both directions.
  int h = w / 2;
  if (ADownPoint && ACurrentPoint) {
    const int threshold = DragThreshold();
    const QPoint d = *ACurrentPoint - *ADownPoint;
    // While dragging, a wide element is taken in only near its far edge.
    if (std::abs(d.x()) > threshold || std::abs(d.y()) > threshold) {
      if (d.x() > 0)
        h = qMax(w / 2, w - 40);
      else if (d.x() < 0)
        h = qMin(w / 2, 40);
    }
  }
  return AIndex + (ATargetX > AX + h ? 1 : 0);
}

int TElementPortion::Insert(int, const TPortionContent& AContent)
{
  // The checks come before either link is set, so a refused element leaves both sides unchanged.
  // An accepted one is freed by the portion's destructor, unless ReleaseElement lets it go first.
  TVisualElement* e = AContent.Element;
  if (!e) throw ETextError(QStringLiteral("An element portion needs an element"));
  if (FElement) throw ETextError(QStringLiteral("The portion already holds an element"));
  if (e->FPortion) throw ETextError(QStringLiteral("The element is already embedded in a text"));
  FElement = e;
  e->FPortion = this;
  return 1;
}

void TElementPortion::Offset(int ADX, int ADY)
{
  if (TVisualElement* e = FElement)
    e->SetBounds(e->Left + ADX, e->Top + ADY, e->Width, e->Height, e->Baseline);
}

void TElementPortion::GetAscentDescent(int& AAscent, int& ADescent) const
{
  const QMargins m = MarginsOf(this);
  const int height = FElement ? FElement->Height : 0;
  const int base = FElement ? FElement->Baseline : 0;
  // The baseline is counted up from the element's bottom edge. A height of 30 with baseline 5 and
  // margins of 2 above and 3 below gives an ascent of 27 and a descent of 8.
  AAscent = height - base + m.top();
  ADescent = base + m.bottom();
}

} // namespace Keyquill
