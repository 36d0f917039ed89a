// The trial load of plug-in files before the host loads them: what is tried
// and what is remembered (the trials themselves are win/modulecheck.h's).
// The helper is rvplugcheck beside the program, which loads a file as the
// host does, adds a server and pings it; where it cannot run, the program
// that serves as its own helper (SetProgramHelper) is started so instead.
// Where no helper can run, the files not tried before are not loaded. Only a verdict about the file is
// remembered (PluginCheckCache), in "plugin-checks" beside the settings
// store: that it loaded, or that it crashed; and, from the marks the
// program's own loads and calls left (PluginLoadMark), that it threw,
// crashed or hung there, or was left loading at two starts in a row. A
// file a start was made again for is refused there whatever it became.
// A time-out or the helper's own
// failure is reported for this start and the file tried again at the next.
// Not in the store itself: the check runs while the store's own check may
// still hold its writes, a damaged or read-only store must not turn the
// guard off, and an export or a copy of the user's settings should not
// carry one machine's verdicts.
//
// A trial that dies (a fault, or an exit before the helper said it finished)
// refuses the file and is remembered; so is a file whose code throws as it
// loads (its static constructor, DllMain, init or set-up) or that changes the
// signal handling. A thread the file leaves running holds the trial until its
// limit. A trial that hangs, or a helper that fails on its own account (killed
// from outside, out of memory), refuses the file for this start only. Where no
// helper can run at all (rvplugcheck and then the program each missing, exit
// 127, or no word that it began within the limit, while no helper of the check
// began), the files not tried before are not loaded at this start (loaded
// untried, one that throws as it loads would leave the loader locked), their
// saved servers kept as a refused file's are, reported once, nothing
// remembered.
//
// What a file left behind that fails a helper only in a later file or at its
// exit (exit-time code its unload could not drop, freed heap blocks it damaged)
// falls on no other file: it is a file's only once that file fails alone, and
// one that no file shows alone refuses nothing and is reported once. A quit
// during the trials ends the helpers at once: nothing tried is loaded,
// remembered or reported, and the next start tries those files again. An
// unchanged file (and unchanged libraries it loads) is not tried again, so a
// normal start costs a stat per file and library. rvprobe tries its file the
// same way.
#pragma once

#include "plugins/RefusalText.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace PluginFileCheck {

inline constexpr wchar_t kHelperName[] = L"rvplugcheck";

struct Verdict {
  enum Kind {
    kLoad,        // load it (tried and passed, or not a regular file)
    kRefused,     // `why` says why; `lasting` when remembered
    kNotChecked,  // the process began to shut down first
    kNotTried,    // no helper could try it: not loaded at this start (reported once, for every such file)
  };
  Kind kind = kLoad;
  std::wstring why;
  bool lasting = false;
  bool fromCache = false;
  RefusalText::Ground ground = RefusalText::Ground::kTrial;  // of a refusal
};

struct Options {
  std::wstring helper;     // empty: rvplugcheck beside the program
  // Where the helper cannot run: this one, started with these arguments
  // first. Empty: the program, where it serves as its own helper.
  std::vector<std::wstring> fallback;
  std::wstring cacheFile;  // empty: "plugin-checks" beside the store; "-": nothing remembered
  int timeLimitMs = 5000;
  int parallel = 0;  // helpers at once; 0: one per processor, at most 8
  // As files are tried (not those remembered): how many of how many.
  std::function<void(std::size_t tried, std::size_t total)> progress;
};

// One verdict per file (full paths), the remembered ones first looked up.
// Where no helper can run, that is reported once and the files not tried are
// not loaded; a failure that no file showed when tried alone is reported
// once and refuses nothing.
std::vector<Verdict> Check(const std::vector<std::wstring>& paths, const Options& options = {});
// A refused file's report (RefusalText): without `advice`, what happened
// alone.
std::wstring RefusalReport(const std::wstring& path, const Verdict& verdict, bool advice = true);

// The way back for a file refused as it is: the files the kept refusals
// name (the program's own and the trials' failed verdicts, in
// "plugin-checks" or `cacheFile`), that are still there.
std::vector<std::wstring> KeptRefusals(const std::wstring& cacheFile = {});
// Forgets them, so that those files are tried again at the next start; the
// trials' passes are kept. False, with the system's words in `why`, where
// the file could not be written.
bool ForgetRefusals(std::vector<std::wstring>& forgotten, std::wstring& why, const std::wstring& cacheFile = {});
// Where the verdicts are kept: "plugin-checks" beside the settings store.
std::wstring DefaultCacheFile();

// The program serves as its own helper when started with `argument` first:
// the checks of this process fall back to it where the helper cannot run.
void SetProgramHelper(const std::string& argument);

}  // namespace PluginFileCheck
