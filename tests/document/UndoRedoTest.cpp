/*
 * Pins down how TUndoRedo files, groups, merges, replays and frees operations, first with logging
 * operations and then with real elements on a scheme. The logging classes append their calls and
 * their own destruction to a string list, so a test can compare exact sequences, while TNotifyLog
 * gathers the codes sent by the manager or the sheet. Operations are handed over as raw pointers
 * and freed by the code that receives them, so a test may use a kept pointer only while the
 * operation is still filed. The element tests lend the scheme a local manager and take it back
 * before they end.
 */
#include "document/UndoRedo.h"
#include "TestElements.h"
#include "document/SchemeOperation.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// An operation whose behaviour is set by its public fields before it is added. The failure
// switches throw after the log entry is made, so the attempt still shows in the log.
class TLogOperation : public TOperation
{
public:
  QString Name;
  QStringList* Log;
  uint32_t Flags = ofChangesContent;
  bool FailDo = false;
  bool FailUndo = false;
  bool Merges = false;
  std::function<void()> OnFirstDo;

  TLogOperation(const QString& AName, QStringList* ALog) : Name(AName), Log(ALog) {}
  ~TLogOperation() override { Log->append("free " + Name); }

  void BeforeAction() override { Log->append("before " + Name); }
  void AfterAction() override { Log->append("after " + Name); }
  void DoIt() override
  {
    Log->append("do " + Name);
    if (FailDo) throw std::runtime_error("do failed");
    // A redo must not post the inner operation again: it is already a sub of this one and is
    // replayed from there.
    if (Phase == opPerforming && OnFirstDo) OnFirstDo();
  }
  void UndoIt() override
  {
    Log->append("undo " + Name);
    if (FailUndo) throw std::runtime_error("undo failed");
  }
  void GetCaption(QString& AText) override { AText = Name; }
  uint32_t GetFlags() override { return Flags; }
  bool MergeWith(TOperation* APrevious) override
  {
    if (!Merges) return false;
    // The new operation folds itself into the earlier one: "b" merging into "a" leaves "a+b"
    // there, and returning true lets the manager free "b". The cast needs the previous operation
    // to be a TLogOperation too.
    static_cast<TLogOperation*>(APrevious)->Name += "+" + Name;
    return true;
  }
};

class TLogGroup : public TGroupingOperation
{
public:
  QStringList* Log;
  bool FailBefore = false;
  bool FailAfter = false;

  explicit TLogGroup(QStringList* ALog) : TGroupingOperation("group"), Log(ALog) {}
  ~TLogGroup() override { Log->append("free group"); }
  void BeforeAction() override
  {
    Log->append("before group");
    if (FailBefore) throw std::runtime_error("before failed");
  }
  void AfterAction() override
  {
    Log->append("after group");
    if (FailAfter) throw std::runtime_error("after failed");
  }
};

struct TNotifyLog
{
  QList<int> Codes;
  void Handle(TItfObject*, int ANotify, intptr_t, intptr_t) { Codes.append(ANotify); }
};

class UndoRedo : public testing::Test
{
protected:
  // The log outlives the manager, whose operations write to it when they are freed.
  QStringList Log;
  // Declared before Manager, so it is destroyed after it and the registered handler keeps a valid
  // target.
  TNotifyLog Notified;
  TUndoRedo Manager;

  void SetUp() override { Manager.AddNotifyEvent(TItfNotifyEvent::Of<&TNotifyLog::Handle>(&Notified)); }
  // The caller must pass the result on to Add or Post, which take over freeing it.
  TLogOperation* Op(const QString& AName) { return new TLogOperation(AName, &Log); }
  int UndoCount() const { return Manager.UndoList->SubCount(); }
  int RedoCount() const { return Manager.RedoList->SubCount(); }
};

