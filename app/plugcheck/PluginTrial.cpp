// The trial loads of plug-in files, in turn, in a process of their own,
// before the program or rvprobe loads them (see plugins/PluginFileCheck.h):
// rvplugcheck, or the program itself started as its own helper. Each file gets every call the program makes,
// in the program's order: as the host loads it at start (its load, init,
// set-up, identity strings and capabilities, its teardown and unloading);
// then, as for the first server added to it, it is loaded again, a
// monitored server on a local port that answers nothing is added and
// pinged, and the trial quits as the program does once the worker has taken
// the ping (every network wait gives up then, the plug-in's ping code still
// runs), waits for the ping's return, stops monitoring the server (the
// plug-in's call for that runs on the worker), removes it and unloads the
// file. A file that throws as it loads, changes the program's signal
// handling or arms a timer in any call (win/signalstate.h: the program
// would set it back; here it is set back and the file refused), or leaves a
// thread running after its unload is refused: it would hit the next file
// here, and the program. Which file is tried, what it loaded and that it
// finished are reported on descriptor 3 (win/modulecheck.h); the process
// exits normally after the last. A fault or a hang in a file's code ends or
// holds this process only; its caller refuses the file and goes on with the
// files after it in another helper.
#include "PluginTrial.h"

#include "ExerciseAllocator.h"

#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVResult.h"
#include "data/RuntimeServerData.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"
#include "settings/RVSettings.h"
#include "win/module.h"
#include "win/modulecheck.h"
#include "win/signalstate.h"
#include "win/shutdown.h"
#include "win/text.h"
#include "win/window.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

// A sanitized helper reports the file's leaks at its normal exit; they are
// no fault a trial is about.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr wchar_t kWindowClass[] = L"RVPlugCheckHostWindow";
// The waits of a trial are for events; the caller's time limit for the file
// ends the process when one never comes.
constexpr auto kUntilEnded = std::chrono::hours(24);

bool g_pingDone = false;

// Ends the process: a file threw as it loaded (the system keeps what it
// started of it, and a throw out of a static constructor leaves the
// system's loader locked), or changed the process. The files after it go
// to another helper, so none is tried with a locked loader.
[[noreturn]] void Refuse(const std::string& why) {
  win::ReportTrialRefusal(why);
  std::_Exit(0);
}

win::LRESULT WindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == RVHM_PINGDONE && (lParam & ~RV_PINGDONE_INTERIM) != 0) g_pingDone = true;
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

bool IsExtender(std::wstring path) {
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return path.size() >= 11 && path.compare(path.size() - 11, 11, L".rvpluginex") == 0;
}

