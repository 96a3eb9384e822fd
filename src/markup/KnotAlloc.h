#pragma once
// Knots and attributes may share one allocation: the parser makes each knot with its attributes
// in one block. Every object in a block is preceded by the address of the block's header, which
// counts the objects still alive; the last one out frees the block.
#include <cstddef>

namespace Keyquill::KnotAlloc {

// Storage for one object of AFirstSize followed by ACount objects of ARestSize, each slot
// preceded by its block's address.
class TBlock
{
public:
  TBlock(size_t AFirstSize, size_t ARestSize, size_t ACount);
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
