#include "servers/SettingsPreload.h"

#include "RVServices/QFRegTool.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"
#include "servers/ServerTexts.h"
#include "settings/SettingsText.h"
#include "win/shutdown.h"

SettingsPreload::SettingsPreload(IServerEnvironment* env) : m_env(env), m_thread([this] { Run(); }) {}

SettingsPreload::~SettingsPreload() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  Discard();
}

void SettingsPreload::Run() {
  // One state of the store, and no writes: they are refused and counted.
  win::RegReadTransaction state;
  QFRegTool reg;
  if (state.Status() != win::ERROR_SUCCESS || reg.OpenExistingKey(ServerTexts::kServersKey) != 0) return;
  std::wstring name;
  for (long rc = reg.NextKey(name, 0); rc == 0 && !m_stop && !win::IsShuttingDown(); rc = reg.NextKey(name, 0)) {
    RVHandle handle(name.c_str());
    if (HandleText(handle) != name) continue;  // the load deletes it
    IManagedSettings* settings = m_env->NewSettings();
    if (!settings) break;
    const auto refused = win::RegReadTransaction::RefusedWrites();
    if (settings->Load(handle) == RV_OK && win::RegReadTransaction::RefusedWrites() == refused &&
        m_loaded.emplace(name, settings).second)
      continue;
    settings->Release();
  }
  reg.CloseKey();
}

void SettingsPreload::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

bool SettingsPreload::Finish() {
  Wait();
  m_finished = true;
  if (m_mark.Unchanged()) return true;
  Discard();
  return false;
}

IManagedSettings* SettingsPreload::Take(const std::wstring& keyName) {
  if (!m_finished) return nullptr;
  auto it = m_loaded.find(keyName);
  if (it == m_loaded.end()) return nullptr;
  IManagedSettings* settings = it->second;
  m_loaded.erase(it);
  return settings;
}

void SettingsPreload::Discard() {
  for (auto& [name, settings] : m_loaded) settings->Release();
  m_loaded.clear();
}
