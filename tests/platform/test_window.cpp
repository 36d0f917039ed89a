// Message windows and queues of the platform layer: sends across threads,
// posts, classes per module, dead handles, the GUI thread without Qt.
#include "support/WindowThread.h"
#include "support/StartThread.h"
#include "win/codemark.h"
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_window {

using namespace win;

namespace {

// kLong is in milliseconds for the Win32-style waits; kLongMs is the same span for
// PumpMessagesUntil.
constexpr DWORD kLong = 30000;
constexpr auto kLongMs = std::chrono::milliseconds(kLong);
// Distinct module handles for class registration in ClassesBelongToTheirModule.
const HINSTANCE kModuleA = reinterpret_cast<HINSTANCE>(0xA000);
const HINSTANCE kModuleB = reinterpret_cast<HINSTANCE>(0xB000);
const HINSTANCE kModuleC = reinterpret_cast<HINSTANCE>(0xC000);

using rvtest::Handler;
using rvtest::WindowThread;

// Make passes the handler by pointer, so each Handler has to outlive the window made with it.
class WindowTest : public testing::Test {
 protected:
  static HWND Make(Handler* handler) { return rvtest::MakeHandlerWindow(handler); }
};

}  // namespace

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheOwner) {
  std::atomic<DWORD> ranOn{0};
  WindowThread owner([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    ranOn = GetCurrentThreadId();
    // For 20 and 2 the answer is 20 * 2 + 2 = 42, computed on the owner thread.
    return static_cast<LRESULT>(w * 2 + l);
  });
  // A window belongs to the thread that created it.
  EXPECT_EQ(GetWindowThreadId(owner.hwnd()), owner.id());
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 20, 2), 42);
  EXPECT_EQ(ranOn.load(), owner.id());

  // Many senders at once each get their own answer.
  std::vector<std::thread> senders;
  std::atomic<int> right{0};
  // 16 threads send 50 messages each. Every answer depends on that sender's own i and k, so a
  // reply handed to the wrong sender would not be counted as right.
  for (int i = 0; i < 16; ++i)
    senders.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k)
        if (SendMessage(owner.hwnd(), WM_USER, i, k) == i * 2 + k) ++right;
    });
  for (auto& s : senders) s.join();
  EXPECT_EQ(right.load(), 16 * 50);
}

TEST_F(WindowTest, BlockedSenderHandlesASendBackToItsOwnWindow) {
  std::atomic<DWORD> innerRanOn{0};
  Handler mine = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER + 1) return DefWindowProc(h, msg, w, l);
    innerRanOn = GetCurrentThreadId();
    return 100 + static_cast<LRESULT>(w);
  };
  HWND local = Make(&mine);
  ASSERT_NE(local, nullptr);
  // The other window answers by asking ours first, twice nested deep.
  WindowThread other([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    // While this thread is blocked sending to `other`, that window sends back to `local`. This
    // thread has to run local's procedure inside its own wait. With 5: local answers 105, and
    // other adds 1 to make 106.
    return SendMessage(local, WM_USER + 1, w, 0) + 1;
  });
  EXPECT_EQ(SendMessage(other.hwnd(), WM_USER, 5, 0), 106);
  // The inner send ran on this thread, which owns `local`, not on the thread of `other`.
  EXPECT_EQ(innerRanOn.load(), GetCurrentThreadId());
  DestroyWindow(local);
}

