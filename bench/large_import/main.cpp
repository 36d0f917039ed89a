// large_import: how long the store takes to import a file of N exported
// servers, the way the Import/Export pane does it (the tree left out).
//
//   large_import [--count N] [--plugin HANDLE] [--saved] [--export] [--keep DIR]
//
// Writes a file of N servers (default 10000) with ten values each (what an
// export of a server added and never edited holds), then times, in a store of its own in a temporary folder: reading the file,
// listing its server keys, opening each key, copying every server into the
// store as one commit, and loading each server's settings. With --saved
// each server is then saved in full as the program saves it after an edit
// (every value and the join parameters' key), in one commit, as a store
// kept by the program for a while holds them. With --export every server
// is then written back to a file as the pane's full export does: each key
// copied into a new document, then the document saved. Prints one line of
// "key value" pairs (seconds, and the peak memory in MB).
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVHandle.h"
#include "settings/RVSettings.h"
#include "settings/SettingsText.h"
#include "win/registry.h"
#include "win/text.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds of the process so far (user and system): on a loaded machine
// the wall time says more about the others.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The plug-in handle each server names ("0": none).
std::string g_plugin = "0";

std::string ServerKey(int i) {
  const std::string n = std::to_string(i);
  auto text = [](const char* name, const std::string& value) {
    return std::string("<value name=\"") + name + "\" type=\"1\" data=\"R" + value + "\"/>";
  };
  auto number = [](const char* name, int value) {
    return std::string("<value name=\"") + name + "\" type=\"4\" data=\"" + std::to_string(value) + "\"/>";
  };
  // Loopback addresses: a server of a bench store queried by hand asks
  // nothing outside this machine.
  return "<key name=\"server" + n + "\">" + number("SettingsVersion", 2) + number("Monitoring", 0) +
         number("ServerPort", 27960 + i % 1000) + text("ServerAddress", "127.0." + std::to_string(i / 250 % 250) + "." +
                                                            std::to_string(1 + i % 250)) +
         text("UserSetServerName", "Server " + n) + text("PluginHandle", g_plugin) + number("Timeout", 5) +
         number("RefreshRate", 120) + text("WebFTPAddress", "ftp.example.invalid") + number("IconDisplayAlways", 1) +
         "</key>";
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  std::string keep;
  bool saved = false;
  bool exportAll = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (arg == "--plugin" && i + 1 < argc) {
      g_plugin = argv[++i];
    } else if (arg == "--saved") {
      saved = true;
    } else if (arg == "--export") {
      exportAll = true;
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::cerr << "usage: large_import [--count N] [--plugin HANDLE] [--saved] [--export] [--keep DIR]\n";
      return 2;
    }
  }
  if (count < 1) return 2;
  char folderTemplate[] = "/tmp/large_import.XXXXXX";
  const std::string folder = keep.empty() ? std::string(mkdtemp(folderTemplate)) : keep;
  std::filesystem::create_directories(folder);
  setenv("RAVENSIGHT_REGISTRY", (folder + "/registry.db").c_str(), 1);
  const std::string file = folder + "/servers.xml";
  {
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nodestore layout=\"2\">\n";
    for (int i = 0; i < count; ++i) out << ServerKey(i) << "\n";
    out << "</nodestore>\n";
  }
  // libnodestore.so lies in the program's folder, ../bin beside this tool.
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  CNodestore::SetLibraryFolder(win::Utf8ToWide((self.parent_path().parent_path() / "bin").string()));

  auto start = Clock::now();
  QFRegTool servers;
  if (servers.OpenKey(L"Servers") != 0 || servers.BeginImportFromXML(win::Utf8ToWide(file).c_str()) != 0 ||
      !servers.GetXMLImporter()) {
    std::cerr << "large_import: the file could not be read\n";
    return 1;
  }
  const double readSeconds = Since(start);
  CNodestore& document = *servers.GetXMLImporter();

  start = Clock::now();
  std::vector<std::wstring> names;
  for (unsigned long i = 0;; ++i) {
    wchar_t name[261] = {};
    if (document.RegEnumKeyW(i, name, 261) != 0) break;
    names.emplace_back(name);
  }
  const double listSeconds = Since(start);

  start = Clock::now();
  for (const std::wstring& name : names) {
    CNodestore key;
    if (document.RegOpenKeyW(name.c_str(), key) == 0) key.RegCloseKey();
  }
  const double openSeconds = Since(start);

  start = Clock::now();
  std::vector<std::wstring> keys;
  {
    win::RegTransaction batch;
    for (const std::wstring& name : names) {
      CNodestore key;
      if (document.RegOpenKeyW(name.c_str(), key) != 0) continue;
      keys.push_back(HandleText(RVHandle()));
      if (servers.ImportFromXML(keys.back().c_str(), key) != 0) keys.pop_back();
      key.RegCloseKey();
    }
    if (batch.Commit() != 0) std::cerr << "large_import: the commit failed\n";
  }
  const double copySeconds = Since(start);
  servers.EndImportFromXML();
  {
    // Marked as the program marks its store, so that a start on the kept
    // store loads it as it is rather than bringing it from the old layout.
    QFRegTool root;
    if (root.OpenKey() == 0) root.AddDword(L"RegistryVersion", 2);
  }

  start = Clock::now();
  int loaded = 0;
  for (const std::wstring& key : keys) {
    auto* settings = new RVSettings;
    if (settings->Load(RVHandle(key.c_str())) == RV_OK) ++loaded;
    settings->Release();
  }
  const double loadSeconds = Since(start);

  start = Clock::now();
  if (saved) {
    win::RegTransaction batch;
    for (const std::wstring& key : keys) {
      auto* settings = new RVSettings;
      if (settings->Load(RVHandle(key.c_str())) == RV_OK) {
        settings->WriteLock();
        settings->SetTimeout(settings->GetTimeout());  // an edit that changes nothing
        settings->WriteUnlock();
        if (settings->Save() != RV_OK) std::cerr << "large_import: a server could not be saved\n";
      }
      settings->Release();
    }
    if (batch.Commit() != 0) std::cerr << "large_import: the commit failed\n";
  }
  const double saveSeconds = Since(start);

  double exportSeconds = 0, writeSeconds = 0, exportCpu = 0, writeCpu = 0;
  if (exportAll) {
    start = Clock::now();
    double cpu = CpuSeconds();
    QFRegTool exporter;
    bool exported = exporter.BeginExportToXML() == 0;
    for (std::size_t i = 0; exported && i < keys.size(); ++i) {
      QFRegTool source;
      exported = source.OpenExistingKey(L"Servers\\" + keys[i]) == 0 &&
                 exporter.ExportKeyToXML(keys[i].c_str(), source) == 0;
    }
    exportSeconds = Since(start);
    exportCpu = CpuSeconds() - cpu;
    start = Clock::now();
    cpu = CpuSeconds();
    if (!exported || exporter.EndExportToXML(win::Utf8ToWide(folder + "/export.xml").c_str()) != 0)
      std::cerr << "large_import: the export failed\n";
    writeSeconds = Since(start);
    writeCpu = CpuSeconds() - cpu;
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "servers %d listed %zu imported %zu loaded %d read_s %.3f list_s %.3f open_s %.3f copy_s %.3f load_s %.3f "
      "save_s %.3f export_s %.3f export_cpu_s %.3f write_s %.3f write_cpu_s %.3f peak_mb %.1f\n",
      count, names.size(), keys.size(), loaded, readSeconds, listSeconds, openSeconds, copySeconds, loadSeconds,
      saveSeconds, exportSeconds, exportCpu, writeSeconds, writeCpu, usage.ru_maxrss / 1024.0);
  servers.CloseKey();
  // The quit's last step: the log folded into the file.
  std::error_code noLog;
  const std::uintmax_t logBytes = std::filesystem::file_size(folder + "/registry.db-wal", noLog);
  start = Clock::now();
  win::RegCloseStore();
  std::printf("log_kb %.0f fold_s %.3f\n", noLog ? 0.0 : logBytes / 1024.0, Since(start));
  if (keep.empty()) std::filesystem::remove_all(folder);
  return 0;
}
