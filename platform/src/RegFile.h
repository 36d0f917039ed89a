// Where the registry file lives, and making it with the right permissions.
//
// - A log or journal without its file. Before a new store file is made
//   (PrepareStoreFile, under the turn of the openers), a non-empty -wal or
//   -journal found where the file is missing or empty (the file moved aside
//   without it; SQLite drops what is beside an empty file too) is moved to
//   <file>.orphaned-<YYYYMMDD-HHMMSS>-wal (or -journal; -2, -3 ... after the
//   time where a name is taken; never replacing anything): it holds that file's
//   last changes, which SQLite would delete as the new file is made, and it
//   pairs with no file by its name. It is never deleted; where it cannot be
//   moved, no file is made. The check's result names each one
//   (StoreCheck::keptAside) and the start-up tells the user where it is. A -shm
//   holds nothing and is left to SQLite.
// - A side file that is not a file. Anything but a regular file as the store's
//   -journal, -wal or -shm (a folder, a device, a named pipe, a socket, a
//   link): SQLite would wait for ever opening a pipe as the journal (the check,
//   the start and the quit with it), write the log into a device, and fail on a
//   folder with words that name none of it ("disk I/O error", "unable to open
//   database file"). The store is not opened (SideNotAFile, asked by
//   PrepareStoreFile and first by the check, whose SideNotAFile names the side
//   file and what it is, and for a link to a file that file, which may hold
//   what SQLite wrote through it); nothing is moved or written.
// - A link in the store's place. SQLite follows a symbolic link in the store's
//   place (its file layer resolves every link of the name) and keeps the log
//   and journal beside the file it leads to. PlaceOf asks SQLite's file layer
//   for that name: every look of the program's own at side files (orphans kept
//   aside, hot journals and their cap, side files that are no file, a log that
//   cannot be read) and the check's every step and guard use it, and
//   StoreCheck::linkedTo names it. The folder and its opening lock,
//   plugin-checks and plugin-loads stay beside the link's own name, which
//   RegStoreFile() gives. A link to anything but a file (a folder, a device, a
//   pipe, nothing) is NotAFile, with what it leads to; nothing is made where it
//   leads.
// - A store that can be read but not written (a read-only disk, another user's
//   file, a file or folder without write permission, a file the check found
//   damaged where the writes go) is opened for reading: everything in it reads
//   as usual and every write fails. Where the folder takes no shared-memory
//   file either, the file is read as it is (SQLite's immutable). Such a store
//   must have the current schema, since it cannot be brought up to date.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace win::detail {

// RAVENSIGHT_REGISTRY when set, else $XDG_CONFIG_HOME/ravensight/registry.db
// (~/.config when XDG_CONFIG_HOME is unset or not absolute).
std::wstring ResolveStoreFile();
// Creates the folder (0700, only ours: "ravensight" under the configuration
// folder) and the file (0600) when missing, tightens them when they are
// wider, and gives the path for SQLite. False when that is not possible.
// An existing file is tightened only when isStore(path) says it is a store:
// anything else is left as it is. `writable` is false for an existing store
// that could not be tightened (not ours, or on a read-only disk): it is then
// only to be read. Before a file is made (or an empty one used), a log or
// journal found without it is moved aside (never deleted; false when that
// cannot be done).
bool PrepareStoreFile(const std::wstring& file, std::string& path, bool& writable,
                      const std::function<bool(const std::string&)>& isStore);

// The logs and journals moved aside since the last call, by their new names;
// `besideEmptyFile` tells whether they were found beside an empty file.
std::vector<std::wstring> TakeKeptAside(bool& besideEmptyFile);

// What is in the store's place. SQLite follows a symbolic link there and
// keeps the log and journal beside the file it leads to: `path` is SQLite's
// own name for the store (the link resolved), where every side file is
// looked for. `linkedTo` is that file when a link is in the store's place.
// `notAFile` says why what is there cannot be the store ("" when it is a
// file, or nothing, where a new one is made): a folder, a device, a link to
// anything but a file, a link that leads nowhere.
struct StorePlace {
  std::string path;
  std::string linkedTo;
  std::string notAFile;
};
StorePlace PlaceOf(const std::wstring& file);

// A log, journal or shared-memory file beside path that is not a regular
// file: a folder, a device, a named pipe, a socket or a link (SQLite waits
// for ever opening a pipe as its journal, writes the log into a device and
// fails on a folder with words that name none of it). `sentence` says what
// it is; `leadsTo` is the file a link there leads to (it may hold what
// SQLite wrote there). Empty `side` when there is none. PrepareStoreFile
// refuses then.
struct SideFile {
  std::string side;
  std::string sentence;
  std::string leadsTo;
};
SideFile SideNotAFile(const std::string& path);

// Held while a connection sets the store up: an exclusive lock on the store's
// folder, which threads and programs opening the store take in turn. Waits at
// most a minute; Held() is false when it could not be had. The store's
// check (stopAtQuit) gives up at the process's quit request too.
class StoreOpenLock {
 public:
  explicit StoreOpenLock(const std::wstring& file, bool stopAtQuit = false);
  ~StoreOpenLock();
  StoreOpenLock(const StoreOpenLock&) = delete;
  StoreOpenLock& operator=(const StoreOpenLock&) = delete;
  bool Held() const { return m_fd >= 0; }
  // Not held because another held it for the whole minute (else the folder
  // could not be made or opened).
  bool TimedOut() const { return m_timedOut; }

 private:
  int m_fd = -1;
  bool m_timedOut = false;
};

}  // namespace win::detail
