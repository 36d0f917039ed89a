// Icon plug-in files once read: starting to monitor many servers with the
// same file reads and parses it once. An entry is used while the file keeps
// its size and modification time, so an edited file is read again.
#pragma once

#include "icons/IconPictureSet.h"

#include <cstdint>
#include <filesystem>
#include <map>

class IconFileCache {
 public:
  // False when path is no regular file that can be opened (pictures
  // untouched). Otherwise true, with the file's pictures and *accepted
  // telling whether the reader took the file.
  bool Read(const std::filesystem::path& path, IconPictureSet& pictures, bool* accepted);

 private:
  struct Entry {
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    bool accepted = false;
    IconPictureSet pictures;
  };
  std::map<std::filesystem::path, Entry> m_entries;
};
