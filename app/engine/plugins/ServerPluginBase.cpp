#include "plugins/ServerPluginBase.h"

#include "RVHostApi/RVAddServerMsg.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVHostApi/RVPluginStrings.h"
#include "RVHostApi/RVShowPaneMsg.h"
#include "RVServices/RVError.h"
#include "RVServices/RVPluginMenu.h"
#include "RVServices/RVResult.h"
#include "data/RuntimeServerData.h"
#include "host/LeftToExit.h"
#include "panes/CPluginPane.h"
#include "plugins/PluginCheckCache.h"
#include "plugins/PluginCode.h"
#include "plugins/PluginGate.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/PluginLoadMark.h"
#include "plugins/RefusalText.h"
#include "settings/RVSettings.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/text.h"
#include "win/window.h"

#include <memory>
#include <stdexcept>

namespace {

constexpr wchar_t kPluginError[] = L"Plugin Error";
constexpr int kStringBuffer = 512;

void Report(const std::wstring& text) { RVError::GetInstance()->SetError(kPluginError, text.c_str()); }

}  // namespace

ServerPluginBase::ServerPluginBase(const std::wstring& fileName, const std::wstring& folder)
    : m_fileName(fileName),
      m_folder(folder),
      m_path(folder + fileName),
      m_pathUtf8(win::WideToUtf8(m_path)),
      m_codeFile(PluginCode::Register(m_pathUtf8)),
      m_signalCheck(std::make_shared<SignalHandlingCheck::Plugin>(fileName)) {
  try {
    // A load that fails without rejecting the library has reported already;
    // without a library there is nothing to read the identity from.
    if (Load() != RV_OK) throw std::runtime_error("Plugin could not be loaded");
    ReadIdentity();
  } catch (...) {
    m_valid = false;
    // One entry per refused file: a refusal that said why needs no second.
    if (!m_refusalReported) ReportInitError(L"An error occured while initializing plugin ");
  }
}

ServerPluginBase::~ServerPluginBase() {
  if (IsLoaded() && !m_keepLoaded) ServerPluginBase::Unload();
  // The table of its servers is left to the process's end with them.
  if (LeftToExit::Enabled() && !m_servers.empty()) LeftToExit::Keep(std::move(m_servers));
}

void ServerPluginBase::ReadIdentity() {
  std::wstring guid = LoadPluginString(IDS_PLUGIN_GUID);
  if (guid.empty()) {
    ReportRefusal(L"The plugin " + m_fileName + L" did not contain a plugin GUID.");
    throw std::invalid_argument("Plugin did not have IDS_PLUGIN_GUID string");
  }
  m_handle = guid;
  m_name = LoadPluginString(IDS_PLUGIN_NAME);
  if (m_name.empty()) {
    ReportRefusal(L"The plugin " + m_fileName + L" did not contain a plugin name.");
    throw std::invalid_argument("Plugin did not have IDS_PLUGIN_NAME string");
  }
  m_version = LoadPluginString(IDS_PLUGIN_VERSION);
  m_interfaceVersion = LoadPluginString(IDS_PLUGIN_INTERFACEVERSION);
  for (unsigned i = 0; i < 4; ++i) m_credits[i] = LoadPluginString(IDS_PLUGIN_CREDITS + i);
  m_notice = LoadPluginString(IDS_PLUGIN_NOTICE);
}

void ServerPluginBase::ReportInitError(const std::wstring& prefix) const {
  ReportRefusal(prefix + L"\"" + m_fileName + L"\".\r\nPlease contact the Author.");
}

void ServerPluginBase::ReportRefusal(const std::wstring& text) const {
  Report(text);
  m_refusalReported = true;
  m_refusalText = text;
}

std::wstring ServerPluginBase::RefusedText(const std::wstring& fileName, const std::wstring& why) {
  std::wstring text = L"The plugin " + fileName + L" is not a valid Ravensight plugin.";
  return why.empty() ? text : text + L"\r\n" + why;
}

void ServerPluginBase::ReportRefused(const std::wstring& fileName, const std::wstring& why) {
  Report(RefusedText(fileName, why));
}

void ServerPluginBase::ReportPluginError() const { ReportPluginError(m_fileName); }

void ServerPluginBase::ReportPluginError(const std::wstring& fileName) {
  Report(L"An error occured in the plugin " + fileName + L".\r\nPlease contact the Author.");
}

IRVServerSettings* ServerPluginBase::GetServerSettings(const RVHandle& server) const {
  auto it = m_servers.find(server);
  return it == m_servers.end() ? nullptr : it->second.settings;
}

