/*
 * Runs operations and keeps them as trees of steps that move between an undo list and a redo list.
 * A new operation is performed first and then filed: under the operation last in Running, or at
 * the end of UndoList when nothing runs. Undo and Redo run the whole tree and move its root to the
 * other list. The manager owns what it is given and may free it during the call, so a caller must
 * not use an operation after adding it.
 */
#include "UndoRedo.h"

#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <exception>

namespace Keyquill {

KQ_DEFINE_CLASS(TOperation, TNode)
KQ_DEFINE_CLASS(TGroupingOperation, TOperation)
KQ_DEFINE_CLASS(TUndoRedo, TItfObject)

namespace {

// Runs AfterAction and returns to idle on every exit of an action.
class TActionEnd
{
public:
  explicit TActionEnd(TOperation* AOperation)
      : FOperation(AOperation), FExceptions(std::uncaught_exceptions())
  {
  }
  ~TActionEnd() noexcept(false)
  {
    // Comparing with the count taken at the start tells an exception raised by this action from
    // one already under way outside it. While such an exception unwinds, a second one leaving the
    // destructor would end the program, so it is swallowed; otherwise a failure of AfterAction
    // reaches the caller.
    if (std::uncaught_exceptions() > FExceptions) {
      try {
        FOperation->AfterAction();
      } catch (...) {
      }
    } else {
      FOperation->AfterAction();
    }
    FOperation->Phase = TOperation::opIdle;
  }

private:
  TOperation* FOperation;
  int FExceptions;
};

} // namespace

// --- TOperation ---

void TOperation::AfterAction() {}

void TOperation::BeforeAction() {}

void TOperation::DoIt() {}

void TOperation::UndoIt() {}

void TOperation::GetCaption(QString& AText)
{
  AText.clear();
}

uint32_t TOperation::GetFlags()
{
  return ofChangesContent;
}

bool TOperation::MergeWith(TOperation*)
{
  return false;
}

QString TOperation::Caption()
{
  QString text;
  GetCaption(text);
  return text;
}

void TOperation::Perform(bool AFirstTime)
{
  Phase = AFirstTime ? opPerforming : opRedoing;
  TActionEnd end(this);
  BeforeAction();
  for (TOperation* sub = FirstOperation(); sub; sub = static_cast<TOperation*>(sub->Next))
    sub->Perform(AFirstTime);
  DoIt();
}

void TOperation::Undo()
{
  Phase = opUndoing;
  TActionEnd end(this);
  BeforeAction();
  UndoIt();
  // Mirrors Perform, which runs the subs first to last and then DoIt: with subs A and B the undo
  // runs UndoIt, B, A.
  for (TOperation* sub = LastOperation(); sub; sub = static_cast<TOperation*>(sub->Prev))
    sub->Undo();
}

void TOperation::Post(TUndoRedo* AUndoRedo)
{
  if (AUndoRedo) {
    AUndoRedo->Add(this);
    return;
  }
  // Frees the operation even when Perform throws.
  std::unique_ptr<TOperation> owned(this);
  Perform(true);
}

// --- TGroupingOperation ---

void TGroupingOperation::GetCaption(QString& AText)
{
  if (!Caption.isEmpty())
    AText = Caption;
  else if (TOperation* first = FirstOperation())
    first->GetCaption(AText);
  else
    AText.clear();
}

// A group changes content as soon as one sub does: subs with flags 0 and 1 give 1, an empty group
// gives 0.
uint32_t TGroupingOperation::GetFlags()
{
  uint32_t flags = 0;
  for (TOperation* sub = FirstOperation(); sub; sub = static_cast<TOperation*>(sub->Next))
    flags |= sub->GetFlags();
  return flags;
}

// --- TUndoRedo ---

TUndoRedo::~TUndoRedo()
{
  // A group still open is in neither list, so it is freed here, without its AfterAction.
  if (Group) {
    Running.removeOne(Group);
    delete Group;
    Group = nullptr;
  }
  RedoList->Clear();
  UndoList->Clear();
}

void TUndoRedo::Perform(TOperation* AOperation, TKind AKind)
{
  Running.append(AOperation);
  try {
    switch (AKind) {
    case TKind::FirstTime:
      AOperation->Perform(true);
      break;
    case TKind::Undo:
      AOperation->Undo();
      break;
    case TKind::Redo:
      AOperation->Perform(false);
      break;
    }
  } catch (...) {
    // A failed operation is freed and does not return to a list, so the callers skip their filing
    // and notices.
    Running.removeOne(AOperation);
    delete AOperation;
    throw;
  }
  Running.removeOne(AOperation);
}

void TUndoRedo::Add(TOperation* AOperation)
{
  Perform(AOperation, TKind::FirstTime);
  // Read before the operation may be freed, as the flags are needed afterwards.
  const uint32_t flags = AOperation->GetFlags();
  if (flags & TOperation::ofNotKept) {
    delete AOperation;
    // Content changed by a step that cannot be undone no longer fits the kept steps, so both lists
    // go.
    if (flags & TOperation::ofChangesContent) Clear();
  } else {
    FreeList(RedoList.get());
    // The operation has left Running by now, so the last entry is the one that posted it or the
    // open group.
    TNode* owner = Running.isEmpty() ? UndoList.get() : static_cast<TNode*>(Running.last());
    AOperation->MoveTo(owner, nullptr);
    // True means the previous operation now stands for both, so MergeWith must have handed over
    // whatever undoing the pair needs.
    if (auto* previous = static_cast<TOperation*>(AOperation->Prev))
      if (AOperation->MergeWith(previous)) delete AOperation;
  }
  Notify(unAdded);
}

void TUndoRedo::Undo()
{
  TOperation* operation = NextUndo();
  if (!operation) return;
  Perform(operation, TKind::Undo);
  // Goes to the front: undoing C and then B leaves B, C, and redo starts with B. FirstSub is read
  // after the undo, which may itself have emptied the list.
  operation->MoveTo(RedoList.get(), RedoList->FirstSub);
  Notify(unUndone);
}

void TUndoRedo::Redo()
{
  TOperation* operation = NextRedo();
  if (!operation) return;
  Perform(operation, TKind::Redo);
  operation->MoveTo(UndoList.get(), nullptr);
  Notify(unRedone);
}

bool TUndoRedo::IsRunningWithin(TNode* ANode) const
{
  for (TOperation* running : Running)
    for (TNode* n = running; n; n = n->Parent)
      if (n == ANode) return true;
  return false;
}

void TUndoRedo::FreeList(TNode* AList)
{
  // An operation that is being undone or redone right now only leaves the list: the undo or redo
  // that runs it files it again when it ends.
  while (TNode* last = AList->LastSub) {
    if (IsRunningWithin(last))
      last->MoveTo(nullptr, nullptr);
    else
      delete last;
  }
}

void TUndoRedo::Clear()
{
  FreeList(RedoList.get());
  FreeList(UndoList.get());
  Notify(unCleared);
}

QString TUndoRedo::CommandCaption(bool ARedo)
{
  const QString command = LoadStr(ARedo ? sid::Redo : sid::Undo);
  TOperation* next = ARedo ? NextRedo() : NextUndo();
  // Called through TOperation, so this is the method and not the Caption field of
  // TGroupingOperation.
  const QString caption = next ? next->Caption() : QString();
  return caption.isEmpty() ? command : QStringLiteral("%1: %2").arg(command, caption);
}

void TUndoRedo::BeginGroup(TGroupingOperation* AGroup)
{
  // Counted even when the group is refused, so that each EndGroup has its BeginGroup. Opening A
  // and then B gives depth 1, 2; B is freed at once, and A closes when the depth is back at 0.
  ++GroupDepth;
  if (GroupDepth != 1 || !Running.isEmpty() || Group) {
    delete AGroup;
    return;
  }
  Group = AGroup;
  // Stays in Running until EndGroup, which is what makes operations added in between its subs.
  Running.append(AGroup);
  AGroup->Phase = TOperation::opPerforming;
  try {
    AGroup->BeforeAction();
  } catch (...) {
    // A group that cannot begin is not open: as with any action, its end still runs.
    Group = nullptr;
    Running.removeOne(AGroup);
    --GroupDepth;
    try {
      AGroup->AfterAction();
    } catch (...) {
    }
    delete AGroup;
    throw;
  }
}

void TUndoRedo::EndGroup()
{
  if (GroupDepth <= 0) return;
  --GroupDepth;
  if (GroupDepth > 0 || !Group) return;
  TGroupingOperation* group = Group;
  Group = nullptr;
  std::exception_ptr failure;
  try {
    // The group is still in Running here, so operations posted by its AfterAction join it too.
    group->AfterAction();
  } catch (...) {
    failure = std::current_exception();
  }
  group->Phase = TOperation::opIdle;
  Running.removeOne(group);
  // What the group performed stays undoable even when its end failed.
  if (group->FirstSub) {
    group->MoveTo(UndoList.get(), nullptr);
    Notify(unAdded);
  } else {
    // A group that collected nothing leaves no step and sends no notice.
    delete group;
  }
  // Rethrown last, when the group is filed or freed and the manager can take new operations.
  if (failure) std::rethrow_exception(failure);
}

} // namespace Keyquill
