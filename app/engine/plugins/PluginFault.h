// The program's handler of fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT): a fault on a thread marked with a plug-in file (PluginCode: in
// a call into its code, or in a thread it started, wherever the faulting
// instruction is), or at an address in a file's code on a thread without a
// mark, is written to the marks (PluginLoadMark: "it crashed in its ping
// (SIGSEGV)") and said in one line on standard error; the next start
// refuses the file. SIGABRT counts only with the thread's mark. A signal
// sent from outside, or a fault the program cannot place, blames no file.
// The handler does only async-signal-safe work with what was made ready
// beforehand, then hands the signal to the handling it replaced (the
// sanitizers' own, or the default's), so the process ends as it would have:
// core dumps and exit statuses stay as they are. Threads that fault at once
// leave one record and one line: each waits until the first has written
// them before it hands its signal on.
//
// It is installed by main alone, on an alternate stack on the main thread, the
// ping workers and the files' own threads. The file's line, made ready at its
// load, is written with pwrite; the line on standard error reads "the plugin
// ... crashed in its ping (SIGSEGV); the next start refuses it.". The places a
// crash is named by: "while loading", "in its ping", "in AddServer", "at a
// server's release", "in its teardown", "while unloading", "in its call for a server no longer
// monitored", "in a call from Ravensight", "in a thread of its own".
#pragma once

namespace PluginFault {

// Once, by the program only, after PluginLoadMark::Enable.
void Install();
// An alternate stack for the calling thread's handler (a stack overflow
// still gets it), while the object lives; none made where the thread has one.
class ThreadStack {
 public:
  ThreadStack();
  ~ThreadStack();
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;

 private:
  void* m_stack = nullptr;
};
// The same for the calling thread until it ends, however it ends.
void StackUntilThreadEnds();

}  // namespace PluginFault
