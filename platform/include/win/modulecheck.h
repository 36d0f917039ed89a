// Trial loads of libraries in short-lived helper processes, and what such a
// helper needs. A header check cannot see code bytes or what a dependency
// does: a library whose init faults, whose indirect function deadlocks, or
// that pulls in a FIFO or a damaged library takes down or holds whatever
// loads it. A helper process loads it first; one that dies or does not end
// within the time limit condemns the file, not the caller.
//
// Verdicts are remembered in a cache file, keyed by each file's identity
// (device, inode, size, modification and change times) and, for a file that
// loaded, by the identities of every library the helper had loaded with it:
// an unchanged file is not tried again, a changed one (or one whose
// dependency changed) is.
#pragma once

#include <string>
#include <vector>

namespace win {

struct ModuleCheckVerdict {
  enum Kind {
    kLoad,        // the helper loaded it (or could not run, or the file is no regular file: the load says why)
    kRefused,     // the helper died or did not end in time; `why` says which
    kNotChecked,  // the process began to shut down first
  };
  Kind kind = kLoad;
  std::wstring why;
  bool fromCache = false;
};

struct ModuleCheckOptions {
  std::wstring helper;     // run as `helper <file>`; it exits 0 once it has loaded and unloaded the file
  std::wstring cacheFile;  // empty: nothing remembered
  int timeLimitMs = 5000;  // per helper, from its start, plus its waits for a processor (up to 4 times in all)
  int parallel = 0;        // helpers at once; 0: one per processor, at most 8
};

// One verdict per file (full paths, in order). Blocks until every helper
// has ended or been ended; once the process begins to shut down the helpers
// still running are killed and the files left give kNotChecked. A helper
// that cannot be started gives kLoad with `why` telling so (the caller
// reports it once). Each helper gets a settings store of its own in a
// temporary folder (RAVENSIGHT_REGISTRY), removed afterwards.
std::vector<ModuleCheckVerdict> CheckModules(const std::vector<std::wstring>& files,
                                             const ModuleCheckOptions& options);

// For a helper: the process ends when the process that started it ends (a
// helper held in a library's code must not outlive the check).
void EndWithParent();
// For a helper: the files of the libraries now loaded in the process, one a
// line, in the cache's escaping; printed on standard output for the caller.
std::string LoadedLibraryReport();

}  // namespace win
