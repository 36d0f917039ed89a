// The program's own loads of plug-in files, marked in "plugin-loads" beside
// the trials' verdicts (PluginFileCheck): a file passed its trial and may
// still crash, hang or throw when the program loads it (another command
// line, another environment). Each load writes the file's identity there
// before it begins and takes it out when it returns; a start that finds one
// left refuses that file, and the refusal is kept with the verdicts until
// the file changes ("Ravensight ended while loading it"). So a load that
// ends the process, or one a quit's deadline cuts short, costs one start.
//
// The mark is a plain write: the fault is the process's, not the machine's,
// and the kernel keeps what was written when the process dies.
//
// A load that throws out of the system's loader leaves its lock held by the
// loading thread for the rest of the process (see win/module.h): every
// other thread that needs the loader would wait for ever. The refusal is
// kept in the marks with its reason, and the program starts itself again
// (the same program and arguments), once for each such file; the new start
// refuses it and says why.
//
// Only the program turns the marks on (Enable); trial helpers and tests load
// without them.
#pragma once

#include <string>
#include <vector>

namespace PluginLoadMark {

struct Left {
  std::string path;
  std::string identity;
  std::string why;
};

// From now on loads are marked in `file` ("" turns it off). What earlier
// processes left there is read first (see TakeLeft).
void Enable(const std::string& file);
bool Enabled();
// The marks file beside the settings store.
std::string DefaultFile();

// The marks the earlier processes left, once (later calls give none): each
// file still as it was then, with why it is refused.
std::vector<Left> TakeLeft();

// Around one load of `path` (full path): Begin before, End when it returns.
void Begin(const std::string& path);
void End(const std::string& path);
// The load threw: the refusal is kept at once. When the throw left the
// system's loader locked, the program starts itself again (no return),
// unless it already did for this file or a quit is under way.
void Threw(const std::string& path, const std::string& why, bool loaderLocked);

// The environment variable that carries the files a start was repeated for.
inline constexpr char kRestartedFor[] = "RAVENSIGHT_RESTARTED_FOR";

// The words a refusal of a mark left by an ended process gives.
inline constexpr char kEndedWhileLoading[] = "Ravensight ended while loading it";

}  // namespace PluginLoadMark
