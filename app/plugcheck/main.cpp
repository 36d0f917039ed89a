// rvplugcheck PARENT-PID FILE: the trial load of one plug-in file, in a
// process of its own, before the program or rvprobe loads it (see
// plugins/PluginFileCheck.h). The file is loaded as the host loads it at
// start (its init, its setup, its identity strings and capabilities, its
// teardown and unloading); then, as for the first server added to it, it is
// loaded again, a server on a local port that answers nothing is added and
// pinged for a moment, and the process quits as the program does (the
// ping given up, the server removed, the file unloaded) and exits normally.
// What it loaded and that it finished are reported on descriptor 3 (win/
// modulecheck.h). A fault or a hang in the file's code ends or holds this
// process only; its caller refuses the file.
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVResult.h"
#include "data/RuntimeServerData.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"
#include "settings/RVSettings.h"
#include "win/module.h"
#include "win/modulecheck.h"
#include "win/shutdown.h"
#include "win/text.h"
#include "win/window.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <new>
#include <string>

// A sanitized helper reports the file's leaks at its normal exit; they are
// no fault a trial is about.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr wchar_t kWindowClass[] = L"RVPlugCheckHostWindow";
// How long the ping runs before the trial quits, and how long the quit may
// take to end it (every network wait gives up at once then).
constexpr auto kPingMoment = std::chrono::milliseconds(200);
constexpr auto kPingEndWait = std::chrono::seconds(2);

bool g_pingDone = false;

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

// The first server's part: loaded again, a server added and pinged, the
// program's quit. A file the host refuses is no fault of this check: the
// host says why at its start.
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
  RVHandle server = settings->GetServerHandle();
  if (plugin.AddServer(&server, settings, data, false) == RV_OK) {
    win::ReportTrialLibraries();
    data->SetBusy(true);
    if (plugin.Ping(&server) == RV_OK) {
      // The moment counts from the plug-in's own ping: a worker slow to come
      // up (a loaded machine, the sanitizers) must not let the trial end
      // before the plug-in was pinged at all.
      win::PumpMessagesUntil([&plugin, &server] { return plugin.CommandTaken(&server); }, kPingEndWait);
      win::PumpMessagesUntil([] { return g_pingDone; }, kPingMoment);
      win::BeginShutdown();
      win::PumpMessagesUntil([] { return g_pingDone; }, kPingEndWait);
    }
    win::BeginShutdown();
    plugin.RemoveServer(&server);
  }
  settings->Release();
  data->Release();
}

void Trial(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  const std::wstring folder = slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
  const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);

  win::SetGuiThread();
  win::WNDCLASS wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);
  PluginHostWindow::Set(win::CreateWindow(kWindowClass, L"rvplugcheck", wc.hInstance));

  if (IsExtender(path)) {
    ServerPluginExtender extender(file, folder);
    win::PumpPendingMessages();
    if (win::HMODULE module = win::LoadLibrary(path)) {
      win::ReportTrialLibraries();
      win::FreeLibrary(module);
    }
    return;
  }
  ServerPlugin plugin(file, folder);
  win::PumpPendingMessages();
  if (plugin.IsValid()) TryFirstServer(plugin);
  win::PumpPendingMessages();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !win::BeginTrial(argv[1])) {
    std::fputs("usage: rvplugcheck PARENT-PID PLUGIN-FILE\n", stderr);
    return 2;
  }
  try {
    Trial(win::Utf8ToWide(argv[2]));
  } catch (const std::bad_alloc&) {
    win::ReportTrialFailure("it ran out of memory");
    std::_Exit(1);
  } catch (const std::exception& e) {
    win::ReportTrialFailure(e.what());
    std::_Exit(1);
  }
  win::ReportTrialFinished();
  // A normal exit: what the file left to run at exit runs here too.
  return 0;
}
