/*
 * Tests a notifier that queues entries between BeginUpdate and EndUpdate and then hands them to
 * its links as one chain. Outside an update a post is delivered at once. Queued entries can merge
 * with or supersede one another; TLinkLog records the flags of each chain, so the outcome can be
 * compared.
 */
#include "foundation/Notifier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Keyquill;

namespace {

class TOtherFlags : public TFlagsNotify
{
  KQ_OBJECT(TOtherFlags, TFlagsNotify)
};
KQ_DEFINE_CLASS(TOtherFlags, TFlagsNotify)

// Supersedes every queued entry, then stops.
class TReplacing : public TNotify
{
  KQ_OBJECT(TReplacing, TNotify)
public:
  int Merge(TNotify*) override { return nmQueuedSuperseded; }
};
KQ_DEFINE_CLASS(TReplacing, TNotify)

struct TLinkLog
{
  std::vector<std::vector<uint32_t>> Deliveries; // the flags of each delivered chain
  int NullCalls = 0;
  bool Throw = false;
  void OnFlush(TNotifier*, TNotify* AFirst)
  {
    // A call without a chain comes when the notifier is destroyed: the count goes from 0 to 1 as n
    // leaves its block.
    if (!AFirst) {
      ++NullCalls;
      return;
    }
    std::vector<uint32_t> flags;
    for (TNotify* n = AFirst; n; n = n->Next) {
      auto* f = dynamic_cast<TFlagsNotify*>(n);
      // Marks an entry that is not a flags entry, such as TReplacing.
      flags.push_back(f ? f->Flags : 0xFFFFFFFF);
    }
    Deliveries.push_back(flags);
    if (Throw) throw std::runtime_error("link failed");
  }
  TLinkItem Link() { return TLinkItem::Of<&TLinkLog::OnFlush>(this); }
};

} // namespace

TEST(Notifier, FlagsOfOneClassMergeWhileUpdating)
{
  // Must outlive the notifier, whose destruction still calls the link.
  TLinkLog log;
  {
    TNotifier n;
    n.AddLink(log.Link());
    n.BeginUpdate();
    n.PostFlags(1);
    n.PostFlags(4);
    n.PostFlags(2, TOtherFlags::StaticClass());
    n.PostFlags(8, TOtherFlags::StaticClass());
    EXPECT_TRUE(log.Deliveries.empty());
    n.EndUpdate();
    ASSERT_EQ(log.Deliveries.size(), 1u);
    // Merging goes by class: 1 | 4 = 5 and 2 | 8 = 10, in the order in which the classes were
    // first posted.
    EXPECT_EQ(log.Deliveries[0], (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(n.First, nullptr);

    n.PostFlags(16); // not updating: delivered at once
    ASSERT_EQ(log.Deliveries.size(), 2u);
    EXPECT_EQ(log.Deliveries[1], (std::vector<uint32_t>{16}));
    EXPECT_EQ(log.NullCalls, 0);
  }
  EXPECT_EQ(log.NullCalls, 1);
}

TEST(Notifier, SupersedingAndFreeingAfterAFailingLink)
{
  TLinkLog log;
  TNotifier n;
  n.AddLink(log.Link());
  n.BeginUpdate();
  n.PostFlags(1);
  n.PostFlags(2, TOtherFlags::StaticClass());
  n.Post(new TReplacing());
  n.EndUpdate();
  ASSERT_EQ(log.Deliveries.size(), 1u);
  EXPECT_EQ(log.Deliveries[0], (std::vector<uint32_t>{0xFFFFFFFF}));

  log.Throw = true;
  // The link's exception passes through PostFlags to the caller, and the queue is emptied all the
  // same.
  EXPECT_THROW(n.PostFlags(3), std::runtime_error);
  EXPECT_EQ(n.First, nullptr);
  n.RemoveLink(log.Link());
  EXPECT_EQ(n.IndexOfLink(log.Link()), -1);
}
