// A thread started while a plug-in file's code runs carries that file's mark
// for its whole life ("in a thread of its own", PluginCode), whatever it
// calls and however it was started (pthread_create, std::thread, any other
// library), and gets an alternate signal stack until it ends, so that its
// abort(), an exception that escapes it, a fault in the C library or a
// stack overflow is blamed on the file (PluginFault). The program's own
// threads start unmarked (win::ProgramCode around their making), and so do
// those Qt makes for itself, whoever first needs them (its thread pools,
// host lookups, D-Bus, network access): the code that asked for the thread,
// past the C and C++ libraries and QThread::start, is Qt's. A file's task
// run there is blamed by the address of its fault.
//
// The program's pthread_create does it (PluginThreadStart.cpp): linked into
// the executable alone and exported from it, so that plug-ins, libstdc++ and
// every other library reach it first; it hands the start to the next one
// (the C library's, or the sanitizers' interceptor before it).
#pragma once

namespace PluginThreadStart {

// The threads the calling thread has started so far, and how many of them
// with a mark (for tests).
struct Counts {
  unsigned long started = 0;
  unsigned long marked = 0;
};
Counts Started() noexcept;

}  // namespace PluginThreadStart
