#include "plugins/MultiplePluginManager.h"

#include "RVHostApi/RVPluginStrings.h"
#include "RVServices/RVError.h"
#include "plugins/PluginFileCheck.h"
#include "plugins/RefusalText.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace {

MultiplePluginManager* g_instance = nullptr;
std::atomic<bool> g_workersLeft{false};

// Host objects a worker given up on may still reach; never freed.
struct KeptForWorkers {
  std::vector<ServerPlugin*> plugins;
  std::vector<ServerPluginExtender*> extenders;
};
KeptForWorkers* g_kept = nullptr;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// The extension is what follows the last dot, compared without case.
bool HasExtension(const std::wstring& name, const std::wstring& extension) {
  std::size_t dot = name.rfind(L'.');
  return dot != std::wstring::npos && Lower(name.substr(dot)) == extension;
}

bool IsPluginName(const std::wstring& name) {
  return HasExtension(name, L".rvplugin") || HasExtension(name, L".rvpluginex");
}

struct FolderEntry {
  std::wstring name;
  std::wstring notAFile;  // why it is no plug-in file at all; empty for a regular file (or a link to one)
  bool danglingLink = false;
};

bool IsDanglingLink(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  return entry.is_symlink(error) && !std::filesystem::exists(entry.status(error));
}

std::wstring NotAFile(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const std::filesystem::file_status target = entry.status(error);
  if (std::filesystem::is_regular_file(target)) return {};
  if (IsDanglingLink(entry)) return L"It is a link to a file that does not exist.";
  if (std::filesystem::is_directory(target)) return L"It is a folder, not a file.";
  if (std::filesystem::is_fifo(target)) return L"It is a named pipe (FIFO), not a file.";
  return L"It is not a regular file.";
}

