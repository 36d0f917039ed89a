// refresh_pass: how long the monitoring engine takes to bring N servers of
// one plug-in through their first ping, and at what cost.
//
//   refresh_pass --plugin NAME (--servers FILE | --count N --base-port P)
//                [--host A] [--timeout S] [--plugins DIR] [--limit S] [--pause S]
//                [--idle S] [--passes N]
//
// After the first pass the engine sits idle for --idle seconds (default 5)
// with its servers monitored, and then refreshes every server N times more
// (default 5), one later pass after the other, the workers existing; the
// later figures are the medians of those passes, the main thread's CPU
// (later_main_cpu_s) among them.
//
// --pause waits S seconds before and after each pass, saying so on standard
// error, so that a profiler can be attached to a pass alone
// (perf record -p PID -- sleep ...).
//
// FILE holds one HOST:PORT per line. The plug-in is NAME.rvplugin in DIR
// (default: the program's plug-in folder, ../bin/plugins beside this tool).
// Prints one line of "key value" pairs.
#include "RefreshPass.h"

#include "win/module.h"
#include "win/signalstate.h"
#include "win/text.h"
#include "win/winsock.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Usage(const char* why) {
  std::cerr << "refresh_pass: " << why << "\n"
            << "usage: refresh_pass --plugin NAME (--servers FILE | --count N --base-port P)\n"
            << "                    [--host A] [--timeout S] [--plugins DIR] [--limit S] [--pause S] [--idle S] [--passes N]\n";
  return 2;
}

bool ReadServers(const std::string& file, std::vector<std::pair<std::wstring, int>>& out) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t colon = line.rfind(':');
    if (colon == std::string::npos) return false;
    int port = std::atoi(line.c_str() + colon + 1);
    if (port < 1 || port > 65535) return false;
    out.emplace_back(win::Utf8ToWide(line.substr(0, colon)), port);
  }
  return true;
}

void Pause(int seconds, const char* what) {
  if (seconds <= 0) return;
  std::fprintf(stderr, "refresh_pass: pid %d, %s in %d s\n", static_cast<int>(getpid()), what, seconds);
  sleep(static_cast<unsigned>(seconds));
}

// Every server's query holds a socket at the same time.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Each figure's median over the passes; the fewest finished and answered.
RefreshResult MedianPass(const std::vector<RefreshResult>& runs) {
  auto median = [&](double RefreshResult::*field) {
    std::vector<double> values;
    for (const RefreshResult& r : runs) values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  RefreshResult m = runs.front();
  for (const RefreshResult& r : runs) {
    m.finished = std::min(m.finished, r.finished);
    m.answered = std::min(m.answered, r.answered);
  }
  m.wallSeconds = median(&RefreshResult::wallSeconds);
  m.cpuSeconds = median(&RefreshResult::cpuSeconds);
  m.mainCpuSeconds = median(&RefreshResult::mainCpuSeconds);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, serversFile, host = "127.0.0.1";
  std::string pluginFolder = win::WideToUtf8(win::GetProgramFolder()) + "/../bin/plugins";
  int count = 0, basePort = 0, timeout = 5, limit = 300, pause = 0;
  double idleSeconds = 5;
  int passes = 5;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    std::string value = argv[++i];
    if (arg == "--plugin") plugin = value;
    else if (arg == "--servers") serversFile = value;
    else if (arg == "--count") count = std::atoi(value.c_str());
    else if (arg == "--base-port") basePort = std::atoi(value.c_str());
    else if (arg == "--host") host = value;
    else if (arg == "--timeout") timeout = std::atoi(value.c_str());
    else if (arg == "--plugins") pluginFolder = value;
    else if (arg == "--limit") limit = std::atoi(value.c_str());
    else if (arg == "--pause") pause = std::atoi(value.c_str());
    else if (arg == "--idle") idleSeconds = std::atof(value.c_str());
    else if (arg == "--passes") passes = std::atoi(value.c_str());
    else return Usage(("unknown option " + arg).c_str());
  }
  if (plugin.empty()) return Usage("--plugin is needed");
  if (passes < 1) return Usage("--passes must be at least 1");
  std::vector<std::pair<std::wstring, int>> servers;
  if (!serversFile.empty()) {
    if (!ReadServers(serversFile, servers)) return Usage(("cannot read HOST:PORT lines from " + serversFile).c_str());
  } else {
    if (count < 1 || basePort < 1 || basePort + count - 1 > 65535) return Usage("--count and --base-port are needed");
    for (int i = 0; i < count; ++i) servers.emplace_back(win::Utf8ToWide(host), basePort + i);
  }

  RaiseDescriptorLimit();
  // As the program does once it handles the termination signals: every call
  // into the plug-in is then followed by the check that sets them back.
  win::KeepSignalHandling();
  win::WSADATA wsa{};
  win::WSAStartup(0x0202, &wsa);
  int rc = 0;
  {
    RefreshPass pass;
    std::string error;
    if (!pass.LoadPlugin(win::Utf8ToWide(pluginFolder), win::Utf8ToWide(plugin), error)) {
      std::cerr << "refresh_pass: " << error << "\n";
      rc = 1;
    } else {
      pass.AddServers(servers, timeout);
      Pause(pause, "the pass starts");
      RefreshResult r = pass.Run(limit);
      Pause(pause, "the pass is over");
      // The monitored servers sit idle (nothing is due before their
      // refresh interval), then every server is refreshed once more.
      const double idle = pass.IdleCpuPercent(idleSeconds);
      Pause(pause, "the later passes start");
      std::vector<RefreshResult> runs;
      for (int i = 0; i < passes; ++i) runs.push_back(pass.RunAgain(limit));
      Pause(pause, "the later passes are over");
      const RefreshResult later = MedianPass(runs);
      std::printf(
          "plugin %s servers %d monitored %d finished %d answered %d wall_s %.3f cpu_s %.3f "
          "cpu_ms_per_server %.3f peak_rss_mb %.1f setup_s %.3f setup_cpu_s %.3f idle_cpu_pct %.3f "
          "later_finished %d later_answered %d later_wall_s %.4f later_cpu_s %.4f later_main_cpu_s %.5f "
          "passes %d\n",
          plugin.c_str(), r.servers, r.monitored, r.finished, r.answered, r.wallSeconds, r.cpuSeconds,
          r.servers ? 1000.0 * r.cpuSeconds / r.servers : 0.0, r.peakKilobytes / 1024.0, r.setupSeconds,
          r.setupCpuSeconds, idle,
          later.finished, later.answered, later.wallSeconds, later.cpuSeconds, later.mainCpuSeconds, passes);
      std::fflush(stdout);
      if (r.finished < r.servers || later.finished < later.servers) rc = 3;
    }
  }
  win::WSACleanup();
  return rc;
}
