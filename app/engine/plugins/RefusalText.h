// The words a refused plug-in file is told in (under "Plugin Error"), once
// per file: where it is (the full path), what happened in plain words, what
// that means for its servers, and what the user can do. A file the system's
// loader cannot load at all keeps the plain load failure's words
// (ServerPluginBase::RefusedText).
#pragma once

#include <string>

namespace RefusalText {

enum class Ground {
  kEarlierStart,  // the program's own evidence, kept: a crash, hang or throw of its code
  kRestart,       // a hang or throw of this launch, which started again without it (kept)
  kThisStart,     // it threw as this start loaded it (kept for the next)
  kTrial,         // it failed its trial (kept)
  kTrialNow,      // its trial did not end in time: this start only
  kHelper,        // the trial could not be made: this start only
};

// A trial's reason (win::ModuleTrial::why) in plain words, to follow "and
// there ": "a trial load ended with SIGSEGV (...)" is "it crashed with
// SIGSEGV (...)".
std::wstring TrialWords(const std::wstring& why);

// The whole report. `why` reads after "At an earlier start, " (the kept
// evidence), after "At this start, " (also before ", and Ravensight started
// again without it"), or is a trial's reason. Without
// `advice`, the first sentence alone (a tool that tries one file).
std::wstring Text(const std::wstring& path, Ground ground, const std::wstring& why, bool advice = true);

// Whether a refusal on this ground is kept until the file changes or the
// user asks for it to be tried again.
bool Kept(Ground ground);

// The window menu's command that has refused files tried again.
inline constexpr wchar_t kRetryCommand[] = L"Retry Refused Plugins";

}  // namespace RefusalText
