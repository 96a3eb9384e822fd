/*
 * Exercises the notify list of TItfObject. Handlers are bound as TItfNotifyEvent values, added to
 * an object and called by Notify from the newest entry down to the oldest. A handler appends one
 * letter to a string shared by the test, so a call order is compared as plain text such as "cba".
 * The larger test changes the list from inside a running handler and pins down which entries still
 * get their turn. The rest covers equal entries, removal and the interface query with its constant
 * reference counts.
 */
#include "foundation/ItfObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Keyquill;

namespace {

// A handler that logs its name and may run an action when called.
struct THandler
{
  std::string Name;
  // The string belongs to the test and is shared by its handlers; it must outlive them.
  std::string* Log;
  std::function<void()> Action;
  void OnNotify(TItfObject*, int, intptr_t, intptr_t)
  {
    *Log += Name;
    // Runs after the name is logged, so a handler that removes itself still shows in the log.
    // Calling an empty std::function would throw, hence the check.
    if (Action) Action();
  }
  // Builds a new value from the same object and method on each call. The tests remove entries by
  // such a new value, so the list has to find them by equality.
  TItfNotifyEvent Event() { return TItfNotifyEvent::Of<&THandler::OnNotify>(this); }
};

} // namespace

TEST(ItfObject, NotifiesNewestFirstWithParameters)
{
  TItfObject obj;
  int seen[3] = {};
  struct TRecorder
  {
    int* Seen;
    void On(TItfObject* ASender, int ANotify, intptr_t A1, intptr_t A2)
    {
      Seen[0] = ANotify;
      Seen[1] = int(A1);
      Seen[2] = int(A2);
      EXPECT_NE(ASender, nullptr);
    }
  } rec{seen};
  obj.AddNotifyEvent(TItfNotifyEvent::Of<&TRecorder::On>(&rec));
  obj.Notify(7, 8, 9);
  EXPECT_EQ(seen[0], 7);
  EXPECT_EQ(seen[1], 8);
  EXPECT_EQ(seen[2], 9);

  std::string log;
  TItfObject o2;
  THandler a{"a", &log, {}}, b{"b", &log, {}}, c{"c", &log, {}};
  o2.AddNotifyEvent(a.Event());
  o2.AddNotifyEvent(b.Event());
  o2.AddNotifyEvent(c.Event());
  o2.Notify(1);
  EXPECT_EQ(log, "cba");
}

TEST(ItfObject, HandlersChangingTheListDuringNotify)
{
  struct TCase
  {
    const char* What;
    // Sets the actions before Notify runs. The lambdas capture the reference parameters by
    // reference and are called after Arrange has returned, so they rely on the objects in the loop
    // body below still being alive.
    std::function<void(TItfObject&, THandler&, THandler&, THandler&)> Arrange;
    std::string Expected;
  };
  // Handlers a, b, c added in that order are called c, b, a.
  const TCase cases[] = {
      {"newest removes itself",
       [](TItfObject& o, THandler&, THandler&, THandler& c) {
         // The list a, b, c becomes a, b while the walk stands at index 2; the entries below keep
         // their places.
         c.Action = [&] { o.RemoveNotifyEvent(c.Event()); };
       },
       "cba"},
      {"middle removes itself",
       [](TItfObject& o, THandler&, THandler& b, THandler&) {
         b.Action = [&] { o.RemoveNotifyEvent(b.Event()); };
       },
       "cba"},
      {"newer removes an older one before its turn",
       [](TItfObject& o, THandler& a, THandler&, THandler& c) {
         c.Action = [&] { o.RemoveNotifyEvent(a.Event()); };
       },
       "cb"},
      {"a handler removes itself and the one called before it: the older one is still called",
       [](TItfObject& o, THandler&, THandler& b, THandler& c) {
         // Called at index 1, b first shortens a, b, c to a, c and then to a. The walk must still
         // reach index 0, though two entries have gone.
         b.Action = [&] {
           o.RemoveNotifyEvent(b.Event());
           o.RemoveNotifyEvent(c.Event());
         };
       },
       "cba"},
      {"newest and middle each remove themselves",
       [](TItfObject& o, THandler&, THandler& b, THandler& c) {
         c.Action = [&] { o.RemoveNotifyEvent(c.Event()); };
         b.Action = [&] { o.RemoveNotifyEvent(b.Event()); };
       },
       "cba"},
      {"newest removes itself, then middle removes itself and adds the newest again",
       [](TItfObject& o, THandler&, THandler& b, THandler& c) {
         c.Action = [&] { o.RemoveNotifyEvent(c.Event()); };
         // When b runs the list is a, b. It becomes a and then a, c, so c now stands at index 1,
         // the place the walk is at, and must not be called a second time.
         b.Action = [&] {
           o.RemoveNotifyEvent(b.Event());
           o.AddNotifyEvent(c.Event());
         };
       },
       "cba"},
      {"the first handler removes itself and adds another: the other waits for the next notify",
       [](TItfObject& o, THandler& a, THandler&, THandler& c) {
         // The list goes from a, b, c to a, b and then to a, b, a. The new entry takes the place c
         // had; calling it in this walk would give "caba".
         c.Action = [&] {
           o.RemoveNotifyEvent(c.Event());
           o.AddNotifyEvent(a.Event());
         };
       },
       "cba"},
      {"the oldest removes a newer one that was already called",
       [](TItfObject& o, THandler& a, THandler&, THandler& c) {
         a.Action = [&] { o.RemoveNotifyEvent(c.Event()); };
       },
       "cba"},
      {"a handler adds a new one: the walk goes on below it",
       [](TItfObject& o, THandler& a, THandler& b, THandler&) {
         // The flag lives inside the stored function, which needs mutable to change it, and limits
         // the addition to one. The list becomes a, b, c, a; the new entry at index 3 lies above
         // the walk.
         b.Action = [&, added = false]() mutable {
           if (!added) o.AddNotifyEvent(a.Event());
           added = true;
         };
       },
       "cba"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.What);
    std::string log;
    TItfObject obj;
    // New handlers, log and object in each round keep the actions of one case out of the next.
    THandler a{"a", &log, {}}, b{"b", &log, {}}, c{"c", &log, {}};
    obj.AddNotifyEvent(a.Event());
    obj.AddNotifyEvent(b.Event());
    obj.AddNotifyEvent(c.Event());
    tc.Arrange(obj, a, b, c);
    obj.Notify(1);
    EXPECT_EQ(log, tc.Expected);
  }
}

