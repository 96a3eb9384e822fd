#include "ItfObject.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TItfObject, TObject)

long TItfObject::QueryInterface(const QUuid& AIID, void** AObj)
{
  void* itf = GetInterface(AIID);
  if (AObj) *AObj = itf;
  return itf ? S_OK : E_NOINTERFACE;
}

void* TItfObject::GetInterface(const QUuid&)
{
  return nullptr;
}

void TItfObject::AddNotifyEvent(const TItfNotifyEvent& AEvent)
{
  NotifyEvents.push_back(AEvent);
}

void TItfObject::RemoveNotifyEvent(const TItfNotifyEvent& AEvent)
{
  int i = IndexOfNotifyEvent(AEvent);
  if (i >= 0) NotifyEvents.erase(NotifyEvents.begin() + i);
}

int TItfObject::IndexOfNotifyEvent(const TItfNotifyEvent& AEvent) const
{
  for (int i = int(NotifyEvents.size()) - 1; i >= 0; --i)
    if (NotifyEvents[i] == AEvent) return i;
  return -1;
}

void TItfObject::Notify(int ANotify, intptr_t AParam1, intptr_t AParam2)
{
  // Newest to oldest. A handler may add or remove handlers; the walk then finds its place again
  // by the handler just called, or the one called before it.
  int i = int(NotifyEvents.size()) - 1;
  TItfNotifyEvent before; // the last handler called that was still registered afterwards
  bool calledBefore = false;
  while (i >= 0 && i < int(NotifyEvents.size())) {
    const TItfNotifyEvent handler = NotifyEvents[i];
    handler(this, ANotify, AParam1, AParam2);
    if (i < int(NotifyEvents.size()) && NotifyEvents[i] == handler) {
      before = handler;
      calledBefore = true;
      --i;
      continue;
    }
    int at = IndexOfNotifyEvent(handler);
    if (at >= 0) {
      before = handler;
      calledBefore = true;
      i = at - 1;
    } else if (!calledBefore) {
      i = int(NotifyEvents.size()) - 1;
    } else {
      at = IndexOfNotifyEvent(before);
      if (at < 0) break;
      i = at - 1;
    }
  }
}

} // namespace Keyquill
