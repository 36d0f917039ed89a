// A file of exported servers imported into a settings store, as the Import
// button does it: every top-level key of the document copied below
// "Servers" as a new key, brought up to the current layout. The store is a
// private registry file in a scratch folder, emptied after each input.
// An import that fails leaves no key behind; one that succeeds leaves only
// names and values the program can read back. What an import made is then
// exported as the Export button does it (a full export), and that file
// imported again: it gives the same tree, every value of the same type and
// bytes.
//
// What the lane's table says of it: a file of exported servers imported into a
// settings store in a scratch folder as the Import button does it (each
// top-level key copied below "Servers", old layouts converted); an import that
// fails leaves no key, one that succeeds only names and values the program
// reads back, nothing lands outside "Servers"; each key imported is then
// exported alone to a file as the Export button's full export does it, and that
// file imported again gives the same tree, every value of the same name, type
// and bytes (seeds in corpus/settings_import/)
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include "ScratchFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace win;

namespace {

struct Scratch {
  std::string folder;
  std::wstring document, exported;
};

const Scratch& Setup() {
  static const Scratch scratch = [] {
    const std::string folder = fuzzscratch::Folder("fuzz_settings_import");
    setenv("RAVENSIGHT_REGISTRY", (std::string(folder) + "/registry.db").c_str(), 1);
    // The instrumented libnodestore.so built beside this target.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) __builtin_trap();
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    CNodestore::SetLibraryFolder(Utf8ToWide(dir + "/nodestore"));
    // Held for the whole run: unloading the library would take its coverage
    // counters away under the fuzzer.
    static CNodestore keepLoaded;
    return Scratch{folder, Utf8ToWide(folder + "/servers.xml"), Utf8ToWide(folder + "/exported.xml")};
  }();
  return scratch;
}

// Every name and value of an imported key is one the program can read.
void CheckTree(const std::wstring& path, int depth) {
  if (depth > 300) __builtin_trap();
  QFRegTool key;
  if (key.OpenExistingKey(path) != ERROR_SUCCESS) __builtin_trap();
  std::wstring name;
  while (key.NextValue(name, 0) == ERROR_SUCCESS) {
    unsigned long number = 0;
    std::wstring text;
    if (key.GetDword(name.c_str(), number) == ERROR_SUCCESS) continue;
    try {
      if (key.GetStr(name.c_str(), text) != ERROR_SUCCESS) __builtin_trap();
    } catch (const std::invalid_argument&) {
      if (key.GetCodedStr(name.c_str(), text, 0, 1) != ERROR_SUCCESS) __builtin_trap();
    }
  }
  std::wstring sub;
  std::vector<std::wstring> subs;
  while (key.NextKey(sub, 0) == ERROR_SUCCESS) subs.push_back(sub);
  key.CloseKey();
  for (const std::wstring& s : subs) {
    if (!QFRegTool::IsAcceptableKeyName(s)) __builtin_trap();
    CheckTree(path + L"\\" + s, depth + 1);
  }
}

// Every key and value below `path` (a value's type and bytes), one line
// each, named from `at`, sorted.
void Dump(const std::wstring& path, const std::string& at, std::vector<std::string>& out, int depth) {
  if (depth > 300) __builtin_trap();
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::wstring(QFRegTool::kRootPath) + L"\\" + path).c_str(), KEY_READ,
                   &key) != ERROR_SUCCESS)
    __builtin_trap();
  out.push_back("key " + at);
  const long read = RegForEachValue(key, [&](const RegValueView& v) {
    out.push_back("value " + at + "/" + std::string(v.name) + " " + std::to_string(v.type) + ": " +
                  std::string(reinterpret_cast<const char*>(v.data), v.size));
  });
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) __builtin_trap();
  QFRegTool tool;
  if (tool.OpenExistingKey(path) != ERROR_SUCCESS) __builtin_trap();
  std::vector<std::wstring> subs;
  std::wstring sub;
  while (tool.NextKey(sub, 0) == ERROR_SUCCESS) subs.push_back(sub);
  tool.CloseKey();
  for (const std::wstring& s : subs) Dump(path + L"\\" + s, at + "/" + WideToUtf8(s), out, depth + 1);
  if (depth == 0) std::sort(out.begin(), out.end());
}