// The folder's entries named as plug-ins, sorted so that the outcome of a
// scan does not depend on the order the system lists them in.
std::vector<FolderEntry> ListPluginEntries(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(win::WideToUtf8(folder)), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::wstring name = win::Utf8ToWide(it->path().filename().string());
    if (IsPluginName(name)) entries.push_back({name, NotAFile(*it), IsDanglingLink(*it)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

const Aspect MultiplePluginManager::PLUGIN_ADDED;

MultiplePluginManager* MultiplePluginManager::GetInstance() {
  if (!g_instance) g_instance = new MultiplePluginManager();
  return g_instance;
}

bool MultiplePluginManager::WorkersLeftRunning() { return g_workersLeft.load(); }

void MultiplePluginManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

MultiplePluginManager::MultiplePluginManager() = default;

MultiplePluginManager::~MultiplePluginManager() {
  m_imageList.reset();
  // Every plug-in's workers stop before any extender goes: they ping the
  // extenders. One that does not end in time may still walk its plug-in's
  // extender list and call into any extender, so then none of them is freed.
  bool left = false;
  for (ServerPlugin* plugin : m_plugins)
    if (!plugin->StopAllWorkers()) left = true;
  if (left) {
    g_workersLeft = true;
    if (!g_kept) g_kept = new KeptForWorkers();
    g_kept->plugins.insert(g_kept->plugins.end(), m_plugins.begin(), m_plugins.end());
    g_kept->extenders.insert(g_kept->extenders.end(), m_extenders.begin(), m_extenders.end());
  } else {
    for (ServerPlugin* plugin : m_plugins) delete plugin;
    for (ServerPluginExtender* extender : m_extenders) delete extender;
  }
  m_imageIndex.clear();
}

void MultiplePluginManager::LoadPlugins() { LoadPluginsFromFolder(win::GetProgramFolder() + L"/plugins/", false); }

void MultiplePluginManager::LoadPluginsFrom(const std::wstring& folder) { LoadPluginsFromFolder(folder, true); }

void MultiplePluginManager::LoadPluginsFromFolder(std::wstring folder, bool extra) {
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  const std::vector<FolderEntry> entries = ListPluginEntries(folder);
  // Every file is first loaded by a helper process (the unchanged ones were
  // before): what crashes or hangs there is refused here, with its reason.
  std::vector<std::wstring> paths;
  for (const FolderEntry& entry : entries) paths.push_back(folder + entry.name);
  PluginFileCheck::Options check;
  check.progress = m_checkProgress;
  const std::vector<PluginFileCheck::Verdict> verdicts = PluginFileCheck::Check(paths, check);
  for (bool extenders : {false, true}) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::wstring& name = entries[i].name;
      if (HasExtension(name, L".rvpluginex") != extenders) continue;
      if (win::IsShuttingDown()) {
        // A termination: the window is never shown, so nothing more loads.
        m_refusedUnknown = true;
        break;
      }
      if (!entries[i].notAFile.empty()) {
        ServerPluginBase::ReportRefused(name, entries[i].notAFile);
        // A link whose target is away (a disk not mounted) may come back;
        // a pipe or a folder was never a plug-in.
        if (!extenders && entries[i].danglingLink) {
          m_refusedUnknown = true;
          m_refusedUnnamed.push_back(folder + name);
        }
      } else if (verdicts[i].kind == PluginFileCheck::Verdict::kNotChecked) {
        m_refusedUnknown = true;  // quitting: nothing more is loaded
      } else if (verdicts[i].kind == PluginFileCheck::Verdict::kNotTried) {
        // Told once for all such files, by the check; its servers say it.
        if (!extenders)
          NoteRefused(folder + name, RefusalText::Text(folder + name, RefusalText::Ground::kHelper, verdicts[i].why));
      } else if (verdicts[i].kind == PluginFileCheck::Verdict::kRefused) {
        const std::wstring report = PluginFileCheck::RefusalReport(folder + name, verdicts[i]);
        RVError::GetInstance()->SetError(L"Plugin Error", report.c_str());
        if (!extenders) NoteRefused(folder + name, report);
      } else if (extenders) {
        RegisterPlugin(name, folder, m_extenders, extra);
      } else {
        RegisterPlugin(name, folder, m_plugins, extra);
      }
    }
  }
  if (!win::IsShuttingDown()) AttachExtenders();
  RebuildImageList();
}

template <typename T>
void MultiplePluginManager::RegisterPlugin(const std::wstring& fileName, const std::wstring& folder,
                                     std::vector<T*>& list, bool extra) {
  T* plugin = new T(fileName, folder);
  auto duplicate = std::find_if(list.begin(), list.end(),
                                [&](T* other) { return other->GetHandle() == plugin->GetHandle(); });
  std::wstring message;
  if (duplicate != list.end() && !extra) {
    message = L"The plugin \"" + fileName + L"\" reported itself to be the same as \"" +
              (*duplicate)->GetFileName() + L"\".\r\nThe plugin \"" + fileName + L"\" was not loaded.";
  } else if (!plugin->IsValid()) {
    // One entry per refused file: the host object's, when it said why.
    const bool reported = plugin->HasReportedRefusal();
    message = reported ? plugin->ReportedRefusal() : L"The plugin \"" + fileName + L"\" was not valid.";
    if constexpr (std::is_same_v<T, ServerPlugin>) NoteRefused(folder + fileName, message);
    if (reported) {
      delete plugin;
      return;
    }
  } else {
    if (duplicate != list.end()) {
      if (m_current == *duplicate) m_current = nullptr;
      // A replaced extender is attached to plug-ins of the main folder: off
      // every list before it is freed (the new one is attached after the scan).
      if constexpr (std::is_same_v<T, ServerPluginExtender>)
        for (ServerPlugin* attached : m_plugins) attached->RemoveExtender(*duplicate);
      delete *duplicate;
      list.erase(duplicate);
    }
    list.push_back(plugin);
    m_current = plugin;
    Publish(this, PLUGIN_ADDED);
    return;
  }
  RVError::GetInstance()->SetError(L"Plugin Error", message.c_str());
  delete plugin;
}

void MultiplePluginManager::NoteRefused(const std::wstring& path, const std::wstring& report) {
  m_refusals[path] = report;
  std::wstring guid;
  if (win::LoadFileString(path, IDS_PLUGIN_GUID, guid)) {
    m_refusedPlugins.emplace(RVHandle(guid.c_str()), path);
  } else {
    m_refusedUnknown = true;
    m_refusedUnnamed.push_back(path);
  }
}

void MultiplePluginManager::AttachExtenders() {
  for (ServerPluginExtender* extender : m_extenders) {
    int loaded = 0;
    try {
      loaded = extender->Load();
    } catch (const std::invalid_argument&) {
      // reported by the host object
    }
    if (loaded == 1) {
      for (ServerPlugin* plugin : m_plugins) {
        RVHandle guid = plugin->GetHandle();
        if (extender->AcceptsPlugin(&guid)) plugin->AddExtender(extender);
      }
      extender->Unload();
    }
  }
}

void MultiplePluginManager::RebuildImageList() {
  m_imageList.reset();
  m_imageIndex.clear();
  const int count = static_cast<int>(m_plugins.size()) + 1;
  m_imageList = std::make_unique<PluginImageList>(count);
  win::HICON programIcon = win::LoadIcon(nullptr, ServerPlugin::kProgramIcon);
  for (int i = 0; i < count; ++i) m_imageList->Add(programIcon);
  for (int i = 1; i < count; ++i) {
    ServerPlugin* plugin = m_plugins[static_cast<std::size_t>(i - 1)];
    m_imageIndex[plugin->GetHandle()] = i;
    m_imageList->Replace(i, plugin->GetIcon());
  }
}

std::wstring MultiplePluginManager::RefusedFile(const RVHandle& plugin) const {
  auto it = m_refusedPlugins.find(plugin);
  return it == m_refusedPlugins.end() ? std::wstring() : it->second;
}

std::wstring MultiplePluginManager::RefusalOf(const RVHandle& plugin) const {
  const std::wstring file = RefusedFile(plugin);
  if (!file.empty()) {
    auto it = m_refusals.find(file);
    return it == m_refusals.end() ? std::wstring() : it->second;
  }
  if (m_refusedUnnamed.empty()) return {};
  std::wstring files;
  for (const std::wstring& path : m_refusedUnnamed) files += (files.empty() ? L"" : L", ") + path;
  return L"A plugin file refused at this start that does not tell which plugin it holds may hold it: " + files +
         L".";
}

int MultiplePluginManager::GetPluginImageIndex(const RVHandle& plugin) const {
  auto it = m_imageIndex.find(plugin);
  return it == m_imageIndex.end() ? 0 : it->second;
}

ServerPlugin* MultiplePluginManager::FindPlugin(const RVHandle& plugin) const {
  for (ServerPlugin* candidate : m_plugins)
    if (candidate->GetHandle() == plugin) return candidate;
  return nullptr;
}
