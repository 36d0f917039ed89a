// Whose code a thread runs: the number of a plug-in file and where in it,
// set by the program around every call into a plug-in (its PluginCode gives
// the numbers their meaning) and read by its fault handler to name the file.
// No file (-1) is the program's own code.
//
// The layer keeps the mark with the thread, so that what runs on the thread
// for others carries theirs: a window's procedure runs under the mark of the
// code that made the window (ProcedureMark), and the program's own threads
// start under none (ProgramCode around their making), whatever plug-in code
// called the program.
#pragma once

namespace win {

struct CodeMark {
  int file = -1;
  unsigned char place = 0;
};

// The calling thread's mark. Async-signal-safe: no allocation, no lock.
CodeMark GetCodeMark() noexcept;
void SetCodeMark(CodeMark mark) noexcept;

// The place of a plug-in's window procedure run for the program or another
// file (the engine's "a call from Ravensight").
inline constexpr unsigned char kWindowProcedurePlace = 7;

// The program's own code for a scope: no file's mark meanwhile, so that a
// thread the program makes starts unmarked.
class ProgramCode {
 public:
  ProgramCode() noexcept : m_outer(GetCodeMark()) { SetCodeMark({}); }
  ~ProgramCode() { SetCodeMark(m_outer); }
  ProgramCode(const ProgramCode&) = delete;
  ProgramCode& operator=(const ProgramCode&) = delete;

 private:
  CodeMark m_outer;
};

}  // namespace win
