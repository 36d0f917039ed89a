// A settings store file as a crash, a full disk, another program or an old
// version may have left it: checked as at start-up (on the check's own
// thread, RegCheckStoreInBackground, with the tree read meanwhile as the
// start-up's preload reads it), then, when readable, brought up to the
// current layout (RegUpdaterTool::BringRegistryUpToDate) and read whole.
// Checked: the check writes nothing to a file it does not find sound; a
// file found damaged, or damaged where the writes go, is never written; a
// store called readable reads back every key and value its tree holds; the
// migration is all or nothing (marked done with every text readable in the
// new layout, or the tree as it was); run again it changes nothing. A file
// whose pages read whole but whose index disagrees with its table is
// damaged too. A log or journal given beside an empty file is kept aside
// as it was.
//
// The input is the store file, optionally followed by kLogMarker and its
// log ("-wal"), kJournalMarker and a rollback journal left beside it (the
// check plays it back in memory), and kReadOnlyMarker: the store then lies on a read-only
// disk (a read-only bind mount where the target may make one, else a file
// and folder without write permission).
//
// What the lane's table says of it: a settings store file (the SQLite file
// itself; after markers its log or its rollback journal, and a marker that puts
// it on a read-only disk, see below) checked as at start-up (the background
// check the program starts, RegCheckStoreInBackground, with the tree read
// meanwhile as the preload reads it), then brought up to the current layout and
// read whole; a file the check does not find sound (damaged, or refusing the
// program's writes) is never written, a store called readable reads back every
// key and value its tree holds (each value by enumeration with its data, each
// key's values at once, each subkey opened by its name), the migration is all
// or nothing (marked done with every text readable, or the tree unchanged) and
// a second one writes nothing; a log or journal given beside an empty file is
// kept aside byte for byte (seeds in corpus/store_file/, made by
// make-store-seeds.py, see below)
//
// The input is the store file; "\n--ravensight-store-wal--\n" followed by bytes
// puts those beside it as its -wal, "\n--ravensight-store-journal--\n" as its
// -journal (each up to the other's marker), and
// "\n--ravensight-store-read-only--\n" (anywhere after the file) puts the store
// on a read-only disk: a read-only bind mount in a mount namespace of the
// target's own when it runs as root, else a file and folder without write
// permission (as root that is no read-only disk, and the store is simply
// written where it may be). The target's folder is in /dev/shm
// (ScratchFolder.h), named after the target and its process id: it is removed
// at the target's exit (the read-only view unmounted first), and a run sweeps
// the folders of runs that ended without that (a crash, a kill); the lane fails
// a target that leaves anything there or in its TMPDIR.
#include "RVServices/QFRegTool.h"
#include "RVServices/RegUpdaterTool.h"
#include "win/registry.h"
#include "win/text.h"

#include "ScratchFolder.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace win;

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxEntries = 4096;

constexpr std::string_view kLogMarker = "\n--ravensight-store-wal--\n";
constexpr std::string_view kJournalMarker = "\n--ravensight-store-journal--\n";
constexpr std::string_view kReadOnlyMarker = "\n--ravensight-store-read-only--\n";

// Where the store is written, and where it is read from: the same folder,
// or a read-only view of it.
struct Places {
  std::string written, readOnly;
  bool mounted = false;
};