// One port number on 127.0.0.1 for UDP and TCP: datagrams are taken and
// connections accepted by the system, and nothing is ever answered.
class SilentPort {
 public:
  SilentPort() {
    for (int attempt = 0; attempt < 16 && !m_port; ++attempt) {
      Close();
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (m_udp < 0 || bind(m_udp, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
          getsockname(m_udp, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        continue;
      m_tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (m_tcp >= 0 && bind(m_tcp, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_tcp, 8) == 0)
        m_port = ntohs(address.sin_port);
    }
  }
  ~SilentPort() { Close(); }
  int Port() const { return m_port; }

 private:
  void Close() {
    if (m_udp >= 0) close(m_udp);
    if (m_tcp >= 0) close(m_tcp);
    m_udp = m_tcp = -1;
  }
  int m_udp = -1, m_tcp = -1, m_port = 0;
};

// The first server's part: loaded again, a monitored server added and
// pinged, the program's quit, the server no longer monitored and removed. A
// file the host refuses is no fault of this check (the host says why at its
// start), unless its code threw.
void TryFirstServer(ServerPlugin& plugin) {
  SilentPort silent;
  if (!silent.Port()) throw std::runtime_error("no local port for the trial's server");
  auto* settings = new RVSettings();
  auto* data = new RuntimeServerData();
  settings->WriteLock();
  settings->SetServerAddress(L"127.0.0.1");
  settings->SetServerPort(silent.Port());
  settings->SetTimeout(1);
  settings->SetPluginHandle(plugin.GetHandle());
  settings->SetServerType(plugin.GetName());
  settings->WriteUnlock();
  settings->StartMonitoring();
  RVHandle server = settings->GetServerHandle();
  const int added = plugin.AddServer(&server, settings, data, true);
  if (!plugin.LoadThrow().empty()) Refuse(win::WideToUtf8(plugin.LoadThrow()));
  if (added == RV_OK) {
    win::ReportTrialLibraries();
    data->SetBusy(true);
    if (plugin.Ping(&server) == RV_OK) {
      // The quit begins once the worker has the ping: the plug-in's ping
      // code runs either way, and its network waits give up at once.
      while (!win::PumpMessagesUntil([&plugin, &server] { return plugin.CommandTaken(&server); }, kUntilEnded)) {
      }
      win::BeginShutdown();
      while (!win::PumpMessagesUntil([] { return g_pingDone; }, kUntilEnded)) {
      }
    }
    win::BeginShutdown();
    // Unticking Monitor: the worker makes the plug-in's call for it, then
    // the removal waits for the worker.
    settings->StopMonitoring();
    plugin.SetMonitored(&server, false);
    plugin.RemoveServer(&server);
  }
  settings->Release();
  data->Release();
}

void Trial(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  const std::wstring folder = slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
  const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  g_pingDone = false;

  if (IsExtender(path)) {
    ServerPluginExtender extender(file, folder);
    win::PumpPendingMessages();
    if (!extender.LoadThrow().empty()) Refuse(win::WideToUtf8(extender.LoadThrow()));
    if (win::HMODULE module = win::LoadLibrary(path)) {
      win::ReportTrialLibraries();
      win::FreeLibrary(module);
    }
    return;
  }
  ServerPlugin plugin(file, folder);
  win::PumpPendingMessages();
  if (!plugin.LoadThrow().empty()) Refuse(win::WideToUtf8(plugin.LoadThrow()));
  if (plugin.IsValid()) TryFirstServer(plugin);
  win::PumpPendingMessages();
}

void SetUpHostWindow() {
  win::SetGuiThread();
  win::WNDCLASS wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);
  PluginHostWindow::Set(win::CreateWindow(kWindowClass, L"rvplugcheck", wc.hInstance));
}

std::size_t ThreadCount() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

// Why the file is refused for what it changed or left behind; empty when
// it did neither. Threads still ending are waited for: one that never ends
// holds the trial until its time limit (the waiting is reported first).
std::string LeftBehind(std::size_t threadsBefore) {
  // What it changed after its last call: the program would set it back at
  // its next call into any plug-in.
  win::RestoreSignalHandling();
  const std::string changed = win::TakeSignalHandlingChange();
  if (!changed.empty()) return changed;
  const std::size_t threads = ThreadCount();
  if (threads > threadsBefore) {
    win::ReportTrialWaiting("it left " + std::to_string(threads - threadsBefore) +
                            " thread(s) running after its unload");
    while (ThreadCount() > threadsBefore) usleep(1000);
  }
  return {};
}

}  // namespace

namespace PluginTrial {

bool Asked(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], kArgument) == 0; }

int Main(int argc, char** argv) {
  if (argc < 3 || !win::BeginTrial(argv[1])) {
    std::fputs("usage: rvplugcheck PARENT-PID PLUGIN-FILE...\n", stderr);
    return 2;
  }
  try {
    SetUpHostWindow();
    // As the program does: every call into a plug-in is followed by a check
    // that sets back what it changed; here the change refuses the file.
    win::KeepSignalHandling();
    for (int i = 2; i < argc; ++i) {
      const std::size_t threads = ThreadCount();
      win::ReportTrialStart(static_cast<std::size_t>(i - 2));
      win::EndShutdown();
      Trial(win::Utf8ToWide(argv[i]));
      const std::string left = LeftBehind(threads);
      if (!left.empty()) Refuse(left);
      ExerciseAllocator();
      win::ReportTrialFinished();
    }
  } catch (const std::bad_alloc&) {
    win::ReportTrialFailure("it ran out of memory");
    std::_Exit(1);
  } catch (const std::exception& e) {
    win::ReportTrialFailure(e.what());
    std::_Exit(1);
  }
  // A normal exit: what the files left to run at exit runs here too.
  return 0;
}

}  // namespace PluginTrial
