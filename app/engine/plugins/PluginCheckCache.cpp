#include "plugins/PluginCheckCache.h"

#include "win/modulecheck.h"
#include "win/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

namespace {

// A new header drops the verdicts of a format that kept the helper's own
// failures.
constexpr char kHeader[] = "rvplugincheck 2";
// Far above what a folder of plug-ins needs; a bigger file is not ours.
constexpr std::size_t kLimit = 4 << 20;

}  // namespace

std::string PluginCheckCache::Identity(const std::string& path, bool* regular) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "-";
  if (regular) *regular = S_ISREG(st.st_mode);
  std::ostringstream id;
  id << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
     << st.st_mtim.tv_nsec << ':' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
  return id.str();
}

void PluginCheckCache::Read(const std::string& cacheFile) {
  std::string data;
  win::RegularFile file(cacheFile);
  if (!file.Ok() || file.ReadAll(kLimit, data) != win::RegularFile::Problem::None) return;
  Parse(data);
  if (!HelperHolds()) {
    // The program's own refusals hold all the same.
    m_entries.clear();
    m_helper.clear();
    m_changed = true;
  }
}

// "H <identity> <path>" for each of the helper's files, "F <loads 0|1>
// <identity> <path> <why>" for each verdict, then "L <identity> <path>" for
// each library the trial saw with it; "P <identity> <path> <why>" for each
// of the program's own refusals, last (an older reader stops there).
void PluginCheckCache::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return;
  Entry* current = nullptr;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = win::SplitTabs(line);
    if (f[0] == "H" && f.size() == 3 && !current) {
      m_helper.emplace_back(win::UnescapeField(f[2]), f[1]);
    } else if (f[0] == "F" && f.size() == 5 && (f[1] == "0" || f[1] == "1")) {
      current = &m_entries[win::UnescapeField(f[3])];
      *current = Entry{f[1] == "1", false, f[2], win::UnescapeField(f[4]), {}};
    } else if (f[0] == "P" && f.size() == 4) {
      current = nullptr;
      m_loadRefusals[win::UnescapeField(f[2])] = Entry{false, true, f[1], win::UnescapeField(f[3]), {}};
    } else if (f[0] == "L" && f.size() == 3 && current) {
      current->libraries.emplace_back(win::UnescapeField(f[2]), f[1]);
    } else {
      break;
    }
  }
}

std::string PluginCheckCache::Text() const {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [path, identity] : m_helper) text += "H\t" + identity + "\t" + win::EscapeField(path) + "\n";
  for (const auto& [path, entry] : m_entries) {
    text += "F\t" + std::string(entry.loads ? "1" : "0") + "\t" + entry.identity + "\t" + win::EscapeField(path) +
            "\t" + win::EscapeField(entry.why) + "\n";
    for (const auto& [library, identity] : entry.libraries)
      text += "L\t" + identity + "\t" + win::EscapeField(library) + "\n";
  }
  for (const auto& [path, entry] : m_loadRefusals)
    text += "P\t" + entry.identity + "\t" + win::EscapeField(path) + "\t" + win::EscapeField(entry.why) + "\n";
  return text;
}

bool PluginCheckCache::Write(const std::string& cacheFile, std::string* why) const {
  const std::string text = Text();
  const std::string temporary = cacheFile + ".new" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), cacheFile.c_str()) != 0) error = errno;
  if (error == 0) return true;
  unlink(temporary.c_str());
  if (why) *why = std::strerror(error);
  return false;
}

const std::string& PluginCheckCache::LibraryIdentity(const std::string& path) {
  auto it = m_seen.find(path);
  if (it == m_seen.end()) it = m_seen.emplace(path, Identity(path)).first;
  return it->second;
}

bool PluginCheckCache::HelperHolds() {
  if (m_helper.empty()) return false;
  for (const auto& [path, identity] : m_helper)
    if (LibraryIdentity(path) != identity) return false;
  return true;
}

const PluginCheckCache::Entry* PluginCheckCache::Find(const std::string& path, const std::string& identity) {
  if (auto refused = m_loadRefusals.find(path); refused != m_loadRefusals.end()) {
    if (refused->second.identity == identity) return &refused->second;
    m_loadRefusals.erase(refused);  // changed since: tried anew
    m_changed = true;
  }
  auto it = m_entries.find(path);
  if (it == m_entries.end() || it->second.identity != identity) return nullptr;
  for (const auto& [library, was] : it->second.libraries)
    if (LibraryIdentity(library) != was) return nullptr;
  return &it->second;
}

void PluginCheckCache::Keep(const std::string& path, Entry entry) {
  m_entries[path] = std::move(entry);
  m_changed = true;
}

void PluginCheckCache::KeepLoadRefusal(const std::string& path, const std::string& identity,
                                       const std::string& why) {
  Entry& entry = m_loadRefusals[path];
  if (entry.identity == identity && entry.why == why) return;
  entry = Entry{false, true, identity, why, {}};
  m_changed = true;
}

void PluginCheckCache::Forget(const std::string& path) {
  if (m_entries.erase(path)) m_changed = true;
}

std::vector<std::string> PluginCheckCache::Refused() const {
  std::set<std::string> refused;
  for (const auto& [path, entry] : m_loadRefusals) refused.insert(path);
  for (const auto& [path, entry] : m_entries)
    if (!entry.loads) refused.insert(path);
  return {refused.begin(), refused.end()};
}

std::vector<std::string> PluginCheckCache::ForgetRefusals() {
  std::vector<std::string> refused = Refused();
  m_loadRefusals.clear();
  std::erase_if(m_entries, [](const auto& entry) { return !entry.second.loads; });
  if (!refused.empty()) m_changed = true;
  return refused;
}

void PluginCheckCache::ForgetMissing() {
  for (std::map<std::string, Entry>* kept : {&m_loadRefusals, &m_entries})
    if (std::erase_if(*kept, [](const auto& entry) { return Identity(entry.first) == "-"; }) > 0) m_changed = true;
}

void PluginCheckCache::SetHelper(const std::vector<std::string>& files) {
  Files helper;
  for (const std::string& file : files) helper.emplace_back(file, LibraryIdentity(file));
  if (helper != m_helper) m_changed = true;
  m_helper = std::move(helper);
}
