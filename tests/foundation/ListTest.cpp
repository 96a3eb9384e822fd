/*
 * Tests list routines that work on links stored in the items themselves. The routines reach the
 * links through accessor functions, or through the type L for two-way lists, and update the
 * caller's first and last pointers in place. Three parts cover walking, one-way editing and
 * two-way editing, where the order is also read backwards.
 */
#include "foundation/DirectionalList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Keyquill;

namespace {

// An aggregate: TItem a{1} sets Value and leaves both links null.
struct TItem
{
  int Value = 0;
  TItem* Next = nullptr;
  TItem* Prev = nullptr;
};
using L = TMemberLinks<TItem, &TItem::Next, &TItem::Prev>;

// Follows Next alone, so a broken Prev chain does not show here.
std::vector<int> Values(TItem* AFirst)
{
  std::vector<int> v;
  for (TItem* p = AFirst; p; p = p->Next)
    v.push_back(p->Value);
  return v;
}

} // namespace

TEST(DirectionalList, WalkingRoutines)
{
  TItem a{1}, b{2}, c{3}, stranger{9};
  a.Next = &b;
  b.Next = &c;
  EXPECT_EQ(TDirectionalList::Skip(&L::GetNext, &a, 2), &c);
  // Three steps from a lead past c, the last item, which gives null and no failure.
  EXPECT_EQ(TDirectionalList::Skip(&L::GetNext, &a, 3), nullptr);
  EXPECT_EQ(TDirectionalList::Skip(&L::GetNext, &a, 0), &a);
  EXPECT_EQ(TDirectionalList::Distance(&L::GetNext, &a, 0, &c), 2);
  // The third argument is the number to start counting from: zero steps from 10 give 10.
  EXPECT_EQ(TDirectionalList::Distance(&L::GetNext, &a, 10, &a), 10);
  EXPECT_EQ(TDirectionalList::Distance(&L::GetNext, &a, 0, &stranger), -1);
  EXPECT_TRUE(TDirectionalList::Follows(&L::GetNext, &a, &c));
  // Null counts as the end that comes after the items, while an item does not follow itself.
  EXPECT_TRUE(TDirectionalList::Follows(&L::GetNext, &a, static_cast<TItem*>(nullptr)));
  EXPECT_FALSE(TDirectionalList::Follows(&L::GetNext, &a, &a));
  EXPECT_FALSE(TDirectionalList::Follows(&L::GetNext, &c, &a));
}

TEST(DirectionalList, UnidirectionalEditing)
{
  TItem a{1}, b{2}, c{3};
  TItem* first = nullptr;
  EXPECT_EQ(TUnidirectionalList::Last(&L::GetNext, first), nullptr);
  TUnidirectionalList::Append(&L::GetNext, &L::SetNext, &b, first);
  TUnidirectionalList::Append(&L::GetNext, &L::SetNext, &c, first);
  TUnidirectionalList::InsertFirst(&L::SetNext, &a, first);
  EXPECT_EQ(Values(first), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(TUnidirectionalList::Last(&L::GetNext, first), &c);
  TUnidirectionalList::Remove(&L::GetNext, &L::SetNext, &b, first);
  EXPECT_EQ(b.Next, nullptr);
  EXPECT_EQ(Values(first), (std::vector<int>{1, 3}));
  // Removing the head has to move first on to c.
  TUnidirectionalList::Remove(&L::GetNext, &L::SetNext, &a, first);
  EXPECT_EQ(Values(first), (std::vector<int>{3}));
}

TEST(DirectionalList, BidirectionalEditingKeepsBothDirections)
{
  TItem* first = nullptr;
  TItem* last = nullptr;
  std::vector<TItem*> items;
  for (int i = 1; i <= 4; ++i) {
    items.push_back(new TItem{i});
    // A null item to insert before means the end of the list; on the empty list both ends must be
    // set.
    TBidirectionalList::InsertBefore<L>(items.back(), static_cast<TItem*>(nullptr), last, first);
  }
  // Takes the last item to the front, so both end pointers change and last falls back to item 3.
  TBidirectionalList::MoveBefore<L>(items[3], items[0], last, first);
  EXPECT_EQ(Values(first), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(last, items[2]);
  EXPECT_EQ(items[3]->Prev, nullptr);
  TBidirectionalList::Extract<L>(items[1], last, first);
  EXPECT_EQ(items[1]->Next, nullptr);
  EXPECT_EQ(items[1]->Prev, nullptr);
  EXPECT_EQ(Values(first), (std::vector<int>{4, 1, 3}));
  std::vector<int> backwards;
  for (TItem* p = last; p; p = p->Prev)
    backwards.push_back(p->Value);
  EXPECT_EQ(backwards, (std::vector<int>{3, 1, 4}));
  // Extract only unlinks, so this item is still the test's to delete; ClearAndFree deletes the
  // other three.
  delete items[1];
  TBidirectionalList::ClearAndFree<L>(last, first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(last, nullptr);

  TItem single{7};
  TItem* f = nullptr;
  TItem* l = nullptr;
  TBidirectionalList::InsertBefore<L>(&single, static_cast<TItem*>(nullptr), l, f);
  TBidirectionalList::Extract<L>(&single, l, f);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(l, nullptr);
}
