#include "win/signalstate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace win {
namespace {

constexpr int kIntervalTimers[] = {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF};

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  const bool info = (a.sa_flags & SA_SIGINFO) != 0;
  if (info != ((b.sa_flags & SA_SIGINFO) != 0)) return false;
  if (info ? a.sa_sigaction != b.sa_sigaction : a.sa_handler != b.sa_handler) return false;
  if ((a.sa_flags ^ b.sa_flags) & (SA_RESTART | SA_RESETHAND | SA_NODEFER | SA_ONSTACK)) return false;
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&a.sa_mask, signal) != sigismember(&b.sa_mask, signal)) return false;
  return true;
}

bool IntervalTimerArmed(int which) {
  struct itimerval value {};
  return getitimer(which, &value) == 0 && (value.it_value.tv_sec != 0 || value.it_value.tv_usec != 0);
}

// Opened once: a check runs after every ping, and reading again from the
// start costs one call where opening the file costs several.
int TimersFile() {
  static const int fd = open("/proc/self/timers", O_RDONLY | O_CLOEXEC);
  return fd;
}

// The kernel's ids of the process's POSIX timers; none where it does not
// list them.
std::vector<int> PosixTimers() {
  std::vector<int> ids;
  const int fd = TimersFile();
  if (fd < 0) return ids;
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  for (std::size_t line = 0; line < text.size();) {
    if (text.compare(line, 3, "ID:") == 0) ids.push_back(std::atoi(text.c_str() + line + 3));
    const std::size_t end = text.find('\n', line);
    line = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string IntervalTimerChange(int which) {
  return which == ITIMER_REAL ? "it armed a timer (alarm or setitimer)" : "it armed a timer (setitimer)";
}

// The kept state is read after every call into a plug-in, on many threads
// at once: a pointer swapped whole, never a lock. States replaced stay
// reachable (a call may still be reading one).
std::atomic<const SignalState*> g_kept{nullptr};
std::mutex g_keptLock;
std::vector<std::unique_ptr<SignalState>>& KeptStates() {
  static auto* states = new std::vector<std::unique_ptr<SignalState>>();
  return *states;
}

std::atomic<bool> g_looking{false};
std::atomic<bool> g_lookAgain{false};

thread_local unsigned long t_restores = 0;
thread_local std::string t_lastChange;
std::mutex g_changeLock;
std::string& FirstChange() {
  static auto* change = new std::string();
  return *change;
}

}  // namespace

SignalState SignalState::Now() {
  SignalState state;
  sigset_t blocked;
  sigemptyset(&blocked);
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  for (int i = 0; i < kCount; ++i) {
    sigaction(kTerminationSignals[i], nullptr, &state.m_actions[i]);
    state.m_blocked[i] = sigismember(&blocked, kTerminationSignals[i]) == 1;
  }
  for (std::size_t i = 0; i < std::size(kIntervalTimers); ++i)
    state.m_intervalTimers[i] = IntervalTimerArmed(kIntervalTimers[i]);
  state.m_posixTimers = PosixTimers();
  return state;
}

std::string SignalState::RestoreProcess() const {
  std::string change;
  const auto note = [&change](std::string what) {
    if (change.empty()) change = std::move(what);
  };
  for (int i = 0; i < kCount; ++i) {
    const int signal = kTerminationSignals[i];
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && !SameAction(now, m_actions[i])) {
      sigaction(signal, &m_actions[i], nullptr);
      note("it changed the handling of " + SignalName(signal));
    }
  }
  for (std::size_t i = 0; i < std::size(kIntervalTimers); ++i) {
    if (m_intervalTimers[i] || !IntervalTimerArmed(kIntervalTimers[i])) continue;
    const struct itimerval off {};
    setitimer(kIntervalTimers[i], &off, nullptr);
    note(IntervalTimerChange(kIntervalTimers[i]));
  }
  for (const int id : PosixTimers()) {
    if (std::binary_search(m_posixTimers.begin(), m_posixTimers.end(), id)) continue;
    // By the kernel's id: the timer_t of whoever made it is not ours.
    syscall(SYS_timer_delete, id);
    note("it made a timer (timer_create)");
  }
  return change;
}

std::string SignalState::RestoreThread() const {
  sigset_t blocked;
  sigemptyset(&blocked);
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  std::string change;
  for (int i = 0; i < kCount; ++i) {
    const int signal = kTerminationSignals[i];
    if ((sigismember(&blocked, signal) == 1) == m_blocked[i]) continue;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(m_blocked[i] ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
    if (change.empty())
      change = std::string(m_blocked[i] ? "it unblocked " : "it blocked ") + SignalName(signal) +
               " on the thread that called it";
  }
  return change;
}

void KeepSignalHandling() {
  auto state = std::make_unique<SignalState>(SignalState::Now());
  std::lock_guard<std::mutex> guard(g_keptLock);
  g_kept.store(state.get());
  KeptStates().push_back(std::move(state));
}

void ForgetSignalHandling() { g_kept.store(nullptr); }

bool RestoreSignalHandling() {
  const SignalState* kept = g_kept.load();
  if (!kept) return false;
  // The process's part is the same for every thread, and its calls all take
  // the process's signal lock: one thread at a time looks, and a thread
  // that finds another at it leaves a request that it look once more (a
  // look that begins after this call's end), so a pass of many pings
  // ending together makes a few looks, not one each.
  std::string change;
  g_lookAgain.store(true);
  while (g_lookAgain.load() && !g_looking.exchange(true)) {
    g_lookAgain.store(false);
    std::string found = kept->RestoreProcess();
    g_looking.store(false);
    if (change.empty()) change = std::move(found);
  }
  std::string own = kept->RestoreThread();
  if (change.empty()) change = std::move(own);
  if (change.empty()) return false;
  ++t_restores;
  t_lastChange = change;
  std::lock_guard<std::mutex> guard(g_changeLock);
  if (FirstChange().empty()) FirstChange() = std::move(change);
  return true;
}

unsigned long SignalHandlingRestores() { return t_restores; }

std::string LastSignalHandlingChange() { return t_lastChange; }

std::string TakeSignalHandlingChange() {
  std::lock_guard<std::mutex> guard(g_changeLock);
  std::string change;
  change.swap(FirstChange());
  return change;
}

}  // namespace win
