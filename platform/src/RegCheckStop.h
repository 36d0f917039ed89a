// The store's check stopped by the process's quit request (BeginShutdown):
// the check's connections are interrupted while a quit is asked, since
// SQLite's integrity check heeds an interrupt and nothing else.
#pragma once

#include <sqlite3.h>

#include <thread>

namespace win::detail {

// Watches for the quit for as long as it lives (the check's length), on a
// thread of its own, and interrupts every connection in a StopAtQuit scope
// from then on, again every few milliseconds (an interrupt that comes
// between two statements is forgotten by the next one).
class QuitWatch {
 public:
  QuitWatch();
  ~QuitWatch();
  QuitWatch(const QuitWatch&) = delete;
  QuitWatch& operator=(const QuitWatch&) = delete;

 private:
  int m_done = -1;  // an eventfd: the check is over
  std::thread m_thread;
};

// Registers db with the watch while in scope, and makes it wait for a
// writer elsewhere only until a quit: made after the connection is opened,
// ended before it is closed (it keeps that wait, for a connection of the
// check alone).
class StopAtQuit {
 public:
  explicit StopAtQuit(sqlite3* db);
  ~StopAtQuit();
  StopAtQuit(const StopAtQuit&) = delete;
  StopAtQuit& operator=(const StopAtQuit&) = delete;

 private:
  sqlite3* m_db;
};

}  // namespace win::detail
