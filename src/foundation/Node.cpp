#include "Node.h"

#include "Exceptions.h"

#include <vector>

namespace Keyquill {

KQ_DEFINE_CLASS(TNode, TItfObject)

TNode::~TNode()
{
  if (Parent) MoveTo(nullptr, nullptr);
  Clear();
}

bool TNode::Message(int, intptr_t, intptr_t)
{
  return false;
}

void TNode::BeforeInsertSub(TNode*, TNode*) {}

void TNode::BeforeMove(TNode* ANewParent, TNode* ABefore)
{
  if (ANewParent) ANewParent->BeforeInsertSub(this, ABefore);
}

TNode* TNode::GetSub(int AIndex) const
{
  return AIndex < 0 ? nullptr : TDirectionalList::Skip(&TNodeLinks::GetNext, FirstSub, AIndex);
}

int TNode::SubCount() const
{
  int n = 0;
  for (TNode* s = FirstSub; s; s = s->Next)
    ++n;
  return n;
}

void TNode::MoveTo(TNode* AParent, TNode* ABefore)
{
  if (AParent && AParent == Parent) {
    if (ABefore == Next || ABefore == this) return;
    BeforeMove(AParent, ABefore);
    TBidirectionalList::MoveBefore<TNodeLinks>(this, ABefore, Parent->LastSub, Parent->FirstSub);
    ParentChanged();
    Parent->SubsChanged();
    return;
  }
  if (!AParent && !Parent) return;
  // A node inside its own subtree would form a cycle that no root reaches (a node without subs can
  // only be its own parent, which keeps building deep trees cheap).
  if (AParent == this || (FirstSub && AParent && AParent->HasAncestor(this)))
    throw EKeyquillError(QStringLiteral("A node cannot be moved into itself or its own subs"));
  BeforeMove(AParent, ABefore);
  if (TNode* old = Parent) {
    TBidirectionalList::Extract<TNodeLinks>(this, old->LastSub, old->FirstSub);
    Parent = nullptr;
    ParentChanged();
    old->SubsChanged();
  }
  if (AParent) {
    TBidirectionalList::InsertBefore<TNodeLinks>(this, ABefore, AParent->LastSub, AParent->FirstSub);
    Parent = AParent;
    ParentChanged();
    AParent->SubsChanged();
  }
}

void TNode::Clear()
{
  // Each node is detached (with its hooks) before its own subs go, as a recursive free would do,
  // but the pending nodes live on a heap stack so a deep tree cannot overflow the call stack.
  std::vector<TNode*> pending;
  while (LastSub) {
    TNode* sub = LastSub;
    sub->MoveTo(nullptr, nullptr);
    pending.push_back(sub);
    while (!pending.empty()) {
      TNode* x = pending.back();
      if (TNode* last = x->LastSub) {
        last->MoveTo(nullptr, nullptr);
        pending.push_back(last);
      } else {
        pending.pop_back();
        delete x;
      }
    }
  }
}

TNode* TNode::Root()
{
  TNode* n = this;
  while (n->Parent)
    n = n->Parent;
  return n;
}

bool TNode::HasAncestor(const TNode* ANode) const
{
  for (const TNode* p = Parent; p; p = p->Parent)
    if (p == ANode) return true;
  return false;
}

int TNode::Level() const
{
  int level = 0;
  for (const TNode* p = Parent; p; p = p->Parent)
    ++level;
  return level;
}

int TNode::Index() const
{
  if (!Parent) return -1;
  int i = 0;
  for (const TNode* p = Prev; p; p = p->Prev)
    ++i;
  return i;
}

TNode* TNode::PrevInOrder() const
{
  if (!Prev) return Parent;
  TNode* n = Prev;
  while (n->LastSub)
    n = n->LastSub;
  return n;
}

TNode* TNode::NextInOrder(const TNode* ARoot) const
{
  if (FirstSub) return FirstSub;
  for (const TNode* n = this; n && n != ARoot; n = n->Parent)
    if (n->Next) return n->Next;
  return nullptr;
}

int TNode::AbsoluteIndex() const
{
  int i = 0;
  for (const TNode* n = PrevInOrder(); n; n = n->PrevInOrder())
    ++i;
  return i;
}

bool TNode::SendToParents(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  bool result = false;
  for (TNode* n = this; n; n = n->Parent)
    result = n->Message(AMsg, AParam1, AParam2) || result;
  return result;
}

template <class F> void TNode::Visit(F&& AVisit, bool ARecursive, bool AForward)
{
  // Iterative pre-order (forward) or its exact reverse (backward) so deep trees cannot overflow.
  if (!ARecursive) {
    if (AForward) {
      AVisit(this);
      for (TNode* s = FirstSub; s;) {
        TNode* next = s->Next;
        AVisit(s);
        s = next;
      }
    } else {
      for (TNode* s = LastSub; s;) {
        TNode* prev = s->Prev;
        AVisit(s);
        s = prev;
      }
      AVisit(this);
    }
    return;
  }
  if (AForward) {
    for (TNode* n = this; n; n = n->NextInOrder(this))
      AVisit(n);
  } else {
    // Reverse pre-order: the deepest last descendant first, then back through PrevInOrder.
    TNode* n = this;
    while (n->LastSub)
      n = n->LastSub;
    while (n) {
      TNode* prev = n == this ? nullptr : n->PrevInOrder();
      AVisit(n);
      n = prev;
    }
  }
}

bool TNode::SendToSubs(int AMsg, intptr_t AParam1, intptr_t AParam2, bool ARecursive, bool AForward)
{
  bool result = false;
  Visit([&](TNode* n) { result = n->Message(AMsg, AParam1, AParam2) || result; }, ARecursive, AForward);
  return result;
}

void TNode::ForEach(TNodeCallback ACallback, void* AData, bool ARecursive, bool AForward)
{
  Visit([&](TNode* n) { ACallback(n, AData); }, ARecursive, AForward);
}

void TNode::CollectOfClass(QList<TNode*>& AList, bool ARecursive, const TClass* AClass)
{
  Visit(
      [&](TNode* n) {
        if (!AClass || n->InheritsFrom(AClass)) AList.append(n);
      },
      ARecursive, true);
}

} // namespace Keyquill
