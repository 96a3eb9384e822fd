#pragma once
// Knots and attributes may share one allocation: the parser makes each knot with its attributes
// in one block, and carves the blocks of one text out of larger chunks. Every object in a block is
// preceded by the address of its chunk's header, which counts the objects still alive; the last
// one out frees the chunk.
#include <cstddef>

namespace Keyquill::KnotAlloc {

struct TBlockHeader;

// Chunks that blocks are carved from, one after the other, so that a parsed tree lies together in
// memory and costs few allocations. A chunk lives while the arena carves from it or any object in
// it is alive.
class TArena
{
public:
  TArena() = default;
  TArena(const TArena&) = delete;
  TArena& operator=(const TArena&) = delete;
  ~TArena();
  // ASize bytes (a multiple of 16) counted as AObjects objects of the chunk; null when the arena
  // does not take blocks that large.
  char* Carve(size_t ASize, size_t AObjects, TBlockHeader*& AHeader);

private:
  TBlockHeader* FChunk = nullptr;
  char* FNext = nullptr;
  char* FEnd = nullptr;
};

// Storage for one object of AFirstSize followed by ACount objects of ARestSize, each slot
// preceded by its chunk's address; from AArena when one is given.
class TBlock
{
public:
  TBlock(size_t AFirstSize, size_t ARestSize, size_t ACount, TArena* AArena = nullptr);
  // The storage of object AIndex: 0 the first, 1..ACount the rest.
  void* At(size_t AIndex) const;

private:
  char* FBase;
  size_t FFirstSlot;
  size_t FRestSlot;
};

// One object of a block is gone; the block is freed with its last object. Null is ignored.
void ReleaseObject(void* AObject);

} // namespace Keyquill::KnotAlloc
