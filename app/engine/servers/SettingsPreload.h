// The saved servers' settings read on a thread of its own while the program
// starts (the plug-ins load meanwhile), for the load to take instead of
// reading each server again. What it read is taken only while nothing has
// been committed to the store since it began; it writes nothing (a server
// whose load would write, an older layout brought forward, is left to the
// load).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "win/registry.h"

class IManagedSettings;
class IServerEnvironment;

class SettingsPreload {
 public:
  // Starts reading at once.
  explicit SettingsPreload(IServerEnvironment* env);
  // Stops the reading and releases whatever was not taken.
  ~SettingsPreload();
  SettingsPreload(const SettingsPreload&) = delete;
  SettingsPreload& operator=(const SettingsPreload&) = delete;

  // Waits for the reading to end.
  void Wait();
  // Waits for the reading to end. False (and nothing to take) when the
  // store has changed since it began; call it inside the transaction that
  // loads, so that nothing changes between the check and the load.
  bool Finish();
  // The settings read for a server key, loaded, with the caller's
  // reference; null when there are none (or before Finish).
  IManagedSettings* Take(const std::wstring& keyName);
  // Every server key's name in the order the store lists them, as the
  // reading found them; null when the list was cut short (or before Finish).
  const std::vector<std::wstring>* KeyNames() const;

 private:
  void Run();
  // Loads names first, first + step, ... into out.
  void Read(const std::vector<std::wstring>& names, std::size_t first, std::size_t step,
            std::unordered_map<std::wstring, IManagedSettings*>& out);
  bool Stopped() const;
  void Discard();

  IServerEnvironment* m_env;
  std::unique_ptr<win::RegStateMark> m_mark;  // made before the first read
  std::unordered_map<std::wstring, IManagedSettings*> m_loaded;
  std::vector<std::wstring> m_keyNames;
  bool m_listed = false;
  std::atomic<bool> m_stop{false};
  bool m_finished = false;
  std::thread m_thread;
};
