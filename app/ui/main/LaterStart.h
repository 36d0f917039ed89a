// A start of the program while another process holds its instance. The first
// is told (it comes forward, or brings its splash forward while it starts)
// and this start ends. When the first has not answered within kAnswerWait,
// a box says what it does, from the note it keeps (win::SingleInstance::
// SetStatus: the plug-in file and the call it waits for, for how long, what
// comes next; or that it starts, or starts again), kept up to date until the
// first answers, which closes it. A first that starts itself again is
// followed to its new start. One that gave the instance up (it ended, or
// only shows why its restarts ended) leaves it to this start, which goes on
// as the only one. "End that process" is said only of a first that holds the
// instance without a note, or says nothing new for kStillBound.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace win {
class SingleInstance;
}

namespace LaterStart {

enum class Outcome {
  kAnswered,    // the first took the request: this start ends
  kClosed,      // the user closed the box, or a termination came: it ends
  kInItsPlace,  // this start claimed the instance the first gave up
};

inline constexpr std::chrono::milliseconds kAnswerWait{1000};
inline constexpr std::chrono::seconds kStillBound{30};

// After a claim that found the instance taken. `terminated` is asked as the
// box waits. With kInItsPlace, `told` has what the user is told of the
// first (also said on standard error).
Outcome Run(win::SingleInstance& instance, const std::function<bool()>& terminated, std::wstring* told);

// The note a first instance keeps while it starts (no other note set).
std::string StartingNote();

}  // namespace LaterStart
