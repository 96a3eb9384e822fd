/*
 * Tests the node tree: moving nodes, positions, walks, messages, class queries and freeing.
 * TLogNode writes each hook and message to a vector shared by the nodes of a test, so exact call
 * orders can be compared; "PC" marks ParentChanged and "SC" marks SubsChanged. A parent frees its
 * subs, so the tests delete only a root made with new or a node they have detached.
 */
#include "foundation/Node.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Keyquill;

namespace {

// A node that logs its hooks and messages by name.
class TLogNode : public TNode
{
  KQ_OBJECT(TLogNode, TNode)
public:
  std::string Name;
  // Null keeps a node silent; the position and class tests use that.
  std::vector<std::string>* Log = nullptr;
  // Makes this node reject new subs by throwing from BeforeInsertSub.
  bool Refuse = false;

  TLogNode() = default;
  TLogNode(const char* AName, std::vector<std::string>* ALog, TNode* AParent = nullptr)
      : Name(AName), Log(ALog)
  {
    // Links the node under its parent, which then owns it. The hooks already run here and reach
    // this class's overrides, since its constructor body is running; that is why tests clear the
    // log after building a tree.
    SetParent(AParent);
  }
  bool Message(int AMsg, intptr_t, intptr_t) override
  {
    if (Log) Log->push_back(Name + ":" + std::to_string(AMsg));
    // Only message 2 is reported as handled, so a test can check the result of a send apart from
    // its route.
    return AMsg == 2;
  }
  void ParentChanged() override
  {
    if (Log) Log->push_back("PC " + Name);
  }
  void SubsChanged() override
  {
    if (Log) Log->push_back("SC " + Name);
  }
  void BeforeInsertSub(TNode* ASub, TNode* ABefore) override
  {
    if (Refuse) throw std::runtime_error("refused");
    TNode::BeforeInsertSub(ASub, ABefore);
  }
};
KQ_DEFINE_CLASS(TLogNode, TNode)

class TOtherNode : public TNode
{
  KQ_OBJECT(TOtherNode, TNode)
};
KQ_DEFINE_CLASS(TOtherNode, TNode)

std::vector<std::string> Names(TNode* AParent)
{
  std::vector<std::string> names;
  // The cast below is unchecked: the subs passed here must all be TLogNode objects.
  for (TNode* s = AParent->FirstSub; s; s = s->Next)
    names.push_back(static_cast<TLogNode*>(s)->Name);
  return names;
}

} // namespace