// A window's procedure runs under the mark of the code that made the window
// (win/codemark.h), whoever's marked call waits meanwhile: the program's
// window under none, another file's under that file's, a window of the
// caller's own file at the caller's place. Sent back to this thread while
// its send to another waits, sent on this thread, or posted and dispatched.
TEST_F(WindowTest, AProcedureRunsUnderTheMarkOfTheCodeThatMadeItsWindow) {
  // File numbers for the caller and for another file. The caller's current place is 2, unlike the
  // place 1 its window is made under.
  constexpr int kCaller = 3, kOther = 4;
  constexpr CodeMark kCallerMark{kCaller, 2};
  CodeMark seen;
  Handler probe = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER + 7) seen = GetCodeMark();
    return DefWindowProc(h, msg, w, l);
  };
  // The window takes the mark current when it is made, and the mark is cleared again afterwards.
  const auto MadeUnder = [&](CodeMark mark) {
    SetCodeMark(mark);
    const HWND made = Make(&probe);
    SetCodeMark({});
    return made;
  };
  // Expected marks: a window made under no mark runs under none. One made under another file runs
  // under that file at kWindowProcedurePlace. One made under the caller's file runs under the
  // caller's current mark, place 2, not the place 1 it was made at.
  const struct {
    const char* whose;
    HWND window;
    CodeMark runsUnder;
  } windows[] = {
      {"the program's", MadeUnder({}), {}},
      {"another file's", MadeUnder({kOther, 1}), {kOther, kWindowProcedurePlace}},
      {"the caller's file's", MadeUnder({kCaller, 1}), kCallerMark},
  };
  // The other thread's procedure sends to `target` while this thread waits for it.
  std::atomic<HWND> target{nullptr};
  WindowThread other([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    return SendMessage(target, WM_USER + 7, 0, 0);
  });
  enum class How { kSentBack, kSent, kPosted };
  const struct {
    const char* how;
    How way;
  } ways[] = {{"sent back while waiting", How::kSentBack}, {"sent", How::kSent}, {"posted", How::kPosted}};
  for (const auto& w : windows) {
    ASSERT_NE(w.window, nullptr);
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(w.whose) + ", " + way.how);
      // A value no path sets, so a procedure that never ran shows up as a mismatch.
      seen = {-9, 99};
      // The caller's mark is set before each delivery. The procedure has to see its window's mark,
      // and the caller's mark has to be back afterwards.
      SetCodeMark(kCallerMark);
      if (way.way == How::kSentBack) {
        target = w.window;
        // `other` sends to the window while this thread waits in this send, so the procedure runs
        // inside the wait.
        SendMessage(other.hwnd(), WM_USER, 0, 0);
      } else if (way.way == How::kSent) {
        SendMessage(w.window, WM_USER + 7, 0, 0);
      } else {
        PostMessage(w.window, WM_USER + 7, 0, 0);
        // A posted message is dispatched by the pump on this thread.
        PumpPendingMessages();
      }
      // The mark is read before clearing it, to check that the delivery gave the caller's mark
      // back.
      const CodeMark after = GetCodeMark();
      SetCodeMark({});
      EXPECT_EQ(seen.file, w.runsUnder.file);
      EXPECT_EQ(seen.place, w.runsUnder.place);
      EXPECT_EQ(after.file, kCaller) << "the caller's mark was not given back";
      EXPECT_EQ(after.place, kCallerMark.place);
    }
    DestroyWindow(w.window);
  }
}

// Two threads sending to each other's windows at the same time: each one,
// blocked in its send, answers the other's.
TEST_F(WindowTest, CrossedSendsDoNotDeadlock) {
  constexpr int kRounds = 500;
  // One event per side. Each side waits for both events, so neither sends before the other's
  // window exists.
  HANDLE ready[2] = {CreateEvent(true, false), CreateEvent(true, false)};
  std::atomic<HWND> windows[2] = {nullptr, nullptr};
  std::atomic<int> done{0};
  Handler handler = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return msg == WM_USER ? static_cast<LRESULT>(w + 1) : DefWindowProc(h, msg, w, l);
  };
  auto side = [&](int me) {
    return rvtest::StartThread([&, me] {
      windows[me] = Make(&handler);
      SetEvent(ready[me]);
      // Waits for both sides, so `windows[1 - me]` is set before the first send.
      WaitForMultipleObjects(2, ready, true, kLong);
      DWORD right = 0;
      for (int i = 0; i < kRounds; ++i)
        if (SendMessage(windows[1 - me], WM_USER, i, 0) == i + 1) ++right;
      ++done;
      // Keep answering until the other side has finished too.
      PumpMessagesUntil([&] { return done == 2; }, kLongMs);
      // Each window is destroyed on the thread that made it; OnlyTheOwnerDestroysAWindow shows why
      // no other thread can.
      DestroyWindow(windows[me]);
      return right;
    });
  };
  HANDLE a = side(0), b = side(1);
  EXPECT_EQ(rvtest::FinishThread(a), DWORD(kRounds));
  EXPECT_EQ(rvtest::FinishThread(b), DWORD(kRounds));
  CloseHandle(ready[0]);
  CloseHandle(ready[1]);
}

