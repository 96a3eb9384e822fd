/*
 * Gives knots and their parameters counted storage, whether they are created singly or as one
 * block. A block is carved from an arena's current chunk or, without an arena or when too large,
 * allocated with a header of its own. Either way each slot points to the header to decrement, so
 * the class operators delete objects alike and in any order.
 */
#include "KnotAlloc.h"

#include "Knot.h"

#include <new>

namespace Keyquill {

namespace KnotAlloc {

struct alignas(16) TBlockHeader
{
  size_t Alive;
};

namespace {

constexpr size_t SlotPrefix = 16;
// Chunks of this size; larger blocks get an allocation of their own.
constexpr size_t ChunkSize = 64 * 1024;
// Bounds the tail left unused when a chunk is replaced to under 8192 bytes, and guarantees that an
// accepted block fits a fresh chunk.
constexpr size_t LargestCarved = ChunkSize / 8;

constexpr size_t SlotSize(size_t AObjectSize)
{
  // Rounds up to 16 so that each object stays 16-byte aligned: 40 bytes take 16 + 48 = 64.
  return SlotPrefix + ((AObjectSize + 15) & ~size_t(15));
}

void Release(TBlockHeader* AHeader, size_t ACount)
{
  AHeader->Alive -= ACount;
  if (AHeader->Alive == 0) ::operator delete(AHeader);
}

} // namespace

TArena::~TArena()
{
  // The arena's own hold on the chunk it carved from last.
  if (FChunk) Release(FChunk, 1);
}

char* TArena::Carve(size_t ASize, size_t AObjects, TBlockHeader*& AHeader)
{
  if (ASize > LargestCarved) return nullptr;
  if (!FChunk || size_t(FEnd - FNext) < ASize) {
    auto* base = static_cast<char*>(::operator new(ChunkSize));
    // The count starts at 1 for the arena itself, so deleting every object carved so far cannot
    // free a chunk still in use.
    auto* chunk = new (base) TBlockHeader{1};
    if (FChunk) Release(FChunk, 1);
    FChunk = chunk;
    FNext = base + sizeof(TBlockHeader);
    FEnd = base + ChunkSize;
  }
  char* block = FNext;
  FNext += ASize;
  FChunk->Alive += AObjects;
  AHeader = FChunk;
  return block;
}

TBlock::TBlock(size_t AFirstSize, size_t ARestSize, size_t ACount, TArena* AArena)
    : FFirstSlot(SlotSize(AFirstSize)), FRestSlot(SlotSize(ARestSize))
{
  const size_t size = FFirstSlot + ACount * FRestSlot;
  TBlockHeader* header = nullptr;
  char* block = AArena ? AArena->Carve(size, 1 + ACount, header) : nullptr;
  if (!block) {
    auto* base = static_cast<char*>(::operator new(sizeof(TBlockHeader) + size));
    header = new (base) TBlockHeader{1 + ACount};
    block = base + sizeof(TBlockHeader);
  }
  // FBase is where a block's slots would start after a header of its own.
  FBase = block - sizeof(TBlockHeader);
  for (size_t i = 0; i <= ACount; ++i)
    *reinterpret_cast<TBlockHeader**>(static_cast<char*>(At(i)) - SlotPrefix) = header;
}

void* TBlock::At(size_t AIndex) const
{
  // With objects of 40 and 24 bytes the slots are 64 and 48, so objects 0, 1 and 2 start 16, 80
  // and 128 bytes into the block.
  return FBase + sizeof(TBlockHeader) + SlotPrefix + (AIndex ? FFirstSlot + (AIndex - 1) * FRestSlot : 0);
}

void ReleaseObject(void* AObject)
{
  if (!AObject) return;
  Release(*reinterpret_cast<TBlockHeader**>(static_cast<char*>(AObject) - SlotPrefix), 1);
}

} // namespace KnotAlloc

using KnotAlloc::ReleaseObject;
using KnotAlloc::TBlock;

void* TKnotParam::operator new(size_t ASize)
{
  // TBlock has no destructor, so the storage outlives this temporary.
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

TKnot* TKnot::CreateWithParams(const QString& AName, size_t ACount, TKnotParam*& AFirst,
                               KnotAlloc::TArena* AArena)
{
  const TBlock block(sizeof(TKnot), sizeof(TKnotParam), ACount, AArena);
  // Nothing below throws: the strings are shared, not copied.
  auto* knot = ::new (block.At(0)) TKnot(AName);
  for (size_t i = 1; i <= ACount; ++i)
    ::new (block.At(i)) TKnotParam(knot, QString());
  AFirst = ACount ? static_cast<TKnotParam*>(block.At(1)) : nullptr;
  return knot;
}

TKnotParam* TKnot::AppendParamBlock(TKnot* AKnot, size_t ACount, KnotAlloc::TArena* AArena)
{
  if (ACount == 0) return nullptr;
  // The first slot holds one of the ACount objects, hence the minus one, which would wrap around
  // for zero.
  const TBlock block(sizeof(TKnotParam), sizeof(TKnotParam), ACount - 1, AArena);
  for (size_t i = 0; i < ACount; ++i)
    ::new (block.At(i)) TKnotParam(AKnot, QString());
  return static_cast<TKnotParam*>(block.At(0));
}

} // namespace Keyquill
