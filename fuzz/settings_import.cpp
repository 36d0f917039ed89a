// A file of exported servers imported into a settings store, as the Import
// button does it: every top-level key of the document copied below
// "Servers" as a new key, brought up to the current layout. The store is a
// private registry file in a scratch folder, emptied after each input.
// An import that fails leaves no key behind; one that succeeds leaves only
// names and values the program can read back.
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include "ScratchFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace win;

namespace {

struct Scratch {
  std::string folder;
  std::wstring document;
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
    return Scratch{folder, Utf8ToWide(std::string(folder) + "/servers.xml")};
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
      if (exists) CheckTree(L"Servers\\" + imported, 0);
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