TEST_F(WindowTest, PostedMessagesArriveInOrder) {
  std::mutex lock;
  std::vector<std::pair<WPARAM, LPARAM>> seen;
  HANDLE done = CreateEvent(true, false);
  constexpr int kPerSender = 300;
  WindowThread owner([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) {
      std::lock_guard<std::mutex> g(lock);
      seen.emplace_back(w, l);
      // Set when the 900th and last message arrives. The mutex guards `seen` against the test
      // thread reading it.
      if (seen.size() == 3 * kPerSender) SetEvent(done);
      return 0;
    }
    return DefWindowProc(h, msg, w, l);
  });
  // Three senders at once: each sender's messages keep their order.
  std::vector<std::thread> senders;
  for (WPARAM sender = 0; sender < 3; ++sender)
    senders.emplace_back([&, sender] {
      for (LPARAM i = 0; i < kPerSender; ++i)
        EXPECT_TRUE(PostMessage(owner.hwnd(), WM_USER, sender, i));
    });
  for (auto& s : senders) s.join();
  ASSERT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  LPARAM next[3] = {0, 0, 0};
  // next[sender] is the index expected next from that sender. Interleaving between senders is
  // free; only each sender's own order is checked.
  for (auto [sender, i] : seen) EXPECT_EQ(i, next[sender]++);
  CloseHandle(done);
}

TEST_F(WindowTest, PostsToWindowsOfOneThreadShareOneQueue) {
  std::vector<int> order;
  Handler first = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) order.push_back(static_cast<int>(w));
    return DefWindowProc(h, msg, w, l);
  };
  Handler second = first;
  HWND a = Make(&first), b = Make(&second);
  ASSERT_TRUE(a && b);
  // i % 3 == 0 sends to b, so 0, 3, 6 and 9 go to b and the rest to a. Dispatch in 0..9 order
  // shows one queue per thread, not one per window.
  for (int i = 0; i < 10; ++i) PostMessage(i % 3 ? a : b, WM_USER, i, 0);
  PumpPendingMessages();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  DestroyWindow(a);
  DestroyWindow(b);
}

// A thread busy with its own work takes out only the messages it must
// answer: the others keep their order, and a send from another thread waits
// for the next pump.
TEST_F(WindowTest, PeekingARangeOfOneWindowLeavesTheRestQueued) {
  std::vector<std::pair<HWND, UINT>> seen;
  std::atomic<bool> sendHandled{false};
  Handler record = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The sent message is flagged apart from the posts, whose order is checked separately.
    if (msg == WM_USER + 7) sendHandled = true;
    else if (msg >= WM_USER) seen.emplace_back(h, msg);
    return DefWindowProc(h, msg, w, l);
  };
  HWND a = Make(&record), b = Make(&record);
  ASSERT_TRUE(a && b);
  for (auto [hwnd, msg] : std::vector<std::pair<HWND, UINT>>{
           {a, WM_USER}, {b, WM_USER + 5}, {a, WM_USER + 5}, {a, WM_USER + 9}, {a, WM_USER + 6}, {a, WM_USER + 1}})
    ASSERT_TRUE(PostMessage(hwnd, msg, 0, 0));
  std::thread sending([&] { SendMessage(a, WM_USER + 7, 0, 0); });
  // Gives the send time to be queued before peeking. If it arrives later, the checks below still
  // hold, since the final pump handles it either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // mostly queued by now

  MSG msg;
  std::vector<UINT> taken;
  // The filter takes only a's posts in WM_USER + 5..6. b's WM_USER + 5 and a's WM_USER + 9 stay
  // queued, and the pending send is not handled by the peek.
  while (PeekMessage(&msg, a, WM_USER + 5, WM_USER + 6)) {
    EXPECT_EQ(msg.hwnd, a);
    taken.push_back(msg.message);
  }
  EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 5, WM_USER + 6}));
  // Both calls return FALSE with messages still queued: one has a null MSG pointer, the other a
  // null window in the ranged form.
  EXPECT_FALSE(PeekMessage(nullptr, a, 0, 0xFFFF));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0xFFFF));
  EXPECT_FALSE(sendHandled.load());

  // The pump handles the send and dispatches the four posts left, in their original order.
  ASSERT_TRUE(PumpMessagesUntil([&] { return sendHandled.load() && seen.size() == 4; }, kLongMs));
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{a, WM_USER}, {b, WM_USER + 5}, {a, WM_USER + 9}, {a, WM_USER + 1}}));
  sending.join();
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WindowTest, DeadHandlesFailCleanlyAndAreNeverReused) {
  Handler none;
  HWND hwnd = Make(&none);
  ASSERT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(DestroyWindow(hwnd));

  EXPECT_FALSE(IsWindow(hwnd));
  // Cleared first, so the check shows SendMessage set the error itself.
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 1, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 1, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(hwnd));
  // Queries on a dead handle give 0.
  EXPECT_EQ(GetWindowThreadId(hwnd), 0u);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 0);
  EXPECT_FALSE(IsWindow(nullptr));
  // A value never handed out is not a window.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x12345)));

  std::vector<HWND> fresh;
  // None of 200 new windows reuses the dead handle, so a stale handle can never reach a newer
  // window.
  for (int i = 0; i < 200; ++i) {
    fresh.push_back(Make(&none));
    EXPECT_NE(fresh.back(), hwnd);
  }
  for (HWND h : fresh) DestroyWindow(h);
}

