#include "win/modulecheck.h"

#include "ModuleTrialReport.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace win {
namespace {

using detail::kReportDescriptor;

// The helper's side: its report, and the fatal signals it tells of.
constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE,
                           SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2};
struct sigaction g_before[NSIG];

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(kReportDescriptor, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: no allocation, no lock; a path too long is cut.
void WriteRecord(char tag, const char* field) {
  char line[4200];
  std::size_t n = 0;
  line[n++] = tag;
  line[n++] = '\t';
  for (const char* p = field; *p && n < sizeof line - 3; ++p) {
    if (*p == '\\' || *p == '\t' || *p == '\n') {
      line[n++] = '\\';
      line[n++] = *p == '\t' ? 't' : *p == '\n' ? 'n' : '\\';
    } else {
      line[n++] = *p;
    }
  }
  line[n++] = '\n';
  WriteAll(line, n);
}

// The loader's own list, read without its lock: the fault may be inside it.
void WriteLoadedUnlocked(char tag) {
  for (const link_map* map = _r_debug.r_map; map; map = map->l_next)
    if (map->l_name && map->l_name[0] == '/') WriteRecord(tag, map->l_name);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // A fault (a positive code) or a signal it sent itself is its own.
  const bool own = info && (info->si_code > 0 || info->si_pid == getpid());
  char line[32];
  const int n = std::snprintf(line, sizeof line, "S\t%d\t%d\n", signal, own ? 1 : 0);
  WriteAll(line, static_cast<std::size_t>(n));
  WriteLoadedUnlocked('L');
  sigaction(signal, &g_before[signal], nullptr);
  errno = saved;
  // A fault comes back when the instruction runs again; anything else is
  // sent again, now to the handling it had before.
  if (!(info && info->si_code > 0 && signal != SIGPIPE)) raise(signal);
}

}  // namespace

bool BeginTrial(const char* parentPid) {
  char* end = nullptr;
  const long parent = parentPid ? std::strtol(parentPid, &end, 10) : 0;
  if (!parentPid || *end || parent <= 1) return false;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the request was made, even before we
  // started: then we are another's child already.
  if (getppid() != static_cast<pid_t>(parent)) _exit(1);
  // Not for what the library starts.
  fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
  static char altStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  sigaltstack(&stack, nullptr);
  for (int signal : kCaught) {
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &g_before[signal]);
  }
  WriteAll("B\n", 2);
  WriteLoadedUnlocked('H');
  return true;
}

void ReportTrialLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') WriteRecord('L', info->dlpi_name);
        return 0;
      },
      nullptr);
}

void ReportTrialStart(std::size_t n) { WriteRecord('T', std::to_string(n).c_str()); }

void ReportTrialFailure(const std::string& why) { WriteRecord('X', why.c_str()); }

void ReportTrialRefusal(const std::string& why) { WriteRecord('R', why.c_str()); }

void ReportTrialWaiting(const std::string& what) { WriteRecord('W', what.c_str()); }

void ReportTrialFinished() { WriteAll("F\n", 2); }

}  // namespace win
