#include "ProbeHost.h"

#include "ConsoleReply.h"
#include "admin/RCONConnection.h"
#include "RVHostApi/RVConsoleCommandMsg.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "RVServices/RVResult.h"
#include "data/RuntimeServerData.h"
#include "plugins/PluginFileCheck.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/ServerPlugin.h"
#include "settings/RVSettings.h"
#include "win/module.h"
#include "win/shutdown.h"
#include "win/window.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr wchar_t kWindowClass[] = L"RVProbeHostWindow";
// Beyond the server's time-out, how long a ping may take before the probe
// gives up on it.
constexpr int kPingGraceSeconds = 30;
// A console exchange ends by itself within twice the time-out and this; the
// probe waits longer, so that it prints whatever the console received.
constexpr int kConsoleLimitSeconds =
    (RCONConnection::kReplyLimitMs + RCONConnection::kExchangeMarginMs + 999) / 1000;

// The handle of the ping the window waits for, and whether it is over.
RVHandle g_waitingFor("");
bool g_pingDone = false;
// A worker given up on still runs plug-in code: nothing of the plug-in may go.
bool g_workersLeft = false;

}  // namespace

win::LRESULT ProbeHost::WindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == RVHM_PINGDONE) {
    // Interim results (flag 4 alone) are not the end of the ping.
    if (wParam && (lParam & ~RV_PINGDONE_INTERIM) != 0 && *reinterpret_cast<RVHandle*>(wParam) == g_waitingFor)
      g_pingDone = true;
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

ProbeHost::ProbeHost() {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &ProbeHost::WindowProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);
  m_window = win::CreateWindow(kWindowClass, L"rvprobe", wc.hInstance);
  PluginHostWindow::Set(m_window);
}

ProbeHost::~ProbeHost() {
  // After a ping given up on, its worker stops as the program's do at a
  // quit: its waits give up at once and one held elsewhere is left running,
  // with nobody blamed (removing the server would wait for it and then call
  // the plug-in faulty).
  if (m_plugin && win::IsShuttingDown() && !m_plugin->StopAllWorkers()) {
    g_workersLeft = true;
    (void)m_plugin.release();
    return;
  }
  if (m_added) m_plugin->RemoveServer(&m_server);
  m_plugin.reset();
  if (m_settings) m_settings->Release();
  if (m_data) m_data->Release();
  PluginHostWindow::Set(nullptr);
  if (m_window) win::DestroyWindow(m_window);
  win::UnregisterClass(kWindowClass, win::GetModuleHandle(nullptr));
}

bool ProbeHost::Load(const std::wstring& path) {
  std::size_t slash = path.rfind(L'/');
  std::wstring folder = slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Tried in a helper process first, as the program does: a file that
  // crashes or hangs there is refused, with why.
  const PluginFileCheck::Verdict verdict = PluginFileCheck::Check({folder + file}).front();
  if (verdict.kind != PluginFileCheck::Verdict::kLoad) {
    if (verdict.kind == PluginFileCheck::Verdict::kRefused)
      RVError::GetInstance()->SetError(L"Plugin Error",
                                       PluginFileCheck::RefusalReport(folder + file, verdict, false).c_str());
    return false;
  }
  m_plugin = std::make_unique<ServerPlugin>(file, folder);
  return m_plugin->IsValid();
}

bool ProbeHost::AddServer(const std::wstring& host, int port, int timeout, const std::wstring* consolePassword,
                          const std::wstring* mailboxUser, const std::wstring& mailboxCaFile) {
  m_settings = new RVSettings();
  m_data = new RuntimeServerData();
  m_settings->WriteLock();
  m_settings->SetServerAddress(host);
  m_settings->SetServerPort(port);
  m_settings->SetTimeout(timeout);
  m_settings->SetUserSetServerName(host + L":" + std::to_wstring(port));
  m_settings->SetPluginHandle(m_plugin->GetHandle());
  m_settings->SetServerType(m_plugin->GetName());
  m_settings->WriteUnlock();
  m_server = m_settings->GetServerHandle();
  if ((consolePassword || mailboxUser) &&
      !StoreLogin(consolePassword ? *consolePassword : L"", mailboxUser, mailboxCaFile))
    return false;
  m_added = m_plugin->AddServer(&m_server, m_settings, m_data) == RV_OK;
  return m_added;
}

ProbeHost::PingEnd ProbeHost::PingOnce(int timeout) {
  g_waitingFor = m_server;
  g_pingDone = false;
  m_data->SetBusy(true);
  if (m_plugin->Ping(&m_server) != RV_OK) return PingEnd::kNotStarted;
  bool done = win::PumpMessagesUntil([] { return g_pingDone; }, std::chrono::seconds(PingWaitSeconds(timeout)));
  m_data->SetBusy(false);
  if (done) return PingEnd::kDone;
  // Given up on: the plug-in's session is abandoned as at the program's quit.
  win::BeginShutdown();
  return PingEnd::kGaveUp;
}

int ProbeHost::PingWaitSeconds(int timeout) { return timeout + kPingGraceSeconds; }

bool ProbeHost::WorkersLeftRunning() { return g_workersLeft; }

int ProbeHost::Join(const std::wstring& application, const std::map<int, std::wstring>& params,
                    const std::wstring& custom) {
  m_settings->WriteLock();
  m_settings->SetJoinApp(application);
  m_settings->SetJoinCustomParams(custom);
  // A parameter the plug-in did not declare cannot be set, as in the Join pane.
  for (const auto& [id, value] : params) m_settings->SetJoinParamValue(id, value);
  m_settings->WriteUnlock();
  return m_plugin->Join(&m_server);
}

bool ProbeHost::StoreLogin(const std::wstring& password, const std::wstring* user, const std::wstring& caFile) {
  // "Servers\<server>\<plug-in GUID>", the key the plug-in's session reads.
  const RVHandle plugin = m_plugin->GetHandle();
  std::wstring key = L"Servers\\";
  for (const char* p = m_server.toCharString(); *p; ++p) key += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  key += L'\\';
  for (const char* p = plugin.toCharString(); *p; ++p) key += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  QFRegTool reg;
  if (reg.OpenKey(key) != 0) return false;
  const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
  bool stored = reg.AddCodedStr(L"Password", password, pair.start, pair.step) == 0 &&
                reg.AddDword(L"Remember", 1) == 0;
  if (user) {
    const CodingPair userPair = CodingPairs::Get(CodingUse::MailboxUsername);
    stored = stored && reg.AddCodedStr(L"Username", *user, userPair.start, userPair.step) == 0;
  }
  if (!caFile.empty()) stored = stored && reg.AddStr(L"CAFile", caFile) == 0;
  reg.CloseKey();
  return stored;
}

int ProbeHost::SendConsoleCommand(const std::wstring& command, int timeout, ConsoleReply& reply) {
  RVConsoleCommandMsg msg{&m_server, command.c_str(), &reply};
  int result = RV_PLUGIN_ERROR;
  try {
    result = static_cast<int>(
        m_plugin->SendToPlugin(&m_server, RVPM_CONSOLECOMMAND, reinterpret_cast<win::WPARAM>(&msg), 0));
  } catch (...) {
    m_plugin->ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
  if (result == RV_OK || result == RV_FAIL)
    win::PumpMessagesUntil([&reply] { return reply.IsComplete(); },
                           std::chrono::seconds(2 * std::clamp(timeout, 0, 3600) + kConsoleLimitSeconds +
                                                kPingGraceSeconds));
  return result;
}
