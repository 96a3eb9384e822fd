#pragma once
// Operations that know how to do and undo themselves, and the manager that keeps them for undo and
// redo. An operation posted while another runs becomes its sub-operation.
#include "foundation/Bracket.h"
#include "foundation/Node.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace Keyquill {

class TUndoRedo;

class TOperation : public TNode
{
  KQ_OBJECT(TOperation, TNode)
public:
  // Phases
  static constexpr uint8_t opIdle = 0;
  static constexpr uint8_t opPerforming = 1;
  static constexpr uint8_t opUndoing = 2;
  static constexpr uint8_t opRedoing = 3;
  // Flags
  static constexpr uint32_t ofChangesContent = 1;
  static constexpr uint32_t ofNotKept = 2;

  uint8_t Phase = opIdle;

  TOperation() = default;

  virtual void AfterAction();
  virtual void BeforeAction();
  virtual void DoIt();
  virtual void UndoIt();
  virtual void GetCaption(QString& AText);
  virtual uint32_t GetFlags();
  virtual bool MergeWith(TOperation* APrevious);

  TOperation* FirstOperation() const { return static_cast<TOperation*>(FirstSub); }
  TOperation* LastOperation() const { return static_cast<TOperation*>(LastSub); }
  QString Caption();

  void Perform(bool AFirstTime);
  void Undo();
  // Hands the operation to the manager, or without one performs and frees it.
  void Post(TUndoRedo* AUndoRedo);
};

class TGroupingOperation : public TOperation
{
  KQ_OBJECT(TGroupingOperation, TOperation)
public:
  QString Caption;

  TGroupingOperation() = default;
  explicit TGroupingOperation(const QString& ACaption) : Caption(ACaption) {}

  void GetCaption(QString& AText) override;
  uint32_t GetFlags() override;
};

class TUndoRedo : public TItfObject
{
  KQ_OBJECT(TUndoRedo, TItfObject)
public:
  // Notifications
  static constexpr int unAdded = 1;
  static constexpr int unUndone = 2;
  static constexpr int unRedone = 3;
  static constexpr int unCleared = 6;

  // Subs: the done operations, oldest first; the undone ones, next to redo first.
  std::unique_ptr<TNode> UndoList = std::make_unique<TNode>();
  std::unique_ptr<TNode> RedoList = std::make_unique<TNode>();
  int GroupDepth = 0;
  TGroupingOperation* Group = nullptr;
  QList<TOperation*> Running;

  TUndoRedo() = default;
  ~TUndoRedo() override;

  // Performs the operation and keeps it (or frees it when it is not kept or merged).
  void Add(TOperation* AOperation);
  void Undo();
  void Redo();
  void Clear();
  // Takes AGroup; only the outermost group opened while nothing runs collects operations.
  void BeginGroup(TGroupingOperation* AGroup);
  void EndGroup();
  bool CanUndo() const { return UndoList->LastSub; }
  bool CanRedo() const { return RedoList->FirstSub; }
  // A read-only document offers only the steps that leave its content alone.
  bool CanUndo(bool AReadOnly)
  {
    return CanUndo() && (!AReadOnly || !(NextUndo()->GetFlags() & TOperation::ofChangesContent));
  }
  bool CanRedo(bool AReadOnly)
  {
    return CanRedo() && (!AReadOnly || !(NextRedo()->GetFlags() & TOperation::ofChangesContent));
  }
  // "Undo" or "Redo", with ": " and the caption of the next step when it has one.
  QString CommandCaption(bool ARedo);
  TOperation* NextUndo() const { return static_cast<TOperation*>(UndoList->LastSub); }
  TOperation* NextRedo() const { return static_cast<TOperation*>(RedoList->FirstSub); }

private:
  enum class TKind { FirstTime, Undo, Redo };
  void Perform(TOperation* AOperation, TKind AKind);
  void FreeList(TNode* AList);
  bool IsRunningWithin(TNode* ANode) const;
};

// An undo group of a manager, closed on every exit; without a manager the group is freed.
class TUndoGroup : public TBracket<TUndoRedo, &TUndoRedo::BeginGroup, &TUndoRedo::EndGroup>
{
public:
  TUndoGroup(TUndoRedo* AUndoRedo, TGroupingOperation* AGroup) : TBracket(AUndoRedo, AGroup)
  {
    if (!AUndoRedo) delete AGroup;
  }
};

} // namespace Keyquill
