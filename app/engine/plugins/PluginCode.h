// Which plug-in file's code a thread runs, and where: a mark set around
// every call from the program into a plug-in (Call), so that a crash there
// can be blamed on that file (PluginFault). The mark is the thread's
// (win/codemark.h), no lock and no allocation, cheap enough for every ping;
// a window's procedure runs under the mark of the code that made the window,
// and a thread started under a mark carries it for its life ("in a thread
// of its own", PluginThreadStart), but for the program's own threads. Each
// file has a fixed place in a table that lives as long as the process, with
// what the fault handler needs made ready beforehand: the marks file's
// record for it and the addresses of its code, for a crash on a thread no
// mark explains.
#pragma once

#include "win/codemark.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PluginCode {

enum class Place : unsigned char {
  kNone,
  kLoad,         // its load, attach, init and set-up
  kAddServer,
  kPing,
  kUnmonitored,  // the call when a server is no longer monitored
  kRelease,      // a server's release and removal
  kTeardown,     // its teardown message
  kCall,         // any other call (panes, menus, joins)
  kOwnThread,    // a thread the file made itself
  kCapability,   // a question about what it can do
  kDetach,       // its detach and unload, as the library is freed
};

// The words after "it crashed " or "it hung ": "in its ping".
const char* Words(Place place);

// The file's number for the life of the process (the same path, the same
// number); -1 when the table is full: its calls are then not marked.
int Register(const std::string& path);
// Made ready as the file is loaded: its identity now, in the record a
// crash writes ("R\t<identity>\t<path>\t").
void Prepare(int file, const std::string& identity);
// The file's code in memory once loaded, none once unloaded.
void SetCode(int file, const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& ranges);

// Around one call into the file's code on this thread.
class Call {
 public:
  Call(int file, Place place) noexcept;
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  win::CodeMark m_outer;
};

// For the fault handler: async-signal-safe, no allocation.
struct Where {
  int file = -1;
  Place place = Place::kNone;
};
Where Current() noexcept;
// The file whose code holds the address, or -1.
int FileOfAddress(std::uintptr_t address) noexcept;
// The path (NUL-ended) and the record's start, or null.
const char* PathOf(int file) noexcept;
const char* RecordOf(int file) noexcept;

}  // namespace PluginCode
