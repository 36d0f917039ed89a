// The plug-in check's verdicts file and a helper's report (which a process
// running an untried plug-in writes), the input's parts before and after
// its first NUL byte. Whatever the bytes, the verdicts file is read and
// what it keeps writes back to a text that reads back to the same; a
// report gives only absolute library files, each once, none of them also
// one of the helper's own (seeds in corpus/plugin_checks/).
#include "FuzzSplit.h"

#include "plugins/PluginCheckCache.h"
#include "win/modulecheck.h"

#include <cstdio>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = SplitAtNul(data, size);
  std::string report;
  for (std::size_t i = 1; i < parts.size(); ++i) report += (i > 1 ? std::string(1, '\0') : "") + parts[i];

  PluginCheckCache first;
  first.Parse(parts[0]);
  const std::string written = first.Text();
  PluginCheckCache again;
  again.Parse(written);
  if (again.Text() != written) {
    std::fprintf(stderr, "the verdicts written read back differently\n");
    __builtin_trap();
  }

  const win::ModuleTrialReport read = win::ReadModuleTrialReport(report);
  const std::set<std::string> own(read.helperLibraries.begin(), read.helperLibraries.end());
  std::set<std::string> listed;
  if (own.size() != read.helperLibraries.size()) __builtin_trap();
  for (const std::string& library : read.libraries) {
    if (library.empty() || library.front() != '/' || own.count(library) || !listed.insert(library).second)
      __builtin_trap();
  }
  for (const std::string& library : read.helperLibraries)
    if (library.empty() || library.front() != '/') __builtin_trap();
  return 0;
}