TEST_F(UndoRedo, ANewOperationDiscardsTheRedoList)
{
  Manager.Add(Op("a"));
  Manager.Add(Op("b"));
  Manager.Undo();
  EXPECT_EQ(Log.mid(Log.size() - 3), QStringList({"before b", "undo b", "after b"}));
  EXPECT_EQ(RedoCount(), 1);
  Manager.Add(Op("c"));
  EXPECT_EQ(RedoCount(), 0);
  EXPECT_TRUE(Log.contains("free b"));
  EXPECT_EQ(UndoCount(), 2);
  EXPECT_EQ(Manager.NextUndo()->Caption(), "c");
  // Two adds, one undo and one add. Discarding the redo list sends no code of its own.
  EXPECT_EQ(Notified.Codes, QList<int>({1, 1, 2, 1}));

  Manager.Undo();
  Manager.Redo();
  EXPECT_EQ(Manager.NextUndo()->Caption(), "c");
  EXPECT_EQ(Notified.Codes.last(), TUndoRedo::unRedone);
}

TEST_F(UndoRedo, OnlyTheOutermostGroupCollects)
{
  Manager.BeginGroup(new TGroupingOperation("outer"));
  Manager.BeginGroup(new TGroupingOperation("inner"));
  Manager.Add(Op("a"));
  Manager.Add(Op("b"));
  Manager.EndGroup();
  EXPECT_EQ(UndoCount(), 0) << "nothing is filed while the outer group is open";
  Manager.EndGroup();
  ASSERT_EQ(UndoCount(), 1);
  // The inner group leaves no level of its own: the outer one holds "a" and "b" directly, so the
  // count is 2 and not 1.
  EXPECT_EQ(Manager.NextUndo()->SubCount(), 2);
  EXPECT_EQ(Manager.NextUndo()->Caption(), "outer");
  Log.clear();
  Manager.Undo();
  EXPECT_EQ(Log, QStringList({"before b", "undo b", "after b", "before a", "undo a", "after a"}));

  // A group without a caption takes its first operation's.
  Manager.BeginGroup(new TGroupingOperation());
  Manager.Add(Op("first"));
  Manager.EndGroup();
  EXPECT_EQ(Manager.NextUndo()->Caption(), "first");
}

TEST_F(UndoRedo, AnEmptyGroupLeavesNothing)
{
  Manager.BeginGroup(new TGroupingOperation("empty"));
  Manager.EndGroup();
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_TRUE(Notified.Codes.isEmpty());
}

TEST_F(UndoRedo, OperationsPostedDuringAnOperationBecomeItsSubs)
{
  TLogOperation* outer = Op("outer");
  outer->OnFirstDo = [this] { Manager.Add(Op("inner")); };
  Manager.Add(outer);
  ASSERT_EQ(UndoCount(), 1);
  EXPECT_EQ(outer->SubCount(), 1);
  Log.clear();
  Manager.Undo();
  // The inner operation finished before the outer one did, so undo reverts the outer first and the
  // inner last, and the redo below runs them the other way round.
  EXPECT_EQ(Log, QStringList({"before outer", "undo outer", "before inner", "undo inner", "after inner",
                              "after outer"}));
  Log.clear();
  Manager.Redo();
  EXPECT_EQ(Log, QStringList(
                     {"before outer", "before inner", "do inner", "after inner", "do outer", "after outer"}));
}

TEST_F(UndoRedo, FlagsThatClearOrForget)
{
  Manager.Add(Op("kept"));
  TLogOperation* forgotten = Op("forgotten");
  forgotten->Flags = TOperation::ofNotKept;
  Manager.Add(forgotten);
  EXPECT_TRUE(Log.contains("do forgotten"));
  EXPECT_TRUE(Log.contains("free forgotten"));
  EXPECT_EQ(UndoCount(), 1);

  TLogOperation* clearing = Op("clearing");
  // The content changes but no step is kept to take it back, so the earlier steps no longer fit
  // the document and the whole undo list is cleared. With ofNotKept alone, as above, the list
  // stays.
  clearing->Flags = TOperation::ofNotKept | TOperation::ofChangesContent;
  Manager.Add(clearing);
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_TRUE(Log.contains("free kept"));
  EXPECT_TRUE(Notified.Codes.contains(TUndoRedo::unCleared));
}

TEST_F(UndoRedo, MergingAbsorbsIntoThePreviousOperation)
{
  Manager.Add(Op("a"));
  TLogOperation* b = Op("b");
  b->Merges = true;
  Manager.Add(b);
  ASSERT_EQ(UndoCount(), 1);
  EXPECT_EQ(Manager.NextUndo()->Caption(), "a+b");
  EXPECT_TRUE(Log.contains("free b"));
}

