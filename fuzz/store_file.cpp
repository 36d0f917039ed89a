// A settings store file as a crash, a full disk, another program or an old
// version may have left it: checked as at start-up (RegCheckStore), then,
// when readable, brought up to the current layout
// (RegUpdaterTool::BringRegistryUpToDate) and read whole. Checked: the
// check writes nothing to a file it does not find sound; a file found
// damaged, or damaged where the writes go, is never written; the migration is all or nothing (marked
// done with every text readable in the new layout, or the tree as it was);
// run again it changes nothing. A file whose pages read whole but whose
// index disagrees with its table is damaged too.
#include "RVServices/QFRegTool.h"
#include "RVServices/RegUpdaterTool.h"
#include "win/registry.h"

#include "ScratchFolder.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace win;

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxEntries = 4096;

const std::string& StoreFile() {
  static const std::string file = [] {
    const std::string path = fuzzscratch::Folder("fuzz_store_file") + "/registry.db";
    setenv("RAVENSIGHT_REGISTRY", path.c_str(), 1);
    return path;
  }();
  return file;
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
  const std::string& file = StoreFile();
  RegCloseStore();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((file + suffix).c_str());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  const StoreCheck check = RegCheckStore();
  // Only a store found sound may have been written (brought to the schema,
  // switched to the log) before the verdict.
  if (check.problem != StoreProblem::None &&
      FileBytes(file) != std::string(reinterpret_cast<const char*>(bytes), size))
    Violation("the check wrote a file it did not find sound");
  if (check.problem == StoreProblem::Damaged || check.problem == StoreProblem::WritesRefused) {
    RegUpdaterTool().BringRegistryUpToDate();
    Tree();
    RegCloseStore();
    if (FileBytes(file) != std::string(reinterpret_cast<const char*>(bytes), size))
      Violation("a file found damaged was written");
    return 0;
  }
  if (!check.readable) return 0;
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