TEST(Node, MoveToCallsTheHooksOfEachKindOfMove)
{
  // Declared before the nodes, because hooks that run while nodes are freed may still write to it.
  std::vector<std::string> log;
  TLogNode p("P", &log), q("Q", &log);
  auto* a = new TLogNode("A", &log, &p);
  auto* b = new TLogNode("B", &log, &p);
  auto* c = new TLogNode("C", &log, &p);
  EXPECT_EQ(Names(&p), (std::vector<std::string>{"A", "B", "C"}));

  log.clear();
  a->MoveTo(&p, b); // already before b
  EXPECT_TRUE(log.empty());

  c->MoveTo(&p, a);
  // A move within one parent gives a single pair of hooks.
  EXPECT_EQ(log, (std::vector<std::string>{"PC C", "SC P"}));
  EXPECT_EQ(Names(&p), (std::vector<std::string>{"C", "A", "B"}));

  log.clear();
  a->MoveTo(&q, nullptr);
  // A move to another parent gives two pairs, one for leaving P and one for entering Q, so
  // ParentChanged runs twice on A.
  EXPECT_EQ(log, (std::vector<std::string>{"PC A", "SC P", "PC A", "SC Q"}));
  EXPECT_EQ(a->Parent, &q);
  EXPECT_EQ(Names(&p), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(p.FirstSub->Prev, nullptr);
  EXPECT_EQ(p.LastSub->Next, nullptr);

  log.clear();
  q.Refuse = true;
  // Q is asked before B leaves P; the exception therefore finds B still in its old place and no
  // hook logged.
  EXPECT_THROW(b->MoveTo(&q, nullptr), std::runtime_error);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(b->Parent, &p);
  EXPECT_EQ(Names(&p), (std::vector<std::string>{"C", "B"}));

  c->SetParent(nullptr);
  EXPECT_EQ(c->Parent, nullptr);
  EXPECT_EQ(c->Next, nullptr);
  // Detached, so no parent will free it.
  delete c;
}

TEST(Node, MovingIntoItsOwnSubtreeIsRefusedBeforeAnythingChanges)
{
  std::vector<std::string> log;
  TLogNode root("R", &log);
  auto* a = new TLogNode("A", &log, &root);
  auto* a1 = new TLogNode("A1", &log, a);
  auto* a11 = new TLogNode("A11", &log, a1);
  log.clear();
  // The node itself, its sub and the sub of that one: a check of the direct parent alone would
  // miss the deeper targets.
  for (TNode* target : {static_cast<TNode*>(a), static_cast<TNode*>(a1), static_cast<TNode*>(a11)}) {
    try {
      a->MoveTo(target, nullptr);
      FAIL() << "a node moved into its own subtree";
    } catch (const EKeyquillError& e) {
      EXPECT_EQ(e.Message(), "A node cannot be moved into itself or its own subs");
    }
  }
  EXPECT_TRUE(log.empty()) << "no hook ran";
  EXPECT_EQ(a->Parent, &root);
  EXPECT_EQ(a11->Parent, a1);
  EXPECT_EQ(a11->Root(), &root);
  EXPECT_EQ(a11->Level(), 3);
  // A detached node is refused the same way, and a move elsewhere still works.
  a->SetParent(nullptr);
  // a is now a root with a11 two levels below it; the move would close a ring without any root.
  EXPECT_THROW(a->SetParent(a11), EKeyquillError);
  EXPECT_EQ(a->Parent, nullptr);
  // Moving a descendant out of the subtree is allowed. a11 then belongs to root, so deleting a
  // below frees a and a1 only.
  a11->SetParent(&root);
  EXPECT_EQ(Names(&root), (std::vector<std::string>{"A11"}));
  delete a;
}

TEST(Node, PositionsAndIndexes)
{
  TLogNode root;
  auto* a = new TLogNode("A", nullptr, &root);
  auto* a1 = new TLogNode("A1", nullptr, a);
  auto* a2 = new TLogNode("A2", nullptr, a);
  auto* b = new TLogNode("B", nullptr, &root);
  // Without a parent there is no position among siblings, hence -1, while the absolute index of a
  // root is 0.
  EXPECT_EQ(root.Index(), -1);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(root.AbsoluteIndex(), 0);
  EXPECT_EQ(a->AbsoluteIndex(), 1);
  // Counts in depth-first order from the root: root 0, A 1, A1 2, A2 3, B 4.
  EXPECT_EQ(a2->AbsoluteIndex(), 3);
  EXPECT_EQ(b->AbsoluteIndex(), 4);
  // The node before B is the last one in the subtree of its previous sibling, not that sibling A;
  // for a first sub it is the parent.
  EXPECT_EQ(b->PrevInOrder(), a2);
  EXPECT_EQ(a1->PrevInOrder(), a);
  EXPECT_EQ(a2->Level(), 2);
  EXPECT_EQ(a2->Root(), &root);
  EXPECT_EQ(root.GetSub(1), b);
  EXPECT_EQ(root.GetSub(2), nullptr);
  EXPECT_EQ(root.SubCount(), 2);
}

TEST(Node, SendToSubsAndForEachOrder)
{
  std::vector<std::string> log;
  TLogNode p("P", &log);
  auto* a = new TLogNode("A", &log, &p);
  new TLogNode("A1", &log, a);
  auto* b = new TLogNode("B", &log, &p);
  new TLogNode("B1", &log, b);
  struct TCase
  {
    bool Recursive, Forward;
    std::vector<std::string> Expected;
  };
  // The backward order is the exact reverse of the forward one, so the starting node comes last
  // there.
  const TCase cases[] = {
      {true, true, {"P:5", "A:5", "A1:5", "B:5", "B1:5"}},
      {true, false, {"B1:5", "B:5", "A1:5", "A:5", "P:5"}},
      {false, true, {"P:5", "A:5", "B:5"}},
      {false, false, {"B:5", "A:5", "P:5"}},
  };
  for (const TCase& tc : cases) {
    log.clear();
    EXPECT_FALSE(p.SendToSubs(5, 0, 0, tc.Recursive, tc.Forward));
    EXPECT_EQ(log, tc.Expected);
    std::vector<std::string> visited;
    // The callback is a plain function with a data pointer, so the list travels through d. The
    // suffix ":5" lets both walks share Expected.
    p.ForEach(
        [](TNode* n, void* d) {
          static_cast<std::vector<std::string>*>(d)->push_back(static_cast<TLogNode*>(n)->Name + ":5");
        },
        &visited, tc.Recursive, tc.Forward);
    EXPECT_EQ(visited, tc.Expected);
  }
  log.clear();
  EXPECT_TRUE(static_cast<TNode*>(p.FirstSub->FirstSub)->SendToParents(2));
  // A1 already answers true, yet the message goes on up to the root.
  EXPECT_EQ(log, (std::vector<std::string>{"A1:2", "A:2", "P:2"}));
}

TEST(Node, CollectOfClassFollowsTheClassChain)
{
  TLogNode root;
  auto* other = new TOtherNode();
  other->SetParent(&root);
  // Sits one level below other, so only the recursive collections reach it.
  new TLogNode("x", nullptr, other);
  QList<TNode*> list;
  root.CollectOfClass(list, true, TOtherNode::StaticClass());
  EXPECT_EQ(list.size(), 1);
  list.clear();
  root.CollectOfClass(list, true, TNode::StaticClass());
  // The starting node counts too: root, other and x. Without recursion, and with null for any
  // class, root and other remain.
  EXPECT_EQ(list.size(), 3);
  list.clear();
  root.CollectOfClass(list, false, nullptr);
  EXPECT_EQ(list.size(), 2);
  EXPECT_TRUE(TLogNode::StaticClass()->InheritsFrom(TItfObject::StaticClass()));
  EXPECT_FALSE(TLogNode::StaticClass()->InheritsFrom(TOtherNode::StaticClass()));
  TObject* made = TLogNode::StaticClass()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TLogNode");
  // Create hands over a new object that the caller must delete.
  delete made;
}

TEST(Node, FreeingDetachesFirstAndFreesSubsLastFirst)
{
  std::vector<std::string> log;
  TLogNode p("P", &log);
  auto* a = new TLogNode("A", &log, &p);
  new TLogNode("A1", &log, a);
  new TLogNode("B", &log, &p);
  log.clear();
  p.Clear();
  // B goes before A, and each node leaves its parent before its own subs are freed: A1 leaves A
  // only after A has left P.
  EXPECT_EQ(log, (std::vector<std::string>{"PC B", "SC P", "PC A", "SC P", "PC A1", "SC A"}));
  EXPECT_EQ(p.FirstSub, nullptr);
  EXPECT_EQ(p.LastSub, nullptr);
}

TEST(Node, AMillionLevelsDeepTreeWalksAndFreesWithoutRecursion)
{
  auto* root = new TNode();
  TNode* n = root;
  for (int i = 0; i < 1000000; ++i) {
    auto* sub = new TNode();
    sub->SetParent(n);
    n = sub;
  }
  int count = 0;
  // One call frame per level would exhaust the stack at this depth; the count is the million subs
  // plus the root.
  root->ForEach([](TNode*, void* d) { ++*static_cast<int*>(d); }, &count, true, false);
  EXPECT_EQ(count, 1000001);
  delete root;
}
