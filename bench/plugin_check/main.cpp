// plugin_check [RUNS]: what the trial load of the plug-in files costs a
// start. For each run, a fresh verdict file: the first check tries every
// plug-in file of ../bin/plugins in helper processes (a first start, or one
// after an update), the second finds every verdict kept (a later start).
// Prints the wall time of each and what they found.
//
// plugin_check --trials N FILE...: N checks of the files with nothing
// remembered, and how often each file was refused (and the first reason).
//
// plugin_check --first N: N first checks of ../bin/plugins, each with a
// fresh verdict file, and how many of them told the user of a failure or
// refused a file (every plug-in is sound: each such check is a false
// report); the first such report, and the median and longest check.
#include "plugins/PluginFileCheck.h"
#include "RVServices/RVError.h"
#include "win/module.h"
#include "win/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

double Seconds(const std::vector<std::wstring>& files, const PluginFileCheck::Options& options, int* refused,
               int* cached) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<PluginFileCheck::Verdict> verdicts = PluginFileCheck::Check(files, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *refused = *cached = 0;
  for (const PluginFileCheck::Verdict& v : verdicts) {
    *refused += v.kind != PluginFileCheck::Verdict::kLoad ? 1 : 0;
    *cached += v.fromCache ? 1 : 0;
  }
  return seconds;
}

int Trials(int runs, const std::vector<std::wstring>& files, const PluginFileCheck::Options& options) {
  std::vector<int> refused(files.size());
  std::vector<std::wstring> why(files.size());
  for (int run = 1; run <= runs; ++run) {
    const std::vector<PluginFileCheck::Verdict> verdicts = PluginFileCheck::Check(files, options);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (verdicts[i].kind != PluginFileCheck::Verdict::kRefused) continue;
      ++refused[i];
      if (why[i].empty()) why[i] = verdicts[i].why;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    std::printf("%s: refused in %d of %d trials%s%s\n", win::WideToUtf8(files[i]).c_str(), refused[i], runs,
                why[i].empty() ? "" : ": ", win::WideToUtf8(why[i]).c_str());
  return 0;
}

int FirstChecks(int runs, const std::vector<std::wstring>& files, PluginFileCheck::Options options,
                const std::filesystem::path& cache) {
  options.cacheFile = win::Utf8ToWide(cache.string());
  int told = 0, refusing = 0;
  std::wstring first;
  std::vector<double> seconds;
  for (int run = 1; run <= runs; ++run) {
    std::filesystem::remove(cache);
    int refused = 0, cached = 0;
    seconds.push_back(Seconds(files, options, &refused, &cached));
    const std::wstring log = RVError::GetInstance()->GetLog();
    RVError::Shutdown();
    told += log.empty() ? 0 : 1;
    refusing += refused > 0 ? 1 : 0;
    if (first.empty() && !log.empty()) first = log;
  }
  std::filesystem::remove(cache);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%d first checks of %zu files: %d told of a failure, %d refused a file; median %.3f s, longest %.3f s\n",
              runs, files.size(), told, refusing, seconds[seconds.size() / 2], seconds.back());
  if (!first.empty()) std::printf("the first told: %s\n", win::WideToUtf8(first).c_str());
  return told == 0 && refusing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path bin = std::filesystem::path(win::WideToUtf8(win::GetProgramFolder())) / ".." / "bin";
  if (argc > 3 && std::string(argv[1]) == "--trials") {
    PluginFileCheck::Options options;
    options.helper = win::Utf8ToWide((bin / "rvplugcheck").string());
    options.cacheFile = L"-";
    std::vector<std::wstring> files;
    for (int i = 3; i < argc; ++i) files.push_back(win::Utf8ToWide(std::filesystem::absolute(argv[i]).string()));
    return Trials(std::atoi(argv[2]), files, options);
  }
  std::vector<std::wstring> files;
  for (const auto& entry : std::filesystem::directory_iterator(bin / "plugins"))
    if (entry.path().extension() == ".rvplugin") files.push_back(win::Utf8ToWide(entry.path().string()));
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("plugin_check_bench." + std::to_string(getpid()));
  PluginFileCheck::Options options;
  options.helper = win::Utf8ToWide((bin / "rvplugcheck").string());
  options.cacheFile = win::Utf8ToWide(cache.string());
  if (argc > 2 && std::string(argv[1]) == "--first")
    return FirstChecks(std::max(1, std::atoi(argv[2])), files, options, cache);
  std::printf("%zu plug-in files\n", files.size());
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  for (int run = 1; run <= runs; ++run) {
    std::filesystem::remove(cache);
    int refused = 0, cached = 0;
    const double first = Seconds(files, options, &refused, &cached);
    std::printf("run %d: first %.3f s (%d refused, %d kept)", run, first, refused, cached);
    const double later = Seconds(files, options, &refused, &cached);
    std::printf(", later %.4f s (%d refused, %d kept)\n", later, refused, cached);
  }
  std::filesystem::remove(cache);
  return 0;
}
