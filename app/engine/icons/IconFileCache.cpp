#include "icons/IconFileCache.h"

#include "icons/IconPluginReader.h"

#include <fstream>

bool IconFileCache::Read(const std::filesystem::path& path, IconPictureSet& pictures, bool* accepted) {
  // Folders open as empty files here; they cannot be opened as icon plug-ins.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // Size and time are taken before reading: a change made during the read
  // gives a newer time next time, which reads the file again.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const bool stamped = !ec;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, ec);
  const bool cacheable = stamped && !ec;
  if (cacheable) {
    auto found = m_entries.find(path);
    if (found != m_entries.end() && found->second.size == size && found->second.time == time) {
      pictures = found->second.pictures;
      *accepted = found->second.accepted;
      return true;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  pictures.Clear();
  *accepted = IconPluginReader::Read(in, pictures);
  if (cacheable) m_entries[path] = Entry{time, size, *accepted, pictures};
  return true;
}
