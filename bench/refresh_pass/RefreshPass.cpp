/*
 * Drives the engine's refresh of every added server from a message window on the main thread and
 * times it. The constructor makes the temporary folder, registry file, window and engine; then
 * LoadPlugin, AddServers, and Run and RunAgain must follow in that order, since AddServers takes
 * the first loaded plug-in and both runs walk m_servers. WindowProc and Measure share g_finished:
 * the window procedure adds each server whose final ping-done message the engine handled, and
 * Measure pumps messages until that set holds as many servers as m_servers.
 */
#include "RefreshPass.h"

#include "RVHostApi/RVPluginMessages.h"
#include "RVHostApi/RVServerState.h"
#include "host/EngineHost.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/MultipleIconManager.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/IManagedData.h"
#include "servers/ManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/window.h"

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Registered in the constructor and unregistered in the destructor under this same name.
constexpr wchar_t kWindowClass[] = L"RVRefreshPassWindow";

// Servers whose ping-done work is over in this pass (kept cheap: the main
// thread's CPU is measured).
std::unordered_set<RVHandle> g_finished;

// CPU of the whole process, user plus system, so the engine's worker threads count too.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU of the calling thread only; Measure calls it on the main thread, which runs the window
// procedure.
double MainThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Interim ping-done messages pass through without marking the server finished. A final ping-done
// that the engine does not handle goes on to DefWindowProc, and its server is not counted.
win::LRESULT RefreshPass::WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // Copied before the engine's work: the worker's record may go after it.
  if (msg == RVHM_PINGDONE && wParam && lParam != RV_PINGDONE_INTERIM) {
    const RVHandle server = *reinterpret_cast<const RVHandle*>(wParam);
    if (EngineHost::HandleMessage(msg, wParam, lParam)) {
      g_finished.insert(server);
      return 0;
    }
  } else if (EngineHost::HandleMessage(msg, wParam, lParam)) {
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

RefreshPass::RefreshPass() {
  std::string pattern = (fs::temp_directory_path() / "rvrefresh-XXXXXX").string();
  // On failure m_folder stays empty and no window or engine is made; LoadPlugin then reports "no
  // temporary folder".
  if (!mkdtemp(pattern.data())) return;
  m_folder = pattern;
  // Set before the engine is installed, so every registry access goes to a file inside the
  // temporary folder.
  setenv("RAVENSIGHT_REGISTRY", (fs::path(m_folder) / "registry.db").c_str(), 1);

  win::SetGuiThread();
  win::WNDCLASS wc;
  wc.lpfnWndProc = &RefreshPass::WindowProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);
  m_window = win::CreateWindow(kWindowClass, L"refresh_pass", wc.hInstance);
  // The folder stands for the program's, with the icon plug-in an installation has.
  DefaultIconPlugin::Write(fs::path(m_folder) / "icons");
  // The engine treats the temporary folder as the program folder, which is why the icons are
  // written there first.
  EngineHost::Install(m_window, win::Utf8ToWide(m_folder));
}

RefreshPass::~RefreshPass() {
  EngineHost::Shutdown();
  // The engine is shut down first, and pending messages are handled while the window still exists.
  win::PumpPendingMessages();
  if (m_window) win::DestroyWindow(m_window);
  win::UnregisterClass(kWindowClass, win::GetModuleHandle(nullptr));
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!m_folder.empty()) fs::remove_all(m_folder, error);
}

bool RefreshPass::LoadPlugin(const std::wstring& pluginFolder, const std::wstring& name, std::string& error) {
  if (m_folder.empty()) {
    error = "no temporary folder";
    return false;
  }
  // A folder with only this plug-in, so that the others cost nothing.
  fs::path folder = fs::path(m_folder) / "plugins";
  std::error_code ec;
  fs::create_directory(folder, ec);
  fs::path file = win::WideToUtf8(name) + ".rvplugin";
  fs::copy_file(fs::path(win::WideToUtf8(pluginFolder)) / file, folder / file, ec);
  if (ec) {
    error = "cannot copy " + file.string() + " from " + win::WideToUtf8(pluginFolder) + ": " + ec.message();
    return false;
  }
  MultiplePluginManager* plugins = MultiplePluginManager::GetInstance();
  plugins->LoadPluginsFrom(win::Utf8ToWide(folder.string()));
  // Fewer or more than one loaded plug-in both count as invalid; after this, AddServers and
  // m_plugin rely on front() being this plug-in.
  if (plugins->GetPlugins().size() != 1) {
    error = file.string() + " is not a valid plug-in";
    return false;
  }
  m_plugin = plugins->GetPlugins().front()->GetName();
  MultipleServerManager::GetInstance()->LoadServers();
  return true;
}

