#include "servers/SettingsPreload.h"

#include "RVServices/QFRegTool.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"
#include "servers/ServerTexts.h"
#include "settings/SettingsText.h"
#include "win/shutdown.h"
#include "win/sync.h"

#include <algorithm>
#include <vector>

SettingsPreload::SettingsPreload(IServerEnvironment* env) : m_env(env) {
  // Without it the servers' settings are read as they are loaded (Finish
  // finds nothing read).
  win::StartThread(m_thread, [this] { Run(); }, "the saved servers' settings are read as they are loaded");
}

SettingsPreload::~SettingsPreload() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  Discard();
}

void SettingsPreload::Run() {
  // Made here, not by the caller: it waits for the store's check at start.
  m_mark = std::make_unique<win::RegStateMark>();
  {
    win::RegReadTransaction state;
    QFRegTool reg;
    if (reg.OpenExistingKey(ServerTexts::kServersKey) != 0) return;
    std::wstring name;
    long rc = reg.NextKey(name, 0);
    for (; rc == 0 && !Stopped(); rc = reg.NextKey(name, 0)) m_keyNames.push_back(name);
    m_listed = rc == win::ERROR_NO_MORE_ITEMS;
    reg.CloseKey();
  }
  // A few threads, each on a connection of its own: a server of every
  // setting is dozens of values.
  const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  std::vector<std::unordered_map<std::wstring, IManagedSettings*>> parts(count);
  std::vector<std::thread> readers;
  std::vector<unsigned> unread;  // parts no thread could be started for: read on this one
  for (unsigned i = 1; i < count; ++i) {
    std::thread reader;
    if (win::StartThread(reader, [&, i] { Read(m_keyNames, i, count, parts[i]); },
                         "the saved servers' settings are read on fewer threads"))
      readers.push_back(std::move(reader));
    else
      unread.push_back(i);
  }
  Read(m_keyNames, 0, count, parts[0]);
  for (unsigned i : unread) Read(m_keyNames, i, count, parts[i]);
  for (std::thread& reader : readers) reader.join();
  for (auto& part : parts) m_loaded.merge(part);
}

void SettingsPreload::Read(const std::vector<std::wstring>& names, std::size_t first, std::size_t step,
                           std::unordered_map<std::wstring, IManagedSettings*>& out) {
  // One state of the store, and no writes: they are refused and counted.
  win::RegReadTransaction state;
  for (std::size_t i = first; i < names.size() && !Stopped(); i += step) {
    if (HandleText(RVHandle(names[i].c_str())) != names[i]) continue;  // the load moves it
    IManagedSettings* settings = m_env->NewSettings();
    if (!settings) break;
    const auto refused = win::RegReadTransaction::RefusedWrites();
    if (settings->Load(RVHandle(names[i].c_str())) == RV_OK && win::RegReadTransaction::RefusedWrites() == refused)
      out.emplace(names[i], settings);
    else
      settings->Release();
  }
}

bool SettingsPreload::Stopped() const { return m_stop || win::IsShuttingDown(); }

void SettingsPreload::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

bool SettingsPreload::Finish() {
  Wait();
  m_finished = true;
  if (m_mark && m_mark->Unchanged()) return true;
  Discard();
  return false;
}

const std::vector<std::wstring>* SettingsPreload::KeyNames() const {
  return m_finished && m_listed ? &m_keyNames : nullptr;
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
  m_keyNames.clear();
  m_listed = false;
}
