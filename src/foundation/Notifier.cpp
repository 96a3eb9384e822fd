/*
 * Queues change notifications, lets a new one merge with those already waiting, and hands the
 * whole chain to the links, last added first. Post delivers at once unless BeginUpdate is in
 * force; then the outermost EndUpdate delivers. The notifier owns the queued items and frees them
 * after delivery.
 */
#include "Notifier.h"

#include "DirectionalList.h"

#include <memory>

namespace Keyquill {

KQ_DEFINE_CLASS(TNotify, TObject)
KQ_DEFINE_CLASS(TFlagsNotify, TNotify)
KQ_DEFINE_CLASS(TNotifier, TObject)

namespace {
using TNotifyLinks = TMemberLinks<TNotify, &TNotify::Next, &TNotify::Prev>;

void FreeChain(TNotify* AFirst)
{
  while (AFirst) {
    TNotify* next = AFirst->Next;
    delete AFirst;
    AFirst = next;
  }
}
} // namespace

int TNotify::Merge(TNotify*)
{
  return nmNotMerged;
}

int TFlagsNotify::Merge(TNotify* AQueued)
{
  if (AQueued->ClassType() != ClassType()) return nmNotMerged;
  // The queued item takes over the new bits: queued 1 and posted 4 leave one item with Flags 5.
  static_cast<TFlagsNotify*>(AQueued)->Flags |= Flags;
  return nmAbsorbed;
}

TNotifier::~TNotifier()
{
  // Iterates a copy because a link may remove itself from Links during its call.
  const std::vector<TLinkItem> links = Links;
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    (*it)(this, nullptr);
  FreeChain(First);
}

void TNotifier::RemoveLink(const TLinkItem& ALink)
{
  int i = IndexOfLink(ALink);
  if (i >= 0) Links.erase(Links.begin() + i);
}

int TNotifier::IndexOfLink(const TLinkItem& ALink) const
{
  for (int i = int(Links.size()) - 1; i >= 0; --i)
    if (Links[i] == ALink) return i;
  return -1;
}

void TNotifier::Post(TNotify* ANotify)
{
  std::unique_ptr<TNotify> item(ANotify);
  item->Notifier = this;
  bool keep = true;
  // Runs from newest to oldest; superseded items are removed on the way, while nmStop ends the
  // search and still queues the new item.
  for (TNotify* queued = Last; queued && keep;) {
    TNotify* older = queued->Prev;
    switch (item->Merge(queued)) {
    case TNotify::nmAbsorbed:
      keep = false;
      break;
    case TNotify::nmQueuedSuperseded:
      TBidirectionalList::Extract<TNotifyLinks>(queued, Last, First);
      delete queued;
      break;
    case TNotify::nmBothSuperseded:
      TBidirectionalList::Extract<TNotifyLinks>(queued, Last, First);
      delete queued;
      keep = false;
      break;
    case TNotify::nmStop:
      older = nullptr;
      break;
    default:
      break;
    }
    queued = older;
  }
  if (keep)
    TBidirectionalList::InsertBefore<TNotifyLinks>(item.release(), static_cast<TNotify*>(nullptr), Last,
                                                   First);
  if (UpdateCount == 0) Flush();
}

void TNotifier::PostFlags(uint32_t AFlags, const TClass* AClass)
{
  if (!AClass) AClass = TFlagsNotify::StaticClass();
  TObject* obj = AClass->InheritsFrom(TFlagsNotify::StaticClass()) ? AClass->Create() : nullptr;
  auto* notify = static_cast<TFlagsNotify*>(obj);
  if (!notify) notify = new TFlagsNotify();
  notify->Flags = AFlags;
  Post(notify);
}

void TNotifier::Flush()
{
  // The queue is emptied before the calls, so a link that posts starts a fresh chain instead of
  // extending the one being delivered.
  TNotify* taken = First;
  First = nullptr;
  Last = nullptr;
  if (!taken) return;
  struct TFreeTaken
  {
    TNotify* Chain;
    ~TFreeTaken() { FreeChain(Chain); }
  } guard{taken};
  for (int i = int(Links.size()) - 1; i >= 0; --i) {
    if (Links.empty()) break;
    // Links may shrink during a call: if the first of five called removes three, i drops from 3 to
    // 1.
    if (i >= int(Links.size())) i = int(Links.size()) - 1;
    const TLinkItem link = Links[i];
    link(this, taken);
  }
}

void TNotifier::EndUpdate()
{
  if (UpdateCount > 0) --UpdateCount;
  if (UpdateCount == 0 && First) Flush();
}

} // namespace Keyquill