TEST_F(UndoRedo, FailuresFreeTheOperationAndKeepTheRest)
{
  Manager.Add(Op("good"));
  TLogOperation* bad = Op("bad");
  bad->FailDo = true;
  EXPECT_THROW(Manager.Add(bad), std::runtime_error);
  // AfterAction runs even though DoIt threw, so whatever BeforeAction opened gets closed before
  // the operation is freed.
  EXPECT_EQ(Log.mid(Log.size() - 4), QStringList({"before bad", "do bad", "after bad", "free bad"}));
  EXPECT_EQ(UndoCount(), 1);
  EXPECT_TRUE(Manager.Running.isEmpty());

  // An operation whose undo fails goes to neither list, since its state is unknown: both counts
  // end at 0.
  static_cast<TLogOperation*>(Manager.NextUndo())->FailUndo = true;
  EXPECT_THROW(Manager.Undo(), std::runtime_error);
  EXPECT_TRUE(Log.contains("after good"));
  EXPECT_TRUE(Log.contains("free good"));
  EXPECT_EQ(UndoCount(), 0);
  EXPECT_EQ(RedoCount(), 0);
}

TEST_F(UndoRedo, AGroupThatCannotBeginIsNotLeftOpen)
{
  auto* group = new TLogGroup(&Log);
  group->FailBefore = true;
  // The constructor itself throws, so no TUndoGroup destructor will run to close the group. The
  // manager has to restore its depth, group pointer and running list on its own.
  EXPECT_THROW(TUndoGroup(&Manager, group), std::runtime_error);
  EXPECT_EQ(Log, QStringList({"before group", "after group", "free group"}));
  EXPECT_EQ(Manager.GroupDepth, 0);
  EXPECT_EQ(Manager.Group, nullptr);
  EXPECT_TRUE(Manager.Running.isEmpty());

  // Later operations are undo steps of their own again.
  Manager.Add(Op("a"));
  EXPECT_EQ(UndoCount(), 1);
  Manager.Undo();
  EXPECT_EQ(RedoCount(), 1);
}

TEST_F(UndoRedo, AGroupWhoseEndFailsKeepsItsOperationsUndoable)
{
  // Both adds succeed. The exception comes from AfterAction when the scope closes, so it has to
  // pass out of the TUndoGroup destructor.
  EXPECT_THROW(
      {
        auto* group = new TLogGroup(&Log);
        group->FailAfter = true;
        TUndoGroup scope(&Manager, group);
        Manager.Add(Op("a"));
        Manager.Add(Op("b"));
      },
      std::runtime_error);
  EXPECT_EQ(Manager.GroupDepth, 0);
  EXPECT_EQ(Manager.Group, nullptr);
  EXPECT_TRUE(Manager.Running.isEmpty());
  ASSERT_EQ(UndoCount(), 1);
  EXPECT_EQ(Manager.NextUndo()->Caption(), "group");
  EXPECT_EQ(Notified.Codes.last(), TUndoRedo::unAdded);
  EXPECT_FALSE(Log.contains("free a"));

  // Undoing the group calls its AfterAction again, so the switch must be off for the undo to go
  // through.
  static_cast<TLogGroup*>(Manager.NextUndo())->FailAfter = false;
  Log.clear();
  Manager.Undo();
  EXPECT_EQ(Log, QStringList({"before group", "before b", "undo b", "after b", "before a", "undo a",
                              "after a", "after group"}));
  EXPECT_EQ(RedoCount(), 1);
}

TEST_F(UndoRedo, AGroupEndsWhenItsBodyFails)
{
  Manager.Add(Op("before"));
  EXPECT_THROW(
      {
        TUndoGroup scope(&Manager, new TLogGroup(&Log));
        Manager.Add(Op("a"));
        TLogOperation* bad = Op("bad");
        bad->FailDo = true;
        Manager.Add(bad);
      },
      std::runtime_error);
  EXPECT_EQ(Manager.GroupDepth, 0);
  EXPECT_TRUE(Manager.Running.isEmpty());
  // One step is "before", the other is the group closed during unwinding. It holds only "a",
  // because the failed operation was freed.
  ASSERT_EQ(UndoCount(), 2);
  EXPECT_EQ(Manager.NextUndo()->SubCount(), 1) << "the group keeps what it performed";
}