TEST(ItfObject, EntriesOfTheSameHandlerAreCalledOnceEach)
{
  std::string log;
  TItfObject obj;
  THandler a{"a", &log, {}}, b{"b", &log, {}};
  obj.AddNotifyEvent(a.Event());
  obj.AddNotifyEvent(b.Event());
  obj.AddNotifyEvent(a.Event());
  obj.Notify(1);
  EXPECT_EQ(log, "aba");

  // The newer entry removes itself (the newest equal entry): the older entry is still called.
  log.clear();
  int calls = 0;
  a.Action = [&] {
    // The first call comes from index 2 and removes that entry, leaving a, b. The second call,
    // from index 0, finds the counter at 1 and removes nothing.
    if (calls++ == 0) obj.RemoveNotifyEvent(a.Event());
  };
  obj.Notify(1);
  EXPECT_EQ(log, "aba");
  EXPECT_EQ(obj.NotifyEvents.size(), 2u);

  // A handler added during a notify is called by the next one.
  log.clear();
  a.Action = {};
  THandler c{"c", &log, {}};
  b.Action = [&] { obj.AddNotifyEvent(c.Event()); };
  obj.Notify(1);
  EXPECT_EQ(log, "ba");
  log.clear();
  // Otherwise b would add one more c on each notify.
  b.Action = {};
  obj.Notify(1);
  EXPECT_EQ(log, "cba");
}

TEST(ItfObject, RemoveTakesTheNewerOfTwoEqualEntries)
{
  std::string log;
  TItfObject obj;
  THandler a{"a", &log, {}}, b{"b", &log, {}};
  obj.AddNotifyEvent(a.Event());
  obj.AddNotifyEvent(b.Event());
  obj.AddNotifyEvent(a.Event());
  // The search starts from the newest end: with a, b, a it finds index 2, and after the removal
  // index 0.
  EXPECT_EQ(obj.IndexOfNotifyEvent(a.Event()), 2);
  obj.RemoveNotifyEvent(a.Event());
  ASSERT_EQ(obj.NotifyEvents.size(), 2u);
  EXPECT_EQ(obj.IndexOfNotifyEvent(a.Event()), 0);
  obj.Notify(1);
  EXPECT_EQ(log, "ba");
  obj.RemoveNotifyEvent(a.Event());
  obj.RemoveNotifyEvent(a.Event()); // absent: nothing happens
  EXPECT_EQ(obj.IndexOfNotifyEvent(a.Event()), -1);
  EXPECT_EQ(obj.NotifyEvents.size(), 1u);
}

TEST(ItfObject, InterfaceQueryIsNotReferenceCounted)
{
  TItfObject obj;
  // A dummy value that is not null, so that the query can be seen to clear it; it is never
  // dereferenced.
  void* itf = reinterpret_cast<void*>(1);
  EXPECT_EQ(obj.QueryInterface(QUuid::createUuid(), &itf), TItfObject::E_NOINTERFACE);
  EXPECT_EQ(itf, nullptr);
  EXPECT_EQ(obj.AddRef(), -1);
  EXPECT_EQ(obj.Release(), -1);
}
