// Observer registration and notification by aspect.
#include "RVServices/Subject.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <vector>

namespace {

// One Notify call as a Recorder saw it. g_heard collects these in call order across all observers
// of a test.
struct Heard {
  IObserver* observer;
  Subject* subject;
  unsigned short aspect;
};
std::vector<Heard> g_heard;

class Recorder : public IObserver {
 public:
  std::function<void()> onNotify;
  // Records the call first and then runs onNotify, which lets a test change registrations from
  // inside a notification.
  void Notify(Subject* subject, const Aspect& aspect) override {
    g_heard.push_back({this, subject, aspect.GetID()});
    if (onNotify) onNotify();
  }
};

class ObserverTest : public testing::Test {
 protected:
  void SetUp() override { g_heard.clear(); }
  int HeardBy(const IObserver* o) const {
    int n = 0;
    for (const Heard& h : g_heard) n += h.observer == o;
    return n;
  }
  Subject subject;
  Aspect changed, removed;
};

}  // namespace

// The build fails if Subject ever becomes copyable.
static_assert(!std::is_copy_constructible_v<Subject>);

TEST(Aspect, IdentityAndOrder) {
  Aspect a, b;
  Aspect copy(a);
  Aspect assigned;
  assigned = b;
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == copy);
  EXPECT_TRUE(assigned == b);
  // Each new Aspect takes the next ID. Copying and assignment keep the ID, and equality and
  // ordering follow it.
  EXPECT_EQ(a.GetID() + 1, b.GetID());  // made one after the other
  EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a <= copy && a >= copy);
  // RECEIVE_ALL is an aspect of its own, unequal to any aspect made here.
  EXPECT_FALSE(Subject::RECEIVE_ALL == a);
}

TEST_F(ObserverTest, PublishReachesTheAspectsObserversOnce) {
  Recorder one, two;
  subject.Register(&one, changed);
  subject.Register(&one, changed);  // twice: still once per Publish
  subject.Register(&two, changed);
  subject.Register(&two, removed);

  subject.Publish(&subject, changed);
  EXPECT_EQ(1, HeardBy(&one));
  EXPECT_EQ(1, HeardBy(&two));
  // Ascending addresses.
  ASSERT_EQ(2u, g_heard.size());
  // Observers of one aspect are notified in ascending address order.
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(g_heard[0].observer),
            reinterpret_cast<std::uintptr_t>(g_heard[1].observer));

  g_heard.clear();
  Aspect copyOfRemoved(removed);
  Subject other;
  // The subject argument reaches Notify as given. An aspect is matched by its ID, so a copy of
  // removed reaches removed's observers.
  subject.Publish(&other, copyOfRemoved);
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(&two, g_heard[0].observer);
  EXPECT_EQ(&other, g_heard[0].subject);
  EXPECT_EQ(removed.GetID(), g_heard[0].aspect);
}

TEST_F(ObserverTest, UnknownAspectsAndReceiveAll) {
  Recorder one, all;
  subject.Register(&one, changed);
  subject.Register(&all, Subject::RECEIVE_ALL);
  subject.Publish(&subject, removed);
  // An observer registered for RECEIVE_ALL is not told of other aspects; it hears only a Publish
  // of RECEIVE_ALL itself.
  EXPECT_TRUE(g_heard.empty());
  subject.Publish(&subject, Subject::RECEIVE_ALL);
  ASSERT_EQ(1u, g_heard.size());
  EXPECT_EQ(&all, g_heard[0].observer);
}

TEST_F(ObserverTest, UnregisterStopsNotification) {
  Recorder one;
  subject.Unregister(&one, changed);  // no entry yet: nothing happens
  subject.Register(&one, changed);
  subject.Unregister(&one, changed);
  subject.Unregister(&one, changed);
  subject.Publish(&subject, changed);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(ObserverTest, ObserversMayRegisterAndUnregisterWhileNotified) {
  Recorder a, b, late;
  // Because observers are notified in address order, low is notified first and its callback runs
  // before high's turn.
  Recorder* low = &a < &b ? &a : &b;
  Recorder* high = low == &a ? &b : &a;
  subject.Register(low, changed);
  subject.Register(high, changed);
  // The first one notified drops itself and the other one and adds a third.
  low->onNotify = [&] {
    subject.Unregister(low, changed);
    subject.Unregister(high, changed);
    subject.Register(&late, changed);
    subject.Register(low, removed);
  };
  subject.Publish(&subject, changed);
  EXPECT_EQ(1, HeardBy(low));
  EXPECT_EQ(0, HeardBy(high));  // gone before its turn

  g_heard.clear();
  low->onNotify = nullptr;
  subject.Publish(&subject, changed);
  // late, added during the first Publish, hears the second one, and low now listens only to
  // removed.
  EXPECT_EQ(1, HeardBy(&late));
  EXPECT_EQ(0, HeardBy(low));
  EXPECT_EQ(0, HeardBy(high));
}