TEST_F(UndoRedo, CommandsOfReadOnlyDocuments)
{
  EXPECT_EQ(Manager.CommandCaption(false), "Undo");
  Manager.Add(Op("typing"));
  TLogOperation* view = Op("");
  // Without ofChangesContent the step touches only the view, so it can be undone and redone even
  // where the argument true marks the document as read-only. "typing" keeps the default flag and
  // is refused there.
  view->Flags = 0;
  Manager.Add(view);
  EXPECT_EQ(Manager.CommandCaption(false), "Undo") << "a step without caption";
  EXPECT_TRUE(Manager.CanUndo(true)) << "a step that changes only the view";
  Manager.Undo();
  EXPECT_EQ(Manager.CommandCaption(false), "Undo: typing");
  EXPECT_FALSE(Manager.CanUndo(true));
  EXPECT_TRUE(Manager.CanUndo(false));
  EXPECT_TRUE(Manager.CanRedo(true));
}

TEST_F(UndoRedo, PostWithoutManagerPerformsAndFrees)
{
  Op("alone")->Post(nullptr);
  EXPECT_EQ(Log, QStringList({"before alone", "do alone", "after alone", "free alone"}));
}

TEST(ElementOperations, DeletedElementUnderUndo)
{
  // Declared before the fixture, so it outlives the scheme that points to it.
  TUndoRedo undo;
  TDocumentFixture f;
  f.Scheme->UndoRedo = &undo;
  TElement_TestItem* item = f.Root()->AddItem("a");
  item->ToggleDisabled(true);
  EXPECT_TRUE(item->IsDisabled());
  EXPECT_EQ(undo.NextUndo()->Caption(), "Disabled");
  // The operation now refers to an element that is gone. Undo and redo must still move it between
  // the lists without touching the element.
  delete item;
  undo.Undo();
  EXPECT_FALSE(undo.CanUndo());
  EXPECT_TRUE(undo.CanRedo()) << "the operation still moves to the redo list";
  undo.Redo();
  EXPECT_TRUE(undo.CanUndo());
  f.Scheme->UndoRedo = nullptr;
}

TEST(ElementOperations, UndoingDisableRefocusesTheElement)
{
  TNotifyLog sheetLog;
  TUndoRedo undo;
  TDocumentFixture f;
  f.Scheme->UndoRedo = &undo;
  TElement_TestItem* a = f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  f.Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TNotifyLog::Handle>(&sheetLog));
  a->FocusSelf();
  a->ToggleDisabled(true);
  EXPECT_TRUE(sheetLog.Codes.contains(TSheet::snRevealFocus));
  // Moves the focus away first, so that finding it on "a" afterwards can only be the work of the
  // undo.
  b->FocusSelf();
  undo.Undo();
  EXPECT_FALSE(a->IsDisabled());
  EXPECT_EQ(f.Sheet->Focused, a);
  f.Scheme->UndoRedo = nullptr;
}

TEST(ElementOperations, TrackedGroupsShowWhatTheirActionReported)
{
  TUndoRedo undo;
  TDocumentFixture f;
  f.Scheme->UndoRedo = &undo;
  f.Messages.AddPlain(TElementMessage::mkWarning, "from before");
  f.Scheme->BeginGroup("tracked", true);
  // Opening a tracked group empties the message list, so the single message left at the end is the
  // one added inside the group.
  EXPECT_EQ(f.Messages.Count(), 0);
  f.Messages.AddPlain(TElementMessage::mkWarning, "from the action");
  // Gives the group a real operation, as a group that stays empty would not be filed and there
  // would be no caption to check.
  f.Root()->AddItem("a")->ToggleDisabled(true);
  f.Scheme->EndGroup();
  EXPECT_EQ(f.Messages.Count(), 1);
  EXPECT_EQ(f.Messages.CheckDepth, 0);
  ASSERT_TRUE(undo.CanUndo());
  EXPECT_EQ(undo.NextUndo()->Caption(), "tracked");
  f.Scheme->UndoRedo = nullptr;
}

} // namespace