namespace {
// ProcA and ProcB answer WM_USER + 100 with 1 and 2, showing which class's procedure ran.
LRESULT ProcA(HWND h, UINT msg, WPARAM w, LPARAM l) {
  return msg == WM_USER + 100 ? 1 : DefWindowProc(h, msg, w, l);
}
LRESULT ProcB(HWND h, UINT msg, WPARAM w, LPARAM l) {
  return msg == WM_USER + 100 ? 2 : DefWindowProc(h, msg, w, l);
}
}  // namespace

TEST_F(WindowTest, ClassesBelongToTheirModule) {
  WNDCLASS a;
  a.lpfnWndProc = ProcA;
  a.hInstance = kModuleA;
  a.lpszClassName = L"MessageWndClass";
  // Same class name as `a`, but registered under another module.
  WNDCLASS b = a;
  b.lpfnWndProc = ProcB;
  b.hInstance = kModuleB;
  ASSERT_NE(RegisterClass(&a), 0);
  ASSERT_NE(RegisterClass(&b), 0);
  // Registering the same name under the same module again fails.
  EXPECT_EQ(RegisterClass(&a), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND inA = CreateWindow(L"MessageWndClass", L"", kModuleA);
  // The lookup ignores case but stays within the module. Module C has no such class, so creating
  // the window fails.
  HWND inB = CreateWindow(L"messagewndclass", L"", kModuleB);  // names ignore case
  ASSERT_NE(inA, nullptr);
  ASSERT_NE(inB, nullptr);
  EXPECT_EQ(CreateWindow(L"MessageWndClass", L"", kModuleC), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(GetWindowLongPtr(inB, GWLP_HINSTANCE), reinterpret_cast<std::intptr_t>(kModuleB));
  // GWLP_HINSTANCE cannot be set: the call returns 0 with ERROR_INVALID_INDEX.
  EXPECT_EQ(SetWindowLongPtr(inB, GWLP_HINSTANCE, 0), 0);  // read only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  // One number, two meanings: each window answers through its own class.
  EXPECT_EQ(SendMessage(inA, WM_USER + 100, 0, 0), 1);
  EXPECT_EQ(SendMessage(inB, WM_USER + 100, 0, 0), 2);
  PostMessage(inA, WM_USER + 100, 0, 0);
  MSG msg;
  // The posted message is dispatched, and DispatchMessage returns the procedure's answer, 1, from
  // inA's class.
  ASSERT_TRUE(PeekMessage(&msg));
  EXPECT_EQ(DispatchMessage(&msg), 1);

  // A class that still has windows cannot be unregistered.
  EXPECT_FALSE(UnregisterClass(L"MessageWndClass", kModuleA));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(inA);
  EXPECT_TRUE(UnregisterClass(L"MessageWndClass", kModuleA));
  EXPECT_FALSE(UnregisterClass(L"MessageWndClass", kModuleA));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  // Unregistering module A's class leaves module B's class of the same name working.
  EXPECT_EQ(SendMessage(inB, WM_USER + 100, 0, 0), 2);  // the other module's class lives on
  DestroyWindow(inB);
  EXPECT_TRUE(UnregisterClass(L"MessageWndClass", kModuleB));
}

// A sender blocked on a window must come back with 0 when the window cannot
// answer any more: its thread ends, or it is destroyed first.
TEST_F(WindowTest, SenderIsReleasedWhenTheWindowDiesFirst) {
  // Two ways for the window to go: its thread ends without destroying it, or the thread destroys
  // it.
  for (bool endThread : {true, false}) {
    SCOPED_TRACE(endThread ? "owner thread ends" : "window destroyed");
    HANDLE ready = CreateEvent(true, false);
    HANDLE queued = CreateEvent(true, false);
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<int> handled{0};
    Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_USER) ++handled;
      return DefWindowProc(h, msg, w, l);
    };
    HANDLE owner = rvtest::StartThread([&] {
      hwnd = Make(&handler);
      // Learns that the send is queued without handling it.
      SetThreadWakeHook([queued] { SetEvent(queued); });
      SetEvent(ready);
      WaitForSingleObject(queued, kLong);
      if (!endThread) DestroyWindow(hwnd);
      return DWORD{0};
    });
    ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
    HANDLE sender = rvtest::StartThread([&] {
      SetLastError(0);
      // Either way the sender has to return 0 with ERROR_INVALID_WINDOW_HANDLE.
      LRESULT r = SendMessage(hwnd, WM_USER, 1, 2);
      return r == 0 && GetLastError() == DWORD(ERROR_INVALID_WINDOW_HANDLE) ? DWORD{1} : DWORD{0};
    });
    EXPECT_EQ(rvtest::FinishThread(sender), 1u);
    EXPECT_EQ(rvtest::FinishThread(owner), 0u);
    EXPECT_EQ(handled.load(), 0);
    // Windows of a thread that has ended are no longer windows.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    CloseHandle(ready);
    CloseHandle(queued);
  }
}

