#include "ItfObject.h"

#include <algorithm>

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
  TItfNotifyEntry entry;
  static_cast<TItfNotifyEvent&>(entry) = AEvent;
  entry.Stamp = FNextStamp++;
  NotifyEvents.push_back(entry);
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
  // Entries are kept in the order of their stamps, so the next one to call is always the newest
  // entry older than the one called last, wherever handlers added or removed entries meanwhile.
  uint64_t below = FNextStamp;
  for (;;) {
    auto next = std::lower_bound(
        NotifyEvents.begin(), NotifyEvents.end(), below,
        [](const TItfNotifyEntry& AEntry, uint64_t AStamp) { return AEntry.Stamp < AStamp; });
    if (next == NotifyEvents.begin()) break;
    --next;
    below = next->Stamp;
    const TItfNotifyEvent handler = *next;
    handler(this, ANotify, AParam1, AParam2);
  }
}

} // namespace Keyquill
