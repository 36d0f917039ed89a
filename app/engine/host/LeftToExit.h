// What the program's quit leaves to the end of the process instead of
// freeing it block by block. Once everything is saved, freeing each of
// 100,000 servers' settings, tables, plug-in records and tree nodes took
// most of a quit's seconds; the end of the process gives that memory back
// at once. Only the program turns it on (its quit always ends the process);
// tests and tools free everything, so that one run leaves nothing behind
// for the next.
//
// What is left is memory alone: its owner first stops every thread, timer
// and window it has. It stays reachable from here, so a leak checker counts
// it as held, not lost. GUI thread only.
//
// At the program's quit the server manager stops every server's timer, removes
// every server from its plug-in, saves the column widths and keeps its entries;
// the tree is taken out of the window whole, its nodes unfreed. The removal is
// as at any time (RVPM_REMOVESERVER to the plug-in, then to each extender
// attached to it in the list's order, each plug-in's servers in one run; a
// server whose worker was given up on is removed from neither, which keep it to
// their teardown), so each plug-in releases its servers' sessions (their
// windows and sockets) there, before its teardown. But the server's settings
// and live data are not pointed at the plug-in during the message (the windows
// are gone, so no pane can be attached), and what a run of removals changes of
// the signal handling is looked at once, after it (SignalHandlingCheck::Batch;
// SignalHandlingCheck::Looks counts a thread's looks for tests): with 100,000
// servers the removals then cost about what the teardowns' release of the same
// sessions did.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

class LeftToExit {
 public:
  static void SetEnabled(bool enabled);
  static bool Enabled();

  // Takes `value` (a container of the objects it owns) for good.
  template <class T>
  static void Keep(T&& value) {
    Hold(new std::decay_t<T>(std::forward<T>(value)));
  }
  // How many values were kept (tests).
  static std::size_t KeptCount();

 private:
  static void Hold(const void* block);
};
