// The flash thread: steps alternate on the GUI thread, off ends on the normal
// picture, a new thread cannot overtake the old one's last step, and Stop is
// prompt and final.
#include "tray/BuddyFlash.h"
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_BuddyFlash {

using namespace win;

namespace {

constexpr auto kLong = std::chrono::milliseconds(30000);

class BuddyFlashTest : public testing::Test {
 protected:
  void SetUp() override {
    SetGuiThread();
    gui = GetCurrentThreadId();
    flash = std::make_shared<BuddyFlash>([this](bool buddy) {
      steps.push_back(buddy);
      if (GetCurrentThreadId() != gui) ++offGui;
    });
  }
  void TearDown() override {
    flash->Stop();
    EXPECT_EQ(offGui, 0);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_NE(steps[i], steps[i - 1]) << i;
    ClearGuiThread();
  }
  bool PumpUntil(const std::function<bool()>& condition) {
    return PumpMessagesUntil(condition, kLong);
  }

  DWORD gui = 0;
  std::shared_ptr<BuddyFlash> flash;
  std::vector<bool> steps;
  int offGui = 0;
};

}  // namespace

TEST_F(BuddyFlashTest, BuddyThenNormalUntilOffWhichEndsNormal) {
  flash->Set(true);
  EXPECT_TRUE(flash->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return steps.size() == 3; }));
  EXPECT_EQ(steps, (std::vector<bool>{true, false, true}));
  flash->Set(false);
  ASSERT_TRUE(PumpUntil([&] { return !flash->IsRunning(); }));
  PumpPendingMessages();
  EXPECT_EQ(steps.back(), false);

  // Off during the normal picture: nothing more to restore.
  steps.clear();
  flash->Set(true);
  ASSERT_TRUE(PumpUntil([&] { return steps.size() == 2; }));
  flash->Set(false);
  ASSERT_TRUE(PumpUntil([&] { return !flash->IsRunning(); }));
  PumpPendingMessages();
  EXPECT_EQ(steps, (std::vector<bool>{true, false}));
}

TEST_F(BuddyFlashTest, OffAndOnAgainKeepsOneThreadAndTheOrder) {
  for (int round = 0; round < 5; ++round) {
    flash->Set(true);
    ASSERT_TRUE(PumpUntil([&] { return !steps.empty() && steps.back(); }));
    flash->Set(false);
    flash->Set(true);  // before the thread looked: it simply goes on
    flash->Set(false);
    ASSERT_TRUE(PumpUntil([&] { return !flash->IsRunning(); }));
    flash->Set(true);  // a new thread; the old one's last step came first
    PumpPendingMessages();
  }
  flash->Set(false);
  ASSERT_TRUE(PumpUntil([&] { return !flash->IsRunning(); }));
  PumpPendingMessages();
  EXPECT_EQ(steps.back(), false);
}

TEST_F(BuddyFlashTest, StopIsPromptAndFinal) {
  flash->Set(true);
  ASSERT_TRUE(PumpUntil([&] { return !steps.empty(); }));
  flash->Stop();  // mid-sleep: the thread ends now, not after its second
  EXPECT_FALSE(flash->IsRunning());
  const std::size_t count = steps.size();
  flash->Set(true);
  EXPECT_FALSE(flash->IsRunning());
  PumpPendingMessages();
  EXPECT_EQ(steps.size(), count);
}

}  // namespace test_BuddyFlash
