// One instance per user, in place of a named mutex and a broadcast message:
// a flock'ed lock file and a user-only Unix socket in the user's runtime
// folder ($XDG_RUNTIME_DIR/ravensight, else /tmp/ravensight-<uid>, 0700).
// The first instance holds the lock and listens; a later one finds the lock
// taken, connects and so tells the first, which posts a message to its window
// and answers (one byte) once its GUI thread has handled it: a first
// instance whose GUI thread is held (by a plug-in, say) is told from one
// that is there.
//
// win::SingleInstance (win/instance.h) stands in for the named mutex and the
// broadcast message. Files live in $XDG_RUNTIME_DIR/ravensight, else
// /tmp/ravensight-<uid>; the folder must be a real folder of the user with mode
// 0700, else the claim is Unavailable. The lock file (<name>.lock, flock,
// close-on-exec so started games never hold it) decides who is first; the lock
// dies with its process. The first instance binds <name>.sock under a temporary
// name and renames it into place, so the socket appears whole and replaces one
// left by a crash. A later instance connects and waits (SignalFirst, 10 s by
// default) for one byte of answer; the first accepts on a thread of its own,
// checks the peer's uid (SO_PEERCRED), posts its window message to the window
// it was given and then the connection to a window of its own on the listening
// (GUI) thread, which answers and closes it: so the answer comes once that
// thread has taken the message, and a later start tells a first instance whose
// GUI thread is held (a plug-in's code, say) from one that is there
// (SignalFirst false; FirstProcess names its pid from SO_PEERCRED). A
// connection left unanswered stays open until the first instance ends; the
// later start keeps its end (PendingAnswer, LateAnswer), so that a first
// instance that was only busy still answers. The connect never waits: a first
// instance held before it accepts anything (early in its start) has its queue
// full after a few later starts, and the next one is told at once (SignalFirst
// false, no pid) instead of waiting in connect for ever. KeepAcrossExec hands
// the claimed instance's lock and listening socket to a new start of the same
// program that the process replaces itself with (execve): their descriptors
// stay open across the exec and are named in the environment, and the new
// start's Claim takes them (checked to be the lock file and the socket) instead
// of claiming anew. No later start can claim the instance in between, and one
// that connected meanwhile is answered by the new start. SetStatus leaves a
// note beside the socket (.status: the pid, then the text) saying what the
// instance is doing while it cannot answer; a later start that got no answer
// shows the note of that pid only (FirstStatus).
#pragma once

#include "win/types.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace win {

enum class InstanceClaim {
  First,        // this process holds the lock
  Running,      // another process of this user holds it
  Unavailable,  // no usable runtime folder or lock file
};

class SingleInstance {
 public:
  // name: the mutex name; the files are named after it.
  explicit SingleInstance(const std::wstring& name);
  ~SingleInstance();  // Release
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceClaim Claim();
  // After Running: connects to the first instance. True when it was told
  // and answered within `answerBound`; FirstProcess then or after a
  // connection that got no answer names it. A socket not there yet is
  // tried again within the same bound (0: tried once, nothing awaited).
  bool SignalFirst(std::chrono::milliseconds answerBound);
  // The first instance's process id, 0 when it was never reached.
  long FirstProcess() const { return m_firstPid; }
  // After SignalFirst gave no answer in time: the connection, kept open,
  // on which a first instance that was only busy still answers (readable
  // then); -1 when none is kept. LateAnswer reads it: true for the answer;
  // false with the connection closed (PendingAnswer -1) when the first
  // instance ended it without one, kept when nothing came yet.
  int PendingAnswer() const { return m_pendingFd; }
  bool LateAnswer();
  // After First: every later instance posts message (wParam 0, lParam 0) to
  // target. The target may change while listening.
  bool Listen(HWND target, UINT message);
  void SetTarget(HWND target);
  // Stops listening, removes the socket and gives the lock up.
  void Release();
  // For a process about to replace itself (exec) with a new start of the
  // same program: the claimed instance's lock and listening socket are
  // handed to it, so that no later start can claim the instance in between
  // (one that connects meanwhile is answered by the new start). Gives the
  // environment entry to add to the exec's ("" when nothing is claimed).
  // No wait, no lock: the listener thread goes with the exec.
  static std::string KeepAcrossExec();
  // What the claimed instance is doing while it cannot answer (waiting for
  // a plug-in, starting again), for a later start to show; "" clears it.
  // Async-signal-safe it is not; any thread may call it.
  static void SetStatus(const std::string& text);
  // The note told while no other is set (the start under way): written now
  // unless a note is there (one a start before the exec left), and in
  // place of clearing one. "" ends it, the note written then cleared.
  static void SetIdleStatus(const std::string& text);
  // After Running and a SignalFirst without an answer: the first instance's
  // status, or "" when it set none (or it is another process's).
  std::string FirstStatus() const;

  // The folder the files live in, made (0700) when missing; empty when it
  // cannot be made or is not the user's own.
  static std::string RuntimeFolder();
  // Where that folder is looked for, usable or not (for the user's words).
  static std::string RuntimeFolderPath();

 private:
  void acceptLoop();

  bool adoptKept();

  std::string m_lockPath;
  std::string m_socketPath;
  std::string m_statusPath;
  int m_lockFd = -1;
  int m_listenFd = -1;
  int m_stopPipe[2] = {-1, -1};
  std::thread m_listener;
  std::atomic<HWND> m_target{nullptr};
  UINT m_message = 0;
  HWND m_answerWindow = nullptr;  // the GUI thread's: it answers the later starts
  long m_firstPid = 0;
  int m_pendingFd = -1;
};

}  // namespace win