TEST_F(WindowTest, OnlyTheOwnerDestroysAWindow) {
  std::atomic<int> destroyed{0};
  WindowThread owner([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The owner's own DestroyWindow returns TRUE, which becomes the send's answer.
    if (msg == WM_USER) return DestroyWindow(h);
    if (msg == WM_DESTROY) ++destroyed;
    return DefWindowProc(h, msg, w, l);
  });
  // Called from this thread, which does not own the window, it is denied and nothing is destroyed.
  EXPECT_FALSE(DestroyWindow(owner.hwnd()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(owner.hwnd()));
  EXPECT_EQ(destroyed.load(), 0);
  // Asked to do it itself, the owner can.
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 0, 0), TRUE);
  EXPECT_FALSE(IsWindow(owner.hwnd()));
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(WindowTest, CreationAndDestructionMessages) {
  std::vector<UINT> seen;
  CREATESTRUCT created;
  // These results let later steps make WM_CREATE or WM_NCCREATE refuse creation.
  LRESULT createResult = 0, ncCreateResult = TRUE;
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    seen.push_back(msg);
    if (msg == WM_NCCREATE) {
      // Copied because the test reads it after CreateWindow has returned.
      created = *reinterpret_cast<CREATESTRUCT*>(l);
      return ncCreateResult;
    }
    if (msg == WM_CREATE) return createResult;
    return DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = CreateWindow(L"Test", L"Title", rvtest::TestModule(), &handler);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(created.lpCreateParams, &handler);
  EXPECT_EQ(created.hInstance, rvtest::TestModule());
  EXPECT_EQ(std::wstring(created.lpszName), L"Title");
  EXPECT_EQ(std::wstring(created.lpszClass), L"Test");

  // Messages still queued for a destroyed window are dropped.
  PostMessage(hwnd, WM_USER, 0, 0);
  // A message posted to no window is a thread message, not tied to any window.
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  seen.clear();
  ASSERT_TRUE(DestroyWindow(hwnd));
  // DestroyWindow delivers WM_DESTROY, then WM_NCDESTROY, before it returns.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg));
  EXPECT_EQ(msg.message, WM_USER + 1u);  // the thread message stays
  // The WM_USER posted to the window was dropped with it.
  EXPECT_FALSE(PeekMessage(&msg));

  // WM_CREATE refusing: destroyed at once, no window.
  seen.clear();
  // -1 from WM_CREATE fails the creation, and the window still gets both destroy messages.
  createResult = -1;
  EXPECT_EQ(Make(&handler), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  seen.clear();
  // FALSE from WM_NCCREATE stops creation before WM_CREATE, and only WM_NCDESTROY follows.
  // createResult is still -1 but is never reached.
  ncCreateResult = FALSE;
  EXPECT_EQ(Make(&handler), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));
}