const Places& ThePlaces() {
  static const Places places = [] {
    Places p;
    const std::string scratch = fuzzscratch::Folder("fuzz_store_file");
    p.written = scratch + "/rw";
    p.readOnly = scratch + "/ro";
    mkdir(p.written.c_str(), 0700);
    mkdir(p.readOnly.c_str(), 0700);
    // A mount namespace of the target's own (root only): nothing is seen
    // outside it, and it goes with the process.
    p.mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(p.written.c_str(), p.readOnly.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, p.readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    // The view goes before the folder is removed at exit (handlers run in
    // reverse order): through it nothing can be removed. Never freed, as
    // it is used after the statics are gone.
    static const std::string* view = new std::string(p.readOnly);
    std::atexit([] { umount2(view->c_str(), MNT_DETACH); });
    return p;
  }();
  return places;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tree below key as text: names, types and data, in enumeration order.
void Dump(HKEY key, int depth, std::string& out, std::size_t& entries) {
  if (depth > kMaxDepth || entries > kMaxEntries) return;
  for (DWORD i = 0; entries <= kMaxEntries; ++i, ++entries) {
    wchar_t name[1024];
    DWORD length = 1024;
    DWORD type = 0;
    DWORD size = 0;
    if (RegEnumValue(key, i, name, &length, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::string data(size, '\0');
    length = 1024;
    if (RegEnumValue(key, i, name, &length, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
      break;
    out += "v" + std::to_string(length) + ":" + std::string(reinterpret_cast<const char*>(name), length * sizeof(wchar_t)) +
           std::to_string(type) + ":" + data.substr(0, size) + "\n";
  }
  for (DWORD i = 0; entries <= kMaxEntries; ++i, ++entries) {
    wchar_t name[300];
    DWORD length = 300;
    if (RegEnumKeyEx(key, i, name, &length) != ERROR_SUCCESS) break;
    out += "k" + std::string(reinterpret_cast<const char*>(name), length * sizeof(wchar_t)) + "{\n";
    HKEY sub = nullptr;
    if (RegOpenKeyEx(key, name, KEY_READ, &sub) == ERROR_SUCCESS) {
      Dump(sub, depth + 1, out, entries);
      RegCloseKey(sub);
    }
    out += "}\n";
  }
}

// Every key and value below key read back as the program reads them (by
// enumeration, with their data, and all of a key's values at once): the
// first read that failed, or empty.
std::string ReadBack(HKEY key, int depth, std::size_t& entries) {
  if (depth > kMaxDepth) return {};
  std::vector<wchar_t> name(16384);
  std::vector<BYTE> data;
  for (DWORD i = 0; ++entries <= kMaxEntries; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD size = 0;
    long rc = RegEnumValue(key, i, name.data(), &length, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return "value " + std::to_string(i) + ": " + std::to_string(rc);
    data.assign(size + 1, 0);
    length = static_cast<DWORD>(name.size());
    rc = RegEnumValue(key, i, name.data(), &length, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) return "value " + std::to_string(i) + "'s data: " + std::to_string(rc);
  }
  const long all = RegForEachValue(key, [](const RegValueView&) {});
  if (all != ERROR_SUCCESS) return "the key's values: " + std::to_string(all);
  for (DWORD i = 0; ++entries <= kMaxEntries; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    long rc = RegEnumKeyEx(key, i, name.data(), &length);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return "subkey " + std::to_string(i) + ": " + std::to_string(rc);
    HKEY sub = nullptr;
    rc = RegOpenKeyEx(key, std::wstring(name.data(), length).c_str(), KEY_READ, &sub);
    // A key whose name is not kept as the registry keeps names (its folded
    // form another name's, a name it would refuse) is listed but found by no
    // name: the start-up tells that server as not read and leaves it, and
    // the rest of the store reads.
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_INVALID_PARAMETER) continue;
    if (rc != ERROR_SUCCESS) return "subkey " + std::to_string(i) + " opened: " + std::to_string(rc);
    std::string failed = ReadBack(sub, depth + 1, entries);
    RegCloseKey(sub);
    if (!failed.empty()) return failed;
  }
  return {};
}

std::wstring RootPath(const std::wstring& path) {
  return path.empty() ? std::wstring(QFRegTool::kRootPath) : std::wstring(QFRegTool::kRootPath) + L"\\" + path;
}

std::string Tree() {
  HKEY root = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, QFRegTool::kRootPath, KEY_READ, &root) != ERROR_SUCCESS) return "(no root)";
  std::string out;
  std::size_t entries = 0;
  Dump(root, 0, out, entries);
  RegCloseKey(root);
  return out;
}

bool Migrated() {
  QFRegTool root;
  unsigned long version = 0;
  const bool done = root.OpenKey() == ERROR_SUCCESS && root.GetDword(L"RegistryVersion", version) == ERROR_SUCCESS &&
                    version >= 2;
  root.CloseKey();
  return done;
}

// Every text below path reads in the current layout, plain or coded.
void CheckReadable(const std::wstring& path, int depth, std::size_t& entries) {
  if (depth > kMaxDepth || entries > kMaxEntries) return;
  HKEY raw = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, RootPath(path).c_str(), KEY_READ, &raw) != ERROR_SUCCESS) return;
  std::vector<std::wstring> texts, subs;
  for (DWORD i = 0; entries++ <= kMaxEntries; ++i) {
    wchar_t name[1024];
    DWORD length = 1024;
    DWORD type = 0;
    if (RegEnumValue(raw, i, name, &length, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (type == REG_SZ) texts.emplace_back(name, length);
  }
  for (DWORD i = 0; entries++ <= kMaxEntries; ++i) {
    wchar_t name[300];
    DWORD length = 300;
    if (RegEnumKeyEx(raw, i, name, &length) != ERROR_SUCCESS) break;
    subs.emplace_back(name, length);
  }
  RegCloseKey(raw);
  QFRegTool key;
  if ((path.empty() ? key.OpenKey() : key.OpenExistingKey(path)) != ERROR_SUCCESS) __builtin_trap();
  for (const std::wstring& value : texts) {
    std::wstring text;
    try {
      if (key.GetStr(value.c_str(), text) != ERROR_SUCCESS) __builtin_trap();
    } catch (const std::invalid_argument&) {
      if (key.GetCodedStr(value.c_str(), text, 0, 1) != ERROR_SUCCESS) __builtin_trap();
    }
  }
  key.CloseKey();
  for (const std::wstring& sub : subs) CheckReadable(path.empty() ? sub : path + L"\\" + sub, depth + 1, entries);
}

// A dump with its UTF-16 names and binary data shown as text.
std::string Printable(const std::string& dump) {
  std::string out;
  for (char c : dump) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) out += c;
    else if (c != 0) out += '.';
  }
  return out;
}

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "store file: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Places& places = ThePlaces();
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  bool readOnly = false;
  if (const std::size_t at = input.find(kReadOnlyMarker); at != std::string_view::npos) {
    readOnly = true;
    input = input.substr(0, at);
  }
  // The log and the journal, each up to the other's marker.
  std::string_view log, journal;
  const std::size_t logAt = input.find(kLogMarker), journalAt = input.find(kJournalMarker);
  const auto section = [&input](std::size_t at, std::size_t markerSize, std::size_t other) {
    if (at == std::string_view::npos) return std::string_view();
    const std::size_t from = at + markerSize;
    return input.substr(from, other != std::string_view::npos && other > at ? other - from : std::string_view::npos);
  };
  log = section(logAt, kLogMarker.size(), journalAt);
  journal = section(journalAt, kJournalMarker.size(), logAt);
  input = input.substr(0, std::min(logAt, journalAt));
  const std::string stored(input);
  const std::string written = places.written + "/registry.db";
  const std::string file = (readOnly && places.mounted ? places.readOnly : places.written) + "/registry.db";
  RegCloseStore();
  chmod(places.written.c_str(), 0700);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((written + suffix).c_str());
  // A log or journal beside an empty file was kept aside by the last run.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(places.written, ignored))
    if (entry.path().filename().string().rfind("registry.db.orphaned-", 0) == 0) std::filesystem::remove(entry.path(), ignored);
  std::ofstream(written, std::ios::binary).write(stored.data(), static_cast<std::streamsize>(stored.size()));
  if (!log.empty()) std::ofstream(written + "-wal", std::ios::binary).write(log.data(), static_cast<std::streamsize>(log.size()));
  if (!journal.empty())
    std::ofstream(written + "-journal", std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
  if (readOnly && !places.mounted) {
    chmod(written.c_str(), 0400);
    chmod(places.written.c_str(), 0500);
  }
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  // As at start-up: the check on its own thread, the tree read meanwhile.
  RegCheckStoreInBackground();
  Tree();
  const StoreCheck check = RegCheckStore();
  // Only a store found sound may have been written (brought to the schema,
  // switched to the log) before the verdict.
  if (check.problem != StoreProblem::None && FileBytes(written) != stored)
    Violation("the check wrote a file it did not find sound");
  // A log or journal beside an empty file (the file moved aside without
  // it) is kept aside byte for byte before the new file is made.
  if (stored.empty() && !readOnly) {
    for (const std::string_view side : {log, journal}) {
      if (side.empty()) continue;
      const bool kept = std::any_of(check.keptAside.begin(), check.keptAside.end(),
                                    [&side](const std::wstring& path) { return FileBytes(WideToUtf8(path)) == side; });
      if (!kept) Violation("a log beside an empty file was not kept aside");
    }
  }
  if (check.readable) {
    HKEY root = nullptr;
    std::string failed = "the root: ";
    const long rc = RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, KEY_READ, &root);
    std::size_t entries = 0;
    if (rc == ERROR_SUCCESS) failed = ReadBack(root, 0, entries);
    else failed += std::to_string(rc);
    if (!failed.empty()) {
      std::fprintf(stderr, "check %d: %s\n", static_cast<int>(check.problem), failed.c_str());
      Violation("a store called readable did not read back");
    }
  }
  if (check.problem == StoreProblem::Damaged || check.problem == StoreProblem::WritesRefused) {
    RegUpdaterTool().BringRegistryUpToDate();
    Tree();
    RegCloseStore();
    if (FileBytes(written) != stored) Violation("a file found damaged was written");
    return 0;
  }
  if (!check.readable || readOnly) return 0;
  RegCloseStore();
  const bool wasMigrated = Migrated();
  const std::string before = Tree();
  RegUpdaterTool().BringRegistryUpToDate();
  const std::string after = Tree();
  if (Migrated()) {
    if (!wasMigrated) {
      std::size_t entries = 0;
      CheckReadable(L"", 0, entries);
    }
  } else if (after != before) {
    std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", Printable(before).c_str(), Printable(after).c_str());
    Violation("a migration that did not finish changed the tree");
  }
  if (wasMigrated && after != before) Violation("a store already up to date was changed");
  if (Migrated()) {
    const std::uint64_t writes = RegWriteCount();
    RegUpdaterTool().BringRegistryUpToDate();
    if (RegWriteCount() != writes) Violation("a second migration wrote again");
  }
  return 0;
}
