#include "app/AutoSave.h"

#include "document/UndoRedo.h"
#include "foundation/Guard.h"

namespace Keyquill {

TAutoSave::TAutoSave(TUndoRedo* AUndoRedo, QObject* AParent) : QObject(AParent), FUndoRedo(AUndoRedo)
{
  FTimer.setInterval(DefaultInterval);
  // Never early: "not before ten seconds" is what the user relies on.
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] { Guarded([this] { TimerFired(); }); });
  FUndoRedo->AddNotifyEvent(TItfNotifyEvent::Of<&TAutoSave::UndoRedoNotify>(this));
}

TAutoSave::~TAutoSave()
{
  FUndoRedo->RemoveNotifyEvent(TItfNotifyEvent::Of<&TAutoSave::UndoRedoNotify>(this));
}

void TAutoSave::UndoRedoNotify(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TUndoRedo::unAdded && ANotify != TUndoRedo::unUndone && ANotify != TUndoRedo::unRedone)
    return;
  DocumentModified = true;
  FTimer.start();
}

bool TAutoSave::SaveNow()
{
  return Guarded([this] {
    if (SaveDocument) SaveDocument();
    DocumentModified = false;
  });
}

void TAutoSave::TimerFired()
{
  // A failed save keeps the timer running, so it is tried again every interval.
  if (!DocumentModified || SaveNow()) FTimer.stop();
}

} // namespace Keyquill
