// The check that sets back the program's signal handling after every call
// into a plug-in (win::RestoreSignalHandling), on one thread: its time per
// call with 0, 10 and 1000 POSIX timers in the process (their ids are read
// from /proc/self/timers at every check), and its two parts apart (the
// calling thread's mask; the process's handlers and timers).
//
//   build/bench/signal_check                         Google Benchmark's run
//   build/bench/signal_check --calls N --timers T    N checks, nothing else
//
// The second form is for counting system calls (bench/run_signal_check.sh):
// the difference between N checks and none, over N.
#include "win/signalstate.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Timers that exist before the handling is kept, as a library's would: the
// check lists them at every call and leaves them alone. Never armed.
class Timers {
 public:
  explicit Timers(int count) {
    for (int i = 0; i < count; ++i) {
      struct sigevent event {};
      event.sigev_notify = SIGEV_NONE;
      timer_t id{};
      if (timer_create(CLOCK_MONOTONIC, &event, &id) != 0) {
        std::perror("timer_create");
        std::exit(2);
      }
      m_ids.push_back(id);
    }
  }
  ~Timers() {
    for (timer_t id : m_ids) timer_delete(id);
  }
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

 private:
  std::vector<timer_t> m_ids;
};

// As the program's plug-in host does after each call.
void WholeCheck(benchmark::State& state) {
  Timers timers(static_cast<int>(state.range(0)));
  win::KeepSignalHandling();
  for (auto _ : state) benchmark::DoNotOptimize(win::RestoreSignalHandling());
  win::ForgetSignalHandling();
}
BENCHMARK(WholeCheck)->ArgName("timers")->Arg(0)->Arg(10)->Arg(1000);

void ThreadPart(benchmark::State& state) {
  const win::SignalState kept = win::SignalState::Now();
  for (auto _ : state) benchmark::DoNotOptimize(kept.RestoreThread());
}
BENCHMARK(ThreadPart);

void ProcessPart(benchmark::State& state) {
  Timers timers(static_cast<int>(state.range(0)));
  const win::SignalState kept = win::SignalState::Now();
  for (auto _ : state) benchmark::DoNotOptimize(kept.RestoreProcess());
}
BENCHMARK(ProcessPart)->ArgName("timers")->Arg(0)->Arg(10)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--calls") == 0 && std::strcmp(argv[3], "--timers") == 0) {
    const long calls = std::atol(argv[2]);
    Timers timers(std::atoi(argv[4]));
    win::KeepSignalHandling();
    bool changed = false;
    for (long i = 0; i < calls; ++i) changed = win::RestoreSignalHandling() || changed;
    win::ForgetSignalHandling();
    // A check that set something back measured more than the check.
    return changed ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
