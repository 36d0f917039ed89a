// The process's shutdown request: a wait of win::poll gives up when it comes,
// also one that has already begun, and waits work again once it is ended.
#include "win/shutdown.h"
#include "win/types.h"
#include "win/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Shutdown : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0); }
  void TearDown() override {
    win::EndShutdown();
    close(m_pair[0]);
    close(m_pair[1]);
  }
  int m_pair[2] = {-1, -1};
};

}  // namespace

TEST_F(Shutdown, AWaitThatHasBegunGivesUpAndLaterOnesAtOnce) {
  // Nothing will ever arrive: only the request ends the wait.
  auto waiting = std::async(std::launch::async, [this] {
    pollfd entry{m_pair[0], POLLIN, 0};
    const int ready = win::poll(&entry, 1, -1);
    return std::make_pair(ready, ready < 0 ? errno : 0);
  });
  win::BeginShutdown();
  const auto [ready, error] = waiting.get();
  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_TRUE(win::IsShuttingDown());

  // Also with data waiting, and with a time-out of 0.
  ASSERT_EQ(write(m_pair[1], "x", 1), 1);
  pollfd entry{m_pair[0], POLLIN, 0};
  win::SetLastError(0);
  EXPECT_EQ(win::poll(&entry, 1, 0), -1);
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_EQ(win::GetLastError(), static_cast<win::DWORD>(win::WSAEINTR));
  EXPECT_EQ(win::WSAErrorFromErrno(ECANCELED), win::WSAEINTR);
  win::BeginShutdown();  // a second request changes nothing

  win::EndShutdown();
  EXPECT_FALSE(win::IsShuttingDown());
  entry.revents = 0;
  EXPECT_EQ(win::poll(&entry, 1, 1000), 1);
  EXPECT_TRUE(entry.revents & POLLIN);
  // Nothing to read: the time-out ends the wait as poll's does.
  pollfd other{m_pair[1], POLLIN, 0};
  EXPECT_EQ(win::poll(&other, 1, 10), 0);
}

TEST_F(Shutdown, ManyDescriptorsKeepTheirOwnResults) {
  // More than the wrapper keeps on its stack.
  pollfd entries[12];
  for (pollfd& entry : entries) entry = pollfd{m_pair[0], POLLOUT, 0};
  entries[11] = pollfd{m_pair[0], POLLIN, 0};
  EXPECT_EQ(win::poll(entries, 12, 0), 11);
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(entries[i].revents & POLLOUT) << i;
  EXPECT_EQ(entries[11].revents, 0);
}
