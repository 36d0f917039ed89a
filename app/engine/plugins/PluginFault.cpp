#include "plugins/PluginFault.h"

#include "plugins/PluginCode.h"
#include "plugins/PluginLoadMark.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace PluginFault {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kNames[] = {"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};
constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kStackSize = 64 * 1024;

struct sigaction g_previous[kCount];
std::atomic<bool> g_installed{false};

// The one record and line of the process: the first thread to blame a file
// writes them; a thread whose fault ends the process meanwhile waits until
// they are written (the handler stays installed, so a second fault comes
// here rather than ending the process at once).
enum : int { kNotBlamed, kWriting, kWritten };
std::atomic<int> g_blame{kNotBlamed};
static_assert(sizeof g_blame == sizeof(int) && std::atomic<int>::is_always_lock_free);

int* BlameWord() { return reinterpret_cast<int*>(&g_blame); }

void AwaitRecord() {
  // Bounded: a writer stuck in the kernel must not hold the process for ever.
  for (int i = 0; i < 100 && g_blame.load() == kWriting; ++i) {
    const timespec step{0, 100000000};
    syscall(SYS_futex, BlameWord(), FUTEX_WAIT_PRIVATE, kWriting, &step, nullptr, 0);
  }
}

// Built without allocation: the record's line and the line said.
struct Line {
  char text[8192];
  std::size_t size = 0;
  void Add(const char* part) {
    for (; part && *part && size < sizeof text - 1; ++part) text[size++] = *part;
  }
};
Line g_record, g_said;

std::uintptr_t FaultingAddress(void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

void Blame(int file, PluginCode::Place place, const char* signal) {
  int expected = kNotBlamed;
  if (!g_blame.compare_exchange_strong(expected, kWriting)) return;
  const char* record = PluginCode::RecordOf(file);
  bool kept = false;
  if (record) {
    g_record.Add(record);
    g_record.Add("it crashed ");
    g_record.Add(PluginCode::Words(place));
    g_record.Add(" (");
    g_record.Add(signal);
    g_record.Add(")\n");
    kept = PluginLoadMark::AppendFromSignal(g_record.text, g_record.size);
  }
  g_said.Add("Ravensight: the plugin ");
  g_said.Add(PluginCode::PathOf(file));
  g_said.Add(" crashed ");
  g_said.Add(PluginCode::Words(place));
  g_said.Add(" (");
  g_said.Add(signal);
  g_said.Add(kept ? "); the next start refuses it.\n" : ").\n");
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, g_said.text, g_said.size);
  g_blame.store(kWritten);
  syscall(SYS_futex, BlameWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  std::size_t i = 0;
  while (i < kCount && kSignals[i] != signal) ++i;
  if (i == kCount) return;
  // The kernel's own fault, or one this process raised on the faulting
  // thread (abort(), raise()); never one sent from outside.
  const bool own = info && (info->si_code > 0 || (info->si_code == SI_TKILL && info->si_pid == getpid()));
  if (own) {
    // A thread a file started carries its mark (PluginThreadStart), so its
    // abort() and a fault inside the C library count as a call's do.
    const PluginCode::Where where = PluginCode::Current();
    if (where.file >= 0) {
      Blame(where.file, where.place, kNames[i]);
    } else if (signal != SIGABRT) {
      const int file = PluginCode::FileOfAddress(FaultingAddress(context));
      if (file >= 0) Blame(file, PluginCode::Place::kOwnThread, kNames[i]);
    }
  }
  AwaitRecord();
  // As the signal would have ended the process: the handling replaced takes
  // it, a fault again as the instruction runs again, a raised one as it is
  // raised once more (blocked until this returns).
  sigaction(signal, &g_previous[i], nullptr);
  errno = savedErrno;
  if (!info || info->si_code <= 0) raise(signal);
}

}  // namespace

void Install() {
  if (g_installed.exchange(true)) return;
  static auto* mainStack = new ThreadStack;  // for the process's life
  (void)mainStack;
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // Not SA_RESETHAND: a second thread's fault would then end the process
  // before the first has written its record.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

ThreadStack::ThreadStack() {
  stack_t now{};
  if (sigaltstack(nullptr, &now) != 0 || !(now.ss_flags & SS_DISABLE)) return;
  void* memory = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kStackSize);
    return;
  }
  m_stack = memory;
}

ThreadStack::~ThreadStack() {
  if (!m_stack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(m_stack, kStackSize);
}

void StackUntilThreadEnds() {
  // A key's destructor runs however the thread ends (its function returns,
  // pthread_exit, a cancel), after its thread_local destructors, which may
  // still fault.
  static const pthread_key_t key = [] {
    pthread_key_t made;
    pthread_key_create(&made, [](void* stack) { delete static_cast<ThreadStack*>(stack); });
    return made;
  }();
  if (pthread_getspecific(key)) return;
  auto* stack = new ThreadStack;
  if (pthread_setspecific(key, stack) != 0) delete stack;
}

}  // namespace PluginFault
