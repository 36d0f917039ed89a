// The plug-in files' trial helper as a library: rvplugcheck is only this,
// and the program serves as its own helper where rvplugcheck cannot run
// (started as `ravensight --rv-plugin-trial PARENT-PID FILE...`). Asked and
// Main come first in main, before anything else runs (no Qt, no instance
// lock): the helper must be what rvplugcheck is.
#pragma once

namespace PluginTrial {

// The hidden first argument that makes the program its own trial helper.
inline constexpr char kArgument[] = "--rv-plugin-trial";

// Whether the program was started as the helper (argv[1] is kArgument).
bool Asked(int argc, char** argv);
// The helper itself, for `argv[0] PARENT-PID FILE...`: its exit code.
int Main(int argc, char** argv);

}  // namespace PluginTrial
