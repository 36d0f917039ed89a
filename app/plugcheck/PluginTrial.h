// The plug-in files' trial helper as a library: rvplugcheck is only this,
// and the program serves as its own helper where rvplugcheck cannot run
// (started as `ravensight --rv-plugin-trial PARENT-PID FILE...`). Asked and
// Main come first in main, before anything else runs (no Qt, no instance
// lock): the helper must be what rvplugcheck is.
//
// A helper makes every call the program makes, in the program's order: it loads
// a file as the host does at start (load, init, set-up, capabilities, unload),
// loads it again as the first server does, adds a monitored server on a local
// port that answers nothing, pings it, begins the program's quit once the
// worker has taken the ping, waits for the ping's return, stops monitoring the
// server (the plug-in's unmonitored export runs on the worker), removes it (the
// plug-in releases it) and unloads the file, then looks at what the file left
// behind (ExerciseAllocator) and says it finished. A file that changes in any
// call what the program keeps of its signal handling (win/signalstate.h, the
// rule the program sets back by) fails its trial. rvplugcheck is linked with
// immediate binding, so that a library of its own that does not match fails it
// before it begins (the helper's failure, not the file's). The trials'
// mechanism (helpers at once, 5 s a file, suspects tried alone) is
// win/modulecheck.h's.
#pragma once

namespace PluginTrial {

// The hidden first argument that makes the program its own trial helper.
inline constexpr char kArgument[] = "--rv-plugin-trial";

// Whether the program was started as the helper (argv[1] is kArgument).
bool Asked(int argc, char** argv);
// The helper itself, for `argv[0] PARENT-PID FILE...`: its exit code.
int Main(int argc, char** argv);

}  // namespace PluginTrial
