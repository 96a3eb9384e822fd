/*
 * Keeps the pool of shared attribute objects as a linked list plus a hash index. A private object
 * is filled through its setters; GetShared then finds an equal pooled instance or publishes a
 * copy. Holders count it with AddRef and Release, and the last Release deletes it, which also
 * takes it out of the pool. Derived classes extend Assign, Equals and HashValue together, because
 * the lookup relies on all three agreeing.
 */
#include "Attributes.h"

#include "TextError.h"
#include "foundation/DirectionalList.h"

#include <QHashFunctions>

#include <unordered_map>

namespace Keyquill {

KQ_DEFINE_CLASS(TAttributes, TObject)
KQ_DEFINE_CLASS(TTextAttributes, TAttributes)
KQ_DEFINE_CLASS(TParagraphAttributes, TAttributes)

struct TSharedAttributesLinks
{
  static TAttributes* GetNext(TAttributes* A) { return A->FNextShared; }
  static TAttributes* GetPrev(TAttributes* A) { return A->FPrevShared; }
  static void SetNext(TAttributes* A, TAttributes* V) { A->FNextShared = V; }
  static void SetPrev(TAttributes* A, TAttributes* V) { A->FPrevShared = V; }
};

// Set when the registry is gone at program end; a plain flag, so it outlives every object.
static bool GRegistryClosed = false;

// The program-wide shared list with an index by hash. When the program ends, what nobody holds is
// freed here; what is still held (by holders that outlive the registry) is let go of and freed by
// its last holder.
struct TSharedAttributesRegistry
{
  TAttributes* First = nullptr;
  TAttributes* Last = nullptr;
  int Count = 0;
  // Grows with each Publish and is never reset, so a larger number means a later instance.
  uint64_t Sequence = 0;
  // A multimap, because different values can collide and CreateSharedOf publishes without looking
  // for an equal instance.
  std::unordered_multimap<size_t, TAttributes*> Index;

  ~TSharedAttributesRegistry()
  {
    // Set before the deletes below, so that Unpublish takes its short way out and leaves the list
    // being walked alone.
    GRegistryClosed = true;
    for (TAttributes* a = First; a;) {
      TAttributes* next = a->FNextShared;
      // Survivors keep FShared and their count, so a later Release still frees them; only their
      // links, which could point at freed neighbours, are cleared.
      a->FNextShared = a->FPrevShared = nullptr;
      if (a->FRefCount == 0) delete a;
      a = next;
    }
    First = Last = nullptr;
    Count = 0;
  }
};

// Callers test GRegistryClosed first, since the static object must not be used after its
// destruction.
static TSharedAttributesRegistry& Registry()
{
  static TSharedAttributesRegistry R;
  return R;
}

TAttributes::~TAttributes()
{
  // The derived part is already destroyed here, so Unpublish finds the index entry by the stored
  // FHash instead of calling HashValue.
  if (FShared) Unpublish();
}

TAttributes* TAttributes::NewOf(const TClass* AClass)
{
  if (!AClass || !AClass->InheritsFrom(TAttributes::StaticClass()))
    throw ETextError(QStringLiteral("Not an attributes class"));
  TObject* obj = AClass->Create();
  if (!obj)
    throw ETextError(QStringLiteral("The attributes class %1 cannot be created").arg(AClass->ClassName()));
  return static_cast<TAttributes*>(obj);
}

std::unique_ptr<TAttributes> TAttributes::CreateOf(const TClass* AClass)
{
  std::unique_ptr<TAttributes> a(NewOf(AClass));
  a->Init();
  return a;
}

TAttributes* TAttributes::CreateSharedOf(const TClass* AClass)
{
  std::unique_ptr<TAttributes> a(NewOf(AClass));
  a->Init();
  a->Publish();
  return a.release();
}

void TAttributes::Publish()
{
  FShared = true;
  FRefCount = 0;
  // The object is already marked shared at this point, so even without a registry it is counted
  // and freed by its last Release; it is just not listed.
  if (GRegistryClosed) return;
  TSharedAttributesRegistry& r = Registry();
  FSequence = ++r.Sequence;
  FHash = HashValue();
  TBidirectionalList::InsertBefore<TSharedAttributesLinks>(this, r.First, r.Last, r.First);
  r.Index.emplace(FHash, this);
  ++r.Count;
}

void TAttributes::Unpublish()
{
  if (GRegistryClosed) {
    FShared = false;
    return;
  }
  TSharedAttributesRegistry& r = Registry();
  TBidirectionalList::Extract<TSharedAttributesLinks>(this, r.Last, r.First);
  auto range = r.Index.equal_range(FHash);
  // Other instances can have the same hash, so the entry is found by identity. The loop must stop
  // after erase, which invalidates the iterator.
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == this) {
      r.Index.erase(it);
      break;
    }
  --r.Count;
  FShared = false;
}

