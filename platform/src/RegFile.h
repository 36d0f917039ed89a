// Where the registry file lives, and making it with the right permissions.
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

// The logs and journals moved aside since the last call, by their new names.
std::vector<std::wstring> TakeKeptAside();

// Why a journal or log beside path keeps the store from being opened: a
// named pipe, device or socket in its place, on which SQLite would wait for
// ever or write into nothing ("" when there is none). PrepareStoreFile
// refuses then.
std::string SpecialBeside(const std::string& path);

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