// The key exported alone to a file and that file imported again.
void CheckRoundTrip(const Scratch& scratch, const std::wstring& name) {
  const std::wstring path = L"Servers\\" + name;
  {
    QFRegTool source, exporter;
    if (source.OpenExistingKey(path) != ERROR_SUCCESS || exporter.BeginExportToXML() != ERROR_SUCCESS ||
        exporter.ExportKeyToXML(name.c_str(), source) != ERROR_SUCCESS ||
        exporter.EndExportToXML(scratch.exported.c_str()) != ERROR_SUCCESS)
      __builtin_trap();
  }
  QFRegTool servers;
  if (servers.OpenKey(L"Servers") != ERROR_SUCCESS ||
      servers.BeginImportFromXML(scratch.exported.c_str()) != ERROR_SUCCESS)
    __builtin_trap();
  CNodestore* document = servers.GetXMLImporter();
  wchar_t exportedName[300];
  CNodestore key;
  if (document->RegEnumKeyW(0, exportedName, 300) != ERROR_SUCCESS || exportedName != name ||
      document->RegEnumKeyW(1, exportedName, 300) != ERROR_NO_MORE_ITEMS ||
      document->RegOpenKeyW(name.c_str(), key) != ERROR_SUCCESS ||
      servers.ImportFromXML(L"again", key) != ERROR_SUCCESS)
    __builtin_trap();
  key.RegCloseKey();
  servers.EndImportFromXML();
  std::vector<std::string> first, again;
  Dump(path, "", first, 0);
  Dump(L"Servers\\again", "", again, 0);
  if (first != again) {
    for (std::size_t i = 0; i < std::max(first.size(), again.size()); ++i)
      if (i >= first.size() || i >= again.size() || first[i] != again[i]) {
        std::fprintf(stderr, "imported: %s\nagain:    %s\n", i < first.size() ? first[i].c_str() : "-",
                     i < again.size() ? again[i].c_str() : "-");
        break;
      }
    __builtin_trap();
  }
  if (servers.DeleteFolder(L"again") != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Scratch& scratch = Setup();
  FILE* file = std::fopen(WideToUtf8(scratch.document).c_str(), "wb");
  if (!file) __builtin_trap();
  std::fwrite(bytes, 1, size, file);
  std::fclose(file);

  QFRegTool servers;
  if (servers.OpenKey(L"Servers") != ERROR_SUCCESS) __builtin_trap();
  if (servers.BeginImportFromXML(scratch.document.c_str()) == ERROR_SUCCESS) {
    CNodestore* document = servers.GetXMLImporter();
    wchar_t name[300];
    for (unsigned long i = 0; i < 16 && document->RegEnumKeyW(i, name, 300) == ERROR_SUCCESS; ++i) {
      CNodestore key;
      if (document->RegOpenKeyW(name, key) != ERROR_SUCCESS) continue;
      const std::wstring imported = L"imported-" + std::to_wstring(i);
      const long rc = servers.ImportFromXML(imported.c_str(), key);
      key.RegCloseKey();
      QFRegTool probe;
      const bool exists = probe.OpenExistingKey(L"Servers\\" + imported) == ERROR_SUCCESS;
      probe.CloseKey();
      // All or nothing.
      if (exists != (rc == ERROR_SUCCESS)) __builtin_trap();
      if (exists) {
        CheckTree(L"Servers\\" + imported, 0);
        CheckRoundTrip(scratch, imported);
      }
    }
  }
  servers.EndImportFromXML();
  // Nothing was written outside "Servers".
  QFRegTool root;
  if (root.OpenKey() != ERROR_SUCCESS) __builtin_trap();
  std::wstring top;
  while (root.NextKey(top, 0) == ERROR_SUCCESS)
    if (top != L"Servers") __builtin_trap();
  root.CloseKey();
  servers.DeleteContents();
  return 0;
}