std::wstring ServerPluginBase::LoadPluginString(unsigned id) const {
  wchar_t buffer[kStringBuffer] = {};
  int length = win::LoadString(m_module, id, buffer, kStringBuffer);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool ServerPluginBase::AskCapability(int id) {
  return SendToPlugin(nullptr, RVPM_CAPABILITY, static_cast<win::WPARAM>(id), 0) != 0;
}

void ServerPluginBase::FreeModule() {
  if (!m_module) return;
  PluginCode::SetCode(m_codeFile, {});
  win::FreeLibrary(m_module);
  m_module = nullptr;
}

void ServerPluginBase::ForgetLibrary() {
  // A rejected library is freed, not just forgotten: its detach then cleans up.
  {
    PluginGate gate(m_codeFile, m_pathUtf8, PluginCode::Place::kLoad);
    FreeModule();
  }
  m_window = nullptr;
  m_ping = nullptr;
  m_unmonitored = nullptr;
}

template <typename Code>
void ServerPluginBase::RunStartCode(Code&& code) {
  try {
    code();
  } catch (...) {
    m_loadThrow = L"it threw " + win::Utf8ToWide(win::CurrentExceptionText()) + L" while loading";
    PluginLoadMark::Threw(m_pathUtf8, win::WideToUtf8(m_loadThrow), false);
    ReportRefusal(RefusalText::Text(m_path, RefusalText::Ground::kThisStart, m_loadThrow));
    throw std::invalid_argument("Plugin threw while loading");
  }
}

int ServerPluginBase::Load() {
  if (m_module) return RV_OK;  // a second load would leak a reference
  SignalHandlingCheck check(m_signalCheck);
  // Marked as under way until it returns (PluginLoadMark: a process ended
  // meanwhile leaves a doubt), and gated (a hang or a crash in it is the
  // file's).
  PluginCode::Prepare(m_codeFile, PluginCheckCache::Identity(m_pathUtf8));
  struct Marked {
    std::string path;
    explicit Marked(std::string p) : path(std::move(p)) { PluginLoadMark::Begin(path); }
    ~Marked() { PluginLoadMark::End(path); }
  } marked(m_pathUtf8);
  PluginGate gate(m_codeFile, m_pathUtf8, PluginCode::Place::kLoad);
  try {
    m_module = win::LoadLibrary(m_path);
    if (m_module) PluginCode::SetCode(m_codeFile, win::ModuleCodeRanges(m_module));
    if (!m_module) {
      if (win::LoadThrew()) {
        m_loadThrow = win::GetLoadError();
        // Kept at once; where the throw left the system's loader locked the
        // program starts again without the file (no return).
        PluginLoadMark::Threw(marked.path, win::WideToUtf8(m_loadThrow), win::LoaderLockedByAThrow());
      }
      // A throw is the file's doing, kept as a refusal; anything else the
      // system's loader could not load.
      ReportRefusal(m_loadThrow.empty() ? RefusedText(m_fileName, win::GetLoadError())
                                        : RefusalText::Text(m_path, RefusalText::Ground::kThisStart, m_loadThrow));
      throw std::invalid_argument("Plugin failed to load");
    }
    auto init = reinterpret_cast<RVPluginInitFn>(win::GetProcAddress(m_module, RV_PLUGIN_INIT_EXPORT));
    if (init) RunStartCode([&] { init(PluginHostWindow::Get(), 0, &m_window); });
    m_ping = reinterpret_cast<RVPluginPingFn>(win::GetProcAddress(m_module, RV_PLUGIN_PING_EXPORT));
    m_unmonitored =
        reinterpret_cast<RVPluginUnmonitoredFn>(win::GetProcAddress(m_module, RV_PLUGIN_UNMONITORED_EXPORT));
    if (!init || !m_ping) {
      ReportRefusal(L"The File \"" + m_fileName + L"\" \r\ndoes not appear to be a valid plugin.\r\n" +
             L"Remove the file from the plugins directory, \r\n" +
             L"and contact the author if you believe this \r\n" + L"messaage is in error.");
      throw std::invalid_argument("Plugin did not have a valid functional interface");
    }
    RunStartCode([&] { SendToPlugin(nullptr, RVPM_SETUP, 0, 0); });
    return RV_OK;
  } catch (const std::invalid_argument&) {
    m_valid = false;
    ForgetLibrary();
    throw;
  } catch (...) {
    m_valid = false;
    ForgetLibrary();
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}

int ServerPluginBase::Unload() {
  SignalHandlingCheck check(m_signalCheck);
  try {
    SendToPlugin(nullptr, RVPM_TEARDOWN, 0, 0);
    {
      // The library's own detach, told apart from the teardown message.
      PluginGate gate(m_codeFile, m_pathUtf8, PluginCode::Place::kDetach);
      FreeModule();
    }
    m_window = nullptr;
    m_ping = nullptr;
    m_unmonitored = nullptr;
    return RV_OK;
  } catch (...) {
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}

void ServerPluginBase::PointServerAt(RVHandle* server, ServerPluginBase* plugin) {
  auto it = m_servers.find(*server);
  if (it == m_servers.end()) return;
  // Only the host's own objects carry the back-pointer.
  if (it->second.hostSettings) it->second.hostSettings->SetPlugin(plugin);
  if (it->second.hostData) it->second.hostData->SetPlugin(plugin);
}

namespace {

// Where a message finds the plug-in, for the words of a crash in it.
PluginCode::Place PlaceOf(win::UINT message) {
  switch (message) {
    case RVPM_SETUP: return PluginCode::Place::kLoad;
    case RVPM_ADDSERVER: return PluginCode::Place::kAddServer;
    case RVPM_REMOVESERVER: return PluginCode::Place::kRelease;
    case RVPM_TEARDOWN: return PluginCode::Place::kTeardown;
    case RVPM_CAPABILITY: return PluginCode::Place::kCapability;
    default: return PluginCode::Place::kCall;
  }
}

}  // namespace

win::LRESULT ServerPluginBase::SendToPlugin(RVHandle* server, win::UINT message, win::WPARAM wParam,
                                            win::LPARAM lParam) {
  SignalHandlingCheck check(m_signalCheck);
  PluginGate gate(m_codeFile, m_pathUtf8, PlaceOf(message));
  if (!server) return win::SendMessage(m_window, message, wParam, lParam);
  struct Reset {
    ServerPluginBase* self;
    RVHandle* server;
    ~Reset() { self->PointServerAt(server, nullptr); }
  };
  PointServerAt(server, this);
  Reset reset{this, server};
  return win::SendMessage(m_window, message, wParam, lParam);
}

int ServerPluginBase::AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data) {
  std::unique_ptr<RVAddServerMsg> msg;
  try {
    try {
      if (!m_module) Load();
    } catch (const std::invalid_argument&) {
      return RV_PLUGIN_ERROR;  // refused, and reported so
    }
    if (!m_window) {
      ForgetLibrary();
      return RV_PLUGIN_ERROR;
    }
    // An entry already there stays.
    m_servers.emplace(*server, ServerEntry{settings, data, dynamic_cast<RVSettings*>(settings),
                                           dynamic_cast<RuntimeServerData*>(data)});
    msg.reset(new RVAddServerMsg{server, data, settings});
    SendToPlugin(server, RVPM_ADDSERVER, reinterpret_cast<win::WPARAM>(msg.get()), 0);
    msg.reset();
    ++m_serverCount;
    return RV_OK;
  } catch (...) {
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}

int ServerPluginBase::RemoveServer(RVHandle* server) {
  int result = RV_OK;
  // At the process's end the windows are gone, so no pane can be attached
  // during the call, and the table goes with the process: two lookups and
  // a free less for each of 100,000 servers.
  RVHandle* pointed = m_leavingAtEnd ? nullptr : server;
  try {
    if (m_window) SendToPlugin(pointed, RVPM_REMOVESERVER, reinterpret_cast<win::WPARAM>(server), 0);
  } catch (...) {
    ReportPluginError();
    result = RV_PLUGIN_ERROR;
  }
  // The settings and live data may die with the server: keep no pointer to them.
  if (!m_leavingAtEnd) m_servers.erase(*server);
  return result;
}

int ServerPluginBase::Ping(RVHandle* server) {
  RVPluginPingFn ping = m_ping;
  if (!ping) return RV_PLUGIN_ERROR;
  // A worker given up on may still be in here when this object is gone:
  // after the call nothing of the object is touched.
  std::shared_ptr<SignalHandlingCheck::Plugin> plugin = m_signalCheck;
  SignalHandlingCheck check(plugin);
  PluginGate gate(m_codeFile, m_pathUtf8, PluginCode::Place::kPing);
  try {
    ping(server);
    return RV_OK;
  } catch (...) {
    ReportPluginError(plugin->fileName);
    return RV_PLUGIN_ERROR;
  }
}

int ServerPluginBase::Unmonitored(RVHandle* server) {
  RVPluginUnmonitoredFn unmonitored = m_unmonitored;
  if (!unmonitored) return RV_OK;
  std::shared_ptr<SignalHandlingCheck::Plugin> plugin = m_signalCheck;
  SignalHandlingCheck check(plugin);
  PluginGate gate(m_codeFile, m_pathUtf8, PluginCode::Place::kUnmonitored);
  try {
    unmonitored(server);
    return RV_OK;
  } catch (...) {
    ReportPluginError(plugin->fileName);
    return RV_PLUGIN_ERROR;
  }
}

int ServerPluginBase::ShowInPane(RVHandle* server, IRVPluginPane* pane) {
  auto* wrapper = dynamic_cast<CPluginPane*>(pane);
  if (!wrapper || wrapper->GetPlugin() != this) return RV_OUT_OF_RANGE;
  try {
    RVShowPaneMsg msg{server, pane};
    SendToPlugin(server, RVPM_SHOWPANE, reinterpret_cast<win::WPARAM>(&msg), 3);
    return RV_OK;
  } catch (...) {
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}

int ServerPluginBase::FillContextMenu(RVHandle* server, RVPluginMenu* menu) {
  try {
    return static_cast<int>(SendToPlugin(server, RVPM_CONTEXTMENU, reinterpret_cast<win::WPARAM>(server),
                                         reinterpret_cast<win::LPARAM>(menu)));
  } catch (...) {
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}