void RefreshPass::AddServers(const std::vector<std::pair<std::wstring, int>>& servers, int timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  RVHandle plugin = MultiplePluginManager::GetInstance()->GetPlugins().front()->GetHandle();
  // One durable commit for the whole list, as an import of a file does.
  win::RegTransaction batch;
  for (const auto& [address, port] : servers) {
    MonitoredServerInfo info;
    // The servers the pass will monitor are added as the program's start-up
    // loads monitored servers: their workers are made now, not in the pass.
    const bool monitored = m_servers.size() < static_cast<std::size_t>(MultipleIconManager::kIconIdCount);
    const auto setUp = [&](IManagedSettings* managed) {
      RVSettings* settings = static_cast<ManagedSettings*>(managed)->Get();
      settings->WriteLock();
      settings->SetServerAddress(address);
      settings->SetServerPort(port);
      settings->SetTimeout(timeoutSeconds);
      settings->SetUserSetServerName(address + L":" + std::to_wstring(port));
      settings->WriteUnlock();
      if (monitored) settings->StartMonitoring();
    };
    // A server the manager refuses is skipped and never enters m_servers, so it is neither waited
    // for nor counted.
    if (manager->AddNewServer(&info, plugin, setUp) != RV_OK) continue;
    m_servers.push_back(info.handle);
  }
  if (batch.Status() == win::ERROR_SUCCESS) batch.Commit();
  m_setupSeconds = Since(start);
  m_setupCpuSeconds = CpuSeconds() - cpuStart;
}

RefreshResult RefreshPass::Run(int limitSeconds) { return Measure(limitSeconds, true); }

RefreshResult RefreshPass::RunAgain(int limitSeconds) { return Measure(limitSeconds, false); }

double RefreshPass::IdleCpuPercent(double seconds) {
  double cpuStart = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  // A plain message wait: a sliced pump would itself cost CPU.
  for (;;) {
    win::PumpPendingMessages();
    const double left = seconds - Since(start);
    if (left <= 0) break;
    // The +1 keeps the wait from being zero: 0.4 ms left becomes a 1 ms wait instead of a busy
    // spin.
    win::MsgWaitForMultipleObjects(0, nullptr, static_cast<win::DWORD>(left * 1000) + 1);
  }
  // For example, 0.05 CPU seconds over 5 wall seconds gives 1 percent.
  return 100.0 * (CpuSeconds() - cpuStart) / Since(start);
}

RefreshResult RefreshPass::Measure(int limitSeconds, bool first) {
  RefreshResult result;
  result.servers = static_cast<int>(m_servers.size());
  result.setupSeconds = m_setupSeconds;
  result.setupCpuSeconds = m_setupCpuSeconds;
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  // Emptied so that each pass waits for every server's ping-done again.
  g_finished.clear();

  const double cpuStart = CpuSeconds();
  const double mainCpuStart = MainThreadCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  for (const RVHandle& server : m_servers) {
    int hint = -1;
    // The tray's id pool limits how many are monitored at once; the rest
    // are refreshed once, which pings them the same way.
    if (!first)
      manager->RefreshNow(server, &hint);
    else if (manager->StartMonitoring(server, &hint) > 0)
      ++result.monitored;
    else
      manager->RefreshNow(server, &hint);
  }
  // Returns once every server has finished or limitSeconds has passed. In the second case finished
  // is below servers, and main reports that with exit code 3.
  win::PumpMessagesUntil([&] { return g_finished.size() >= m_servers.size(); }, std::chrono::seconds(limitSeconds));
  result.wallSeconds = Since(start);
  result.cpuSeconds = CpuSeconds() - cpuStart;
  result.mainCpuSeconds = MainThreadCpuSeconds() - mainCpuStart;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The peak of the whole run so far, not of this pass alone.
  result.peakKilobytes = usage.ru_maxrss;
  result.finished = static_cast<int>(g_finished.size());
  for (const RVHandle& server : m_servers) {
    MonitoredServerInfo info;
    int hint = -1;
    if (manager->GetServerInfo(server, &hint, &info) != RV_OK) continue;
    int state = info.data->GetState();
    // Each state that is not negative counts as answered, and so does RV_STATE_UP.
    if (state >= 0 || state == RV_STATE_UP) ++result.answered;
  }
  return result;
}
