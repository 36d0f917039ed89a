// A program folder of a test's own, as the build installs the program's:
// its icons/ holds the built Default.rvi. With FolderState a test sees that
// the program only read it.
#pragma once

#include "support/RunProgram.h"

#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <utility>

// Copies the build's icons/ into programFolder/icons; false when it cannot.
inline bool InstallIcons(const std::filesystem::path& programFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(programFolder / "icons", ec);
  fs::copy(fs::path(BinDir()) / "icons", programFolder / "icons",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec && fs::is_regular_file(programFolder / "icons" / "Default.rvi");
}

// Every entry below the folder with its size and modification time.
inline std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> FolderState(
    const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> state;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry;
    const std::uintmax_t size = it->is_regular_file(entry) ? it->file_size(entry) : 0;
    state[it->path().string()] = {size, it->last_write_time(entry)};
  }
  state[folder.string()] = {0, fs::last_write_time(folder, ec)};
  return state;
}

// Takes the write permission from the folder and everything in it (root
// keeps it regardless: FolderState is what tells); gives it back on leave.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : m_folder(std::move(folder)) { Set(false); }
  ~ReadOnlyFolder() { Set(true); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  void Set(bool writable) {
    namespace fs = std::filesystem;
    const auto options = writable ? fs::perm_options::add : fs::perm_options::remove;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      options, ec);
    fs::permissions(m_folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, options,
                    ec);
  }
  std::filesystem::path m_folder;
};
