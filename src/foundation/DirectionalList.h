#pragma once
// Routines over intrusive singly and doubly linked lists. The caller supplies the accessors of
// the chain, so the same routines serve node subs, knot attributes, notifier queues and text chains.
#include "Object.h"

namespace Keyquill {

// Accessors of a chain whose links are data members, for the common case:
// TMemberLinks<TNode, &TNode::Next, &TNode::Prev>.
template <class T, T* T::*ANext, T* T::*APrev = nullptr> struct TMemberLinks
{
  static T* GetNext(T* AItem) { return AItem->*ANext; }
  static T* GetPrev(T* AItem) { return AItem->*APrev; }
  static void SetNext(T* AItem, T* AValue) { AItem->*ANext = AValue; }
  static void SetPrev(T* AItem, T* AValue) { AItem->*APrev = AValue; }
};

class TDirectionalList : public TObject
{
  KQ_OBJECT(TDirectionalList, TObject)
public:
  // The item ACount steps after AItem, or null when the chain ends first.
  template <class T, class GetNext> static T* Skip(GetNext AGetNext, T* AItem, int ACount)
  {
    while (AItem && ACount > 0) {
      AItem = AGetNext(AItem);
      --ACount;
    }
    return AItem;
  }
  // AStart plus the steps from AFrom to ATo; -1 when the chain ends before ATo.
  template <class T, class GetNext> static int Distance(GetNext AGetNext, T* AFrom, int AStart, T* ATo)
  {
    for (T* p = AFrom; p; p = AGetNext(p), ++AStart)
      if (p == ATo) return AStart;
    return -1;
  }
  // True when AOther is null or is met stepping forward from AItem (AItem itself excluded).
  template <class T, class GetNext> static bool Follows(GetNext AGetNext, T* AItem, T* AOther)
  {
    if (!AOther) return true;
    if (AOther == AItem) return false;
    for (T* p = AGetNext(AItem); p; p = AGetNext(p))
      if (p == AOther) return true;
    return false;
  }
};

class TUnidirectionalList : public TDirectionalList
{
  KQ_OBJECT(TUnidirectionalList, TDirectionalList)
public:
  template <class T, class GetNext> static T* Last(GetNext AGetNext, T* AFirst)
  {
    if (!AFirst) return nullptr;
    while (T* n = AGetNext(AFirst))
      AFirst = n;
    return AFirst;
  }
  template <class T, class SetNext> static void InsertFirst(SetNext ASetNext, T* AItem, T*& AFirst)
  {
    ASetNext(AItem, AFirst);
    AFirst = AItem;
  }
  template <class T, class GetNext, class SetNext>
  static void Append(GetNext AGetNext, SetNext ASetNext, T* AItem, T*& AFirst)
  {
    ASetNext(AItem, nullptr);
    if (!AFirst)
      AFirst = AItem;
    else
      ASetNext(Last(AGetNext, AFirst), AItem);
  }
  // AItem must be in the chain.
  template <class T, class GetNext, class SetNext>
  static void Remove(GetNext AGetNext, SetNext ASetNext, T* AItem, T*& AFirst)
  {
    if (AFirst == AItem) {
      AFirst = AGetNext(AItem);
    } else {
      T* p = AFirst;
      while (p && AGetNext(p) != AItem)
        p = AGetNext(p);
      if (p) ASetNext(p, AGetNext(AItem));
    }
    ASetNext(AItem, nullptr);
  }
};

// The bidirectional routines take the accessors as a type: TMemberLinks or any class with the four
// static accessors.
class TBidirectionalList : public TDirectionalList
{
  KQ_OBJECT(TBidirectionalList, TDirectionalList)
public:
  // A null ABefore appends.
  template <class L, class T> static void InsertBefore(T* AItem, T* ABefore, T*& ALast, T*& AFirst)
  {
    if (!ABefore) {
      L::SetPrev(AItem, ALast);
      L::SetNext(AItem, nullptr);
      if (ALast)
        L::SetNext(ALast, AItem);
      else
        AFirst = AItem;
      ALast = AItem;
    } else {
      T* prev = L::GetPrev(ABefore);
      L::SetPrev(AItem, prev);
      L::SetNext(AItem, ABefore);
      L::SetPrev(ABefore, AItem);
      if (prev)
        L::SetNext(prev, AItem);
      else
        AFirst = AItem;
    }
  }
  // AItem must be in the chain; its links are cleared.
  template <class L, class T> static void Extract(T* AItem, T*& ALast, T*& AFirst)
  {
    if (AFirst == AItem && ALast == AItem) {
      AFirst = nullptr;
      ALast = nullptr;
    } else {
      T* prev = L::GetPrev(AItem);
      T* next = L::GetNext(AItem);
      if (prev)
        L::SetNext(prev, next);
      else
        AFirst = next;
      if (next)
        L::SetPrev(next, prev);
      else
        ALast = prev;
    }
    L::SetNext(AItem, nullptr);
    L::SetPrev(AItem, nullptr);
  }
  template <class L, class T> static void MoveBefore(T* AItem, T* ABefore, T*& ALast, T*& AFirst)
  {
    Extract<L>(AItem, ALast, AFirst);
    InsertBefore<L>(AItem, ABefore, ALast, AFirst);
  }
  template <class L, class T> static void ClearAndFree(T*& ALast, T*& AFirst)
  {
    while (AFirst) {
      T* item = AFirst;
      Extract<L>(item, ALast, AFirst);
      delete item;
    }
  }
};

} // namespace Keyquill