TEST_F(WindowTest, RegisteredMessagesAreSharedByName) {
  UINT a = RegisterWindowMessage(L"Ravensight 3 Startup Message");
  UINT b = RegisterWindowMessage(L"TaskbarCreated");
  // Registered numbers lie in 0xC000–0xFFFF.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage(L"Ravensight 3 Startup Message"), a);
  // Names are matched without regard to case.
  EXPECT_EQ(RegisterWindowMessage(L"taskbarcreated"), b);
  UINT fromThread = 0;
  // Another thread gets the same number, so the table is shared across threads.
  std::thread([&] { fromThread = RegisterWindowMessage(L"TaskbarCreated"); }).join();
  EXPECT_EQ(fromThread, b);
  // Empty and null names get 0.
  EXPECT_EQ(RegisterWindowMessage(L""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

namespace {
// Answers WM_USER with 7 and anything else with 0, without calling the procedure it replaced.
LRESULT Subclass(HWND h, UINT msg, WPARAM w, LPARAM l) { return msg == WM_USER ? 7 : 0; }
}  // namespace

TEST_F(WindowTest, WindowLongsAndSubclassing) {
  Handler handler = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return msg == WM_USER ? 3 : DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = Make(&handler);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 3);
  // Setting GWLP_WNDPROC returns the previous procedure. Putting it back brings back the answer 3.
  auto old = SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(Subclass));
  EXPECT_NE(old, 0);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 7);
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, old);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 3);

  // An unknown index gives 0 and ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongPtr(hwnd, 12345), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, GetMessageEndsOnQuitAfterThePosts) {
  std::vector<WPARAM> got;
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) got.push_back(w);
    return DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = Make(&handler);
  PostMessage(hwnd, WM_USER, 1, 0);
  // The quit is posted between the two posts, yet GetMessage returns both of them before reporting
  // WM_QUIT.
  PostQuitMessage(3);
  PostMessage(hwnd, WM_USER, 2, 0);
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, WM_QUIT);
  // The quit's wParam carries the code given to PostQuitMessage.
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
  // WM_QUIT is returned once, then the queue is empty.
  EXPECT_FALSE(PeekMessage(&msg));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, MsgWaitHandlesSendsAndReturnsOnPosts) {
  Handler handler = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return msg == WM_USER ? 9 : DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = Make(&handler);
  HANDLE answered = CreateEvent(false, false);
  // The send is handled inside the wait, which then ends on the event.
  HANDLE sender = rvtest::StartThread([&] { return SendMessage(hwnd, WM_USER, 0, 0) == 9 && SetEvent(answered); });
  // The event is set only after the send is answered, so the wait has to handle the send itself
  // before it can end on the event.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &answered, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(rvtest::FinishThread(sender), 1u);

  HANDLE poster = rvtest::StartThread([&] { return PostMessage(hwnd, WM_USER, 0, 0); });
  // `answered` was consumed by the first wait and stays unset. WAIT_OBJECT_0 + 1 (the handle
  // count) means a posted message is queued.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &answered, kLong), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(rvtest::FinishThread(poster), 1u);
  // With no handles, WAIT_OBJECT_0 + 0 means a message is queued. The post is still there because
  // the wait does not remove it.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, 0), WAIT_OBJECT_0);  // still queued
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg));
  // After the peek nothing is queued and the event is unset, so the wait times out after 10 ms.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &answered, 10), WAIT_TIMEOUT);
  CloseHandle(answered);
  DestroyWindow(hwnd);
}