TAttributes* TAttributes::GetShared()
{
  if (FShared) return this;
  if (!GRegistryClosed) {
    TSharedAttributesRegistry& r = Registry();
    TAttributes* best = nullptr;
    auto range = r.Index.equal_range(HashValue());
    // Entries with one hash come in no useful order, so the highest sequence wins. With equal
    // instances numbered 3, 7 and 5 met in that order, 7 replaces 3, and 5 is passed over without
    // calling Equals.
    for (auto it = range.first; it != range.second; ++it)
      if ((!best || it->second->FSequence > best->FSequence) && it->second->Equals(*this)) best = it->second;
    if (best) return best;
  }
  // The copy is what gets shared; this instance stays private, changeable and owned by the caller.
  std::unique_ptr<TAttributes> a(NewOf(ClassType()));
  a->Init();
  a->Assign(*this);
  a->Publish();
  return a.release();
}

void TAttributes::AddRef()
{
  if (FShared) ++FRefCount;
}

void TAttributes::Release()
{
  if (!FShared) return;
  if (FRefCount <= 0)
    throw ETextError(QStringLiteral("Text attributes were released more often than acquired"));
  // With two holders the count goes 2, 1, 0, and the second Release deletes the object, so nothing
  // may touch it afterwards.
  if (--FRefCount == 0) delete this;
}

void TAttributes::Assign(const TAttributes&) {}

bool TAttributes::Equals(const TAttributes& AOther) const
{
  // Compares the exact class, which the static_casts in the overrides rely on.
  return ClassType() == AOther.ClassType();
}

size_t TAttributes::HashValue() const
{
  return qHash(reinterpret_cast<quintptr>(ClassType()));
}

TAttributes* TAttributes::FirstShared()
{
  return GRegistryClosed ? nullptr : Registry().First;
}

int TAttributes::SharedCount()
{
  return GRegistryClosed ? 0 : Registry().Count;
}

void TAttributes::CheckChangeable() const
{
  if (FShared) throw ETextError(QStringLiteral("Shared text attributes cannot be changed"));
}

void CheckAttributesHoldable(const TAttributes* AValue)
{
  // Null passes as an empty reference. A private instance is refused because AddRef and Release
  // ignore it, so a holder's pointer would not keep it alive.
  if (AValue && !AValue->Shared())
    throw ETextError(QStringLiteral("Only shared text attributes can be held"));
}

// --- TTextAttributes

void TTextAttributes::Assign(const TAttributes& ASource)
{
  inherited::Assign(ASource);
  // A source of an unrelated class leaves these fields as they are.
  if (auto s = dynamic_cast<const TTextAttributes*>(&ASource)) {
    FData = s->FData;
    FLinkKind = s->FLinkKind;
    FLink = s->FLink;
  }
}

bool TTextAttributes::Equals(const TAttributes& AOther) const
{
  if (!inherited::Equals(AOther)) return false;
  auto& o = static_cast<const TTextAttributes&>(AOther);
  return FData == o.FData && FLinkKind == o.FLinkKind && FLink == o.FLink;
}

size_t TTextAttributes::HashValue() const
{
  // Covers the same fields as Equals. Hashing a field that Equals ignores would make GetShared
  // miss equal instances.
  return qHashMulti(inherited::HashValue(), FData, FLinkKind, FLink);
}

// --- TParagraphAttributes

void TParagraphAttributes::Assign(const TAttributes& ASource)
{
  inherited::Assign(ASource);
  if (auto s = dynamic_cast<const TParagraphAttributes*>(&ASource)) FAlignment = s->FAlignment;
}

bool TParagraphAttributes::Equals(const TAttributes& AOther) const
{
  return inherited::Equals(AOther) &&
         FAlignment == static_cast<const TParagraphAttributes&>(AOther).FAlignment;
}

size_t TParagraphAttributes::HashValue() const
{
  return qHashMulti(inherited::HashValue(), FAlignment);
}

// Draws nothing, in step with PaintsBackground answering false; a class that overrides one needs
// the other too.
void TParagraphAttributes::Paint(QPainter&, int, int, const TTextAttributes*, const QRect&) const {}

int TParagraphAttributes::FirstIndent(const TTextAttributes*) const
{
  return 0;
}

int TParagraphAttributes::LeftIndent(const TTextAttributes*) const
{
  return 0;
}

int TParagraphAttributes::RightIndent(const TTextAttributes*) const
{
  return 0;
}

} // namespace Keyquill
