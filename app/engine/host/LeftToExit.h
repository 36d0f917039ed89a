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
