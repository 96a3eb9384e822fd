#pragma once
// A queue of change notifications that merge while updates are pending and are delivered to the
// links at once.
#include "Method.h"
#include "Object.h"

#include <cstdint>
#include <vector>

namespace Keyquill {

class TNotifier;

class TNotify : public TObject
{
  KQ_OBJECT(TNotify, TObject)
public:
  // Answers of Merge.
  static constexpr int nmNotMerged = 0;
  static constexpr int nmAbsorbed = 1;
  static constexpr int nmQueuedSuperseded = 2;
  static constexpr int nmBothSuperseded = 3;
  static constexpr int nmStop = 4;

  TNotifier* Notifier = nullptr;
  TNotify* Next = nullptr;
  TNotify* Prev = nullptr;

  virtual int Merge(TNotify* AQueued);
};

class TFlagsNotify : public TNotify
{
  KQ_OBJECT(TFlagsNotify, TNotify)
public:
  uint32_t Flags = 0;

  int Merge(TNotify* AQueued) override;
};

using TLinkItem = TMethod<void(TNotifier* ASender, TNotify* AFirst)>;

class TNotifier : public TObject
{
  KQ_OBJECT(TNotifier, TObject)
public:
  std::vector<TLinkItem> Links;
  TNotify* First = nullptr;
  TNotify* Last = nullptr;
  int32_t UpdateCount = 0;

  TNotifier() = default;
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;
  // Calls every link once with a null entry so links can let go.
  ~TNotifier() override;

  void AddLink(const TLinkItem& ALink) { Links.push_back(ALink); }
  void RemoveLink(const TLinkItem& ALink);
  int IndexOfLink(const TLinkItem& ALink) const;

  // Takes ownership of ANotify.
  void Post(TNotify* ANotify);
  // A notification of AClass (TFlagsNotify when null), which must descend from TFlagsNotify.
  void PostFlags(uint32_t AFlags, const TClass* AClass = nullptr);
  void Flush();

  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();
};

} // namespace Keyquill