// A procedure run inside a wait may wait on the same object; the outer wait
// must still be woken by it afterwards.
TEST_F(WindowTest, WaitNestedInAWaitKeepsTheOuterOneAwake) {
  HANDLE e = CreateEvent(false, false);
  HANDLE ready = CreateEvent(true, false);
  std::atomic<HWND> hwnd{nullptr};
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The nested wait on the same event times out after 1 ms and returns WAIT_TIMEOUT.
    return msg == WM_USER ? WaitForSingleObject(e, 1) : DefWindowProc(h, msg, w, l);
  };
  HANDLE waiter = rvtest::StartThread([&] {
    hwnd = Make(&handler);
    SetEvent(ready);
    // The send is handled inside this wait. After the nested wait has returned, SetEvent still has
    // to wake this outer wait.
    return MsgWaitForMultipleObjects(1, &e, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), LRESULT(WAIT_TIMEOUT));
  SetEvent(e);
  EXPECT_EQ(rvtest::FinishThread(waiter), WAIT_OBJECT_0);
  CloseHandle(e);
  CloseHandle(ready);
}

TEST_F(WindowTest, WakeHookIsCoalesced) {
  std::atomic<int> wakes{0};
  std::atomic<int> dispatched{0};
  HANDLE ready = CreateEvent(true, false), go = CreateEvent(true, false),
         drained = CreateEvent(true, false), again = CreateEvent(true, false);
  std::atomic<HWND> hwnd{nullptr};
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) ++dispatched;
    return DefWindowProc(h, msg, w, l);
  };
  HANDLE owner = rvtest::StartThread([&] {
    hwnd = Make(&handler);
    // The hook is installed before `ready`, so every post below is seen with the hook in place.
    SetThreadWakeHook([&] { ++wakes; });
    SetEvent(ready);
    WaitForSingleObject(go, kLong);
    PumpPendingMessages();
    SetEvent(drained);
    WaitForSingleObject(again, kLong);
    PumpPendingMessages();
    SetThreadWakeHook(nullptr);
    DestroyWindow(hwnd);
    return DWORD{0};
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  for (int i = 0; i < 1000; ++i) PostMessage(hwnd, WM_USER, i, 0);
  // Checked right after the posts, so the hook runs within PostMessage. The queue was empty only
  // before the first post, so the other 999 add no wake-up.
  EXPECT_EQ(wakes.load(), 1);  // one wake-up for the whole flood
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(drained, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(dispatched.load(), 1000);
  // Draining the queue re-arms the hook.
  PostMessage(hwnd, WM_USER, 0, 0);  // after a drain the next arrival wakes again
  EXPECT_EQ(wakes.load(), 2);
  SetEvent(again);
  EXPECT_EQ(rvtest::FinishThread(owner), 0u);
  // The second pump dispatched the one extra message.
  EXPECT_EQ(dispatched.load(), 1001);
  for (HANDLE h : {ready, go, drained, again}) CloseHandle(h);
}

// A thread message is queued before the hook exists. Installing the hook calls it at once.
TEST_F(WindowTest, WakeHookIsCalledAtOnceForWhatIsAlreadyQueued) {
  PostMessage(nullptr, WM_USER, 0, 0);
  int wakes = 0;
  SetThreadWakeHook([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
  SetThreadWakeHook(nullptr);
  MSG msg;
  // The hook does not take the message out.
  EXPECT_TRUE(PeekMessage(&msg));
}

TEST_F(WindowTest, PumpUntilStopsOnTheConditionOrTheTime) {
  // The condition never holds, so the pump gives up after 20 ms and returns false.
  EXPECT_FALSE(PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(20)));
  bool flag = false;
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) flag = true;
    return DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = Make(&handler);
  // Joining before pumping makes sure the message is queued.
  std::thread([hwnd] { PostMessage(hwnd, WM_USER, 0, 0); }).join();
  EXPECT_TRUE(PumpMessagesUntil([&] { return flag; }, kLongMs));
  DestroyWindow(hwnd);
}

// --- the GUI thread, pumped by the layer's own loop ---------------------

namespace {

// A thread that makes itself the GUI thread and pumps until told to stop.
class GuiThreadRunner {
 public:
  // The constructor returns only after the thread is the GUI thread and its id is stored, so
  // callers can rely on both at once.
  GuiThreadRunner() {
    HANDLE ready = CreateEvent(true, false);
    m_thread = std::thread([this, ready] {
      SetGuiThread();
      m_id = GetCurrentThreadId();
      SetEvent(ready);
      // The hour is only an upper bound; m_stop ends the pump.
      PumpMessagesUntil([this] { return m_stop.load(); }, std::chrono::hours(1));
      ClearGuiThread();
    });
    WaitForSingleObject(ready, kLong);
    CloseHandle(ready);
  }
  // m_stop has to be set before the join, or the join would wait for the pump's hour.
  ~GuiThreadRunner() {
    m_stop = true;
    m_thread.join();
  }
  DWORD id() const { return m_id; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<DWORD> m_id{0};
  std::thread m_thread;
};

}  // namespace

// With no GUI thread, both calls run the task on the caller before they return, PostToGuiThread
// included.
TEST_F(WindowTest, WithoutAGuiThreadCallsRunOnTheCaller) {
  ASSERT_FALSE(HasGuiThread());
  EXPECT_FALSE(IsGuiThread());
  DWORD ranOn = 0;
  CallOnGuiThread([&] { ranOn = GetCurrentThreadId(); });
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  ranOn = 0;
  PostToGuiThread([&] { ranOn = GetCurrentThreadId(); });
  EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST_F(WindowTest, CallsAndTasksRunOnTheGuiThread) {
  std::atomic<DWORD> ranOn{0};
  {
    GuiThreadRunner gui;
    EXPECT_TRUE(HasGuiThread());
    EXPECT_FALSE(IsGuiThread());
    // CallOnGuiThread returns only after the task has run, so ranOn can be checked right away.
    CallOnGuiThread([&] {
      ranOn = GetCurrentThreadId();
      EXPECT_TRUE(IsGuiThread());
    });
    EXPECT_EQ(ranOn.load(), gui.id());

    // An exception thrown there reaches the caller.
    EXPECT_THROW(CallOnGuiThread([] { throw std::runtime_error("x"); }), std::runtime_error);

    // Tasks from several threads: each thread's tasks keep their order.
    std::mutex lock;
    std::vector<std::pair<int, int>> order;
    std::vector<std::thread> posters;
    // Four threads post 100 tasks each; each task records its thread and index.
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i)
          PostToGuiThread([&, t, i] {
            std::lock_guard<std::mutex> g(lock);
            order.emplace_back(t, i);
          });
      });
    for (auto& p : posters) p.join();
    // Queued after every task above (their posters have ended), so it runs last.
    HANDLE all = CreateEvent(true, false);
    // Runs after every task above and signals that all of them are done.
    PostToGuiThread([all] { SetEvent(all); });
    ASSERT_EQ(WaitForSingleObject(all, kLong), WAIT_OBJECT_0);
    CloseHandle(all);
    int next[4] = {0, 0, 0, 0};
    // The lock guards `order` from the GUI thread while it is read.
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(order.size(), 400u);
    for (auto [t, i] : order) EXPECT_EQ(i, next[t]++);
  }
  // The runner's thread cleared itself when it ended.
  EXPECT_FALSE(HasGuiThread());
}

TEST_F(WindowTest, GuiThreadBlockedInASendStillRunsCallsFromTheReceiver) {
  GuiThreadRunner gui;
  std::atomic<DWORD> callRanOn{0};
  // The worker's window, asked by the GUI thread, calls back into the GUI
  // thread before answering: the GUI thread runs the call while it waits.
  WindowThread worker([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    CallOnGuiThread([&] { callRanOn = GetCurrentThreadId(); });
    return 77;
  });
  std::atomic<LRESULT> answer{0};
  // The GUI thread, blocked in this send, has to run the worker's CallOnGuiThread, or both threads
  // would wait on each other. The worker then answers 77.
  CallOnGuiThread([&] { answer = SendMessage(worker.hwnd(), WM_USER, 0, 0); });
  EXPECT_EQ(answer.load(), 77);
  EXPECT_EQ(callRanOn.load(), gui.id());
}

TEST_F(WindowTest, GuiThreadThatEndsIsForgotten) {
  // The thread sets itself as GUI thread and ends. It is dropped, and calls run on the caller
  // again.
  std::thread([] { SetGuiThread(); }).join();
  EXPECT_FALSE(HasGuiThread());
  DWORD ranOn = 0;
  CallOnGuiThread([&] { ranOn = GetCurrentThreadId(); });
  EXPECT_EQ(ranOn, GetCurrentThreadId());
}

}  // namespace test_window
