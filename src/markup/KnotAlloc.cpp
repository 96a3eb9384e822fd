#include "KnotAlloc.h"

#include "Knot.h"

#include <new>

namespace Keyquill {

namespace KnotAlloc {

namespace {

struct alignas(16) TBlockHeader
{
  size_t Alive;
};
constexpr size_t SlotPrefix = 16;

constexpr size_t SlotSize(size_t AObjectSize)
{
  return SlotPrefix + ((AObjectSize + 15) & ~size_t(15));
}

} // namespace

TBlock::TBlock(size_t AFirstSize, size_t ARestSize, size_t ACount)
    : FFirstSlot(SlotSize(AFirstSize)), FRestSlot(SlotSize(ARestSize))
{
  FBase = static_cast<char*>(::operator new(sizeof(TBlockHeader) + FFirstSlot + ACount * FRestSlot));
  auto* header = new (FBase) TBlockHeader{1 + ACount};
  for (size_t i = 0; i <= ACount; ++i)
    *reinterpret_cast<TBlockHeader**>(static_cast<char*>(At(i)) - SlotPrefix) = header;
}

void* TBlock::At(size_t AIndex) const
{
  return FBase + sizeof(TBlockHeader) + SlotPrefix + (AIndex ? FFirstSlot + (AIndex - 1) * FRestSlot : 0);
}

void ReleaseObject(void* AObject)
{
  if (!AObject) return;
  auto* header = *reinterpret_cast<TBlockHeader**>(static_cast<char*>(AObject) - SlotPrefix);
  if (--header->Alive == 0) ::operator delete(header);
}

} // namespace KnotAlloc

using KnotAlloc::ReleaseObject;
using KnotAlloc::TBlock;

void* TKnotParam::operator new(size_t ASize)
{
  return TBlock(ASize, 0, 0).At(0);
}

void TKnotParam::operator delete(void* AObject)
{
  ReleaseObject(AObject);
}

void* TKnot::operator new(size_t ASize)
{
  return TBlock(ASize, 0, 0).At(0);
}

void TKnot::operator delete(void* AObject)
{
  ReleaseObject(AObject);
}

TKnot* TKnot::CreateWithParams(const QString& AName, size_t ACount, TKnotParam*& AFirst)
{
  const TBlock block(sizeof(TKnot), sizeof(TKnotParam), ACount);
  // Nothing below throws: the strings are shared, not copied.
  auto* knot = ::new (block.At(0)) TKnot(AName);
  for (size_t i = 1; i <= ACount; ++i)
    ::new (block.At(i)) TKnotParam(knot, QString());
  AFirst = ACount ? static_cast<TKnotParam*>(block.At(1)) : nullptr;
  return knot;
}

TKnotParam* TKnot::AppendParamBlock(TKnot* AKnot, size_t ACount)
{
  if (ACount == 0) return nullptr;
  const TBlock block(sizeof(TKnotParam), sizeof(TKnotParam), ACount - 1);
  for (size_t i = 0; i < ACount; ++i)
    ::new (block.At(i)) TKnotParam(AKnot, QString());
  return static_cast<TKnotParam*>(block.At(0));
}

} // namespace Keyquill
