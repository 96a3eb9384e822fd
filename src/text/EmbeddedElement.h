#pragma once
// What an element portion needs of the element it embeds: its size and base line for measuring,
// a way to move it, and a way to let go of its parent before the portion frees it.
#include "foundation/Object.h"

namespace Keyquill {

class TElementPortion;

class TEmbeddedElement : public TObject
{
  KQ_OBJECT(TEmbeddedElement, TObject)
public:
  TEmbeddedElement() = default;
  TEmbeddedElement(const TEmbeddedElement&) = delete;
  TEmbeddedElement& operator=(const TEmbeddedElement&) = delete;
  ~TEmbeddedElement() override = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Distance from the bottom edge up to the base line of the surrounding text.
  virtual int Baseline() const = 0;
  virtual void MoveBy(int ADX, int ADY) = 0;
  // Called by the owning portion right before it frees the element.
  virtual void DetachFromParent() = 0;

  // The portion that embeds the element, set and cleared by that portion.
  TElementPortion* Portion() const { return FPortion; }

private:
  friend class TElementPortion;
  TElementPortion* FPortion = nullptr;
};

} // namespace Keyquill
