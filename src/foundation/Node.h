#pragma once
// An ordered owning tree node with change hooks and messages that travel up or down the tree.
#include "DirectionalList.h"
#include "ItfObject.h"

#include <QList>

namespace Keyquill {

class TNode;
using TNodeCallback = void (*)(TNode* ANode, void* AData);

class TNode : public TItfObject
{
  KQ_OBJECT(TNode, TItfObject)
public:
  TNode* Parent = nullptr;
  TNode* FirstSub = nullptr;
  TNode* LastSub = nullptr;
  TNode* Next = nullptr;
  TNode* Prev = nullptr;

  TNode() = default;
  // Detaches from the parent, then frees the subs, the last first. The node's own ParentChanged
  // runs at base level here; a descendant that must see its detachment detaches in its destructor.
  ~TNode() override;

  virtual bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2);
  virtual void ParentChanged() {}
  virtual void SubsChanged() {}
  // May raise to refuse the insertion; nothing has changed yet.
  virtual void BeforeInsertSub(TNode* ASub, TNode* ABefore);
  virtual void BeforeMove(TNode* ANewParent, TNode* ABefore);

  TNode* GetSub(int AIndex) const;
  int SubCount() const;

  void SetParent(TNode* AParent) { MoveTo(AParent, nullptr); }
  void MoveTo(TNode* AParent, TNode* ABefore);
  // Frees every sub, the last first; deep trees are freed without recursion.
  void Clear();

  TNode* Root();
  int Level() const;
  bool HasAncestor(const TNode* ANode) const;
  int Index() const;
  TNode* PrevInOrder() const;
  int AbsoluteIndex() const;

  bool Send(int AMsg, intptr_t AParam1 = 0, intptr_t AParam2 = 0) { return Message(AMsg, AParam1, AParam2); }
  // These visit every node and answer whether any handler answered true.
  bool SendToParents(int AMsg, intptr_t AParam1 = 0, intptr_t AParam2 = 0);
  bool SendToSubs(int AMsg, intptr_t AParam1, intptr_t AParam2, bool ARecursive, bool AForward);
  void ForEach(TNodeCallback ACallback, void* AData, bool ARecursive, bool AForward);
  // Every visited node (this one included) of AClass or a descendant; all of them when AClass is null.
  void CollectOfClass(QList<TNode*>& AList, bool ARecursive, const TClass* AClass);

  // The next node in document order within the tree of ARoot (null after the last).
  TNode* NextInOrder(const TNode* ARoot = nullptr) const;

private:
  template <class F> void Visit(F&& AVisit, bool ARecursive, bool AForward);
};

using TNodeLinks = TMemberLinks<TNode, &TNode::Next, &TNode::Prev>;

} // namespace Keyquill
