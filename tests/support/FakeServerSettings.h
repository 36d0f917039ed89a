// A server's settings for tests of plug-in code: the values a query reads,
// set directly; join parameters in a map; the rest keeps its defaults. It
// counts lock brackets so that tests can check that every lock was released.
#pragma once

#include <atomic>

#include "RVHostApi/IRVServerSettings.h"

// Implements every settings call the host offers, but only what a plug-in's query and join setup
// read keeps state; the rest return fixed defaults or succeed without effect.
class FakeServerSettings final : public IRVServerSettings {
 public:
  FakeServerSettings() = default;
  ~FakeServerSettings() = default;

  // Public so that a test sets what a plug-in reads before the call under test; the getters below
  // return the values as they are at that moment.
  std::wstring address = L"127.0.0.1";
  int port = 0;
  int timeout = 2;
  std::wstring userSetName;
  JoinParamMap joinParams;
  std::wstring joinApp;
  std::wstring joinCustomParams;
  // Atomic so that one thread can change it while another reads it through IsMonitoring.
  std::atomic<bool> monitoring{true};

  int ReadLocksHeld() const { return m_readLocks; }
  int WriteLocksHeld() const { return m_writeLocks; }
  // References held (1 at the start, as the host holds one).
  int RefCount() const { return m_refs; }

  // Plain counts, not real locks: nothing blocks, and an unlock without its lock shows as a
  // negative count. A balanced test ends with both counts at 0.
  void ReadLock() override { ++m_readLocks; }
  void ReadUnlock() override { --m_readLocks; }
  void WriteLock() override { ++m_writeLocks; }
  void WriteUnlock() override { --m_writeLocks; }
  // Only counted; reaching 0 frees nothing.
  void AddRef() override { ++m_refs; }
  void Release() override { --m_refs; }

  bool IsMonitoring() override { return monitoring; }
  int GetServerPort() override { return port; }
  std::wstring GetServerAddress() override { return address; }
  std::wstring GetUserSetServerName() override { return userSetName; }
  // No server type or handles here: each returns a default-constructed value.
  std::wstring GetServerType() override { return {}; }
  RVHandle GetServerHandle() override { return {}; }
  RVHandle GetPluginHandle() override { return {}; }
  int GetTimeout() override { return timeout; }

  RVRESULT AddJoinParamWithDefault(int id, const std::wstring& name,
                                   const std::wstring& description,
                                   const std::wstring& defaultValue, bool required,
                                   RVJoinParamType type) override;
  RVRESULT AddJoinParam(int id, const std::wstring& name, const std::wstring& description,
                        bool required, RVJoinParamType type) override {
    // The same as adding with an empty default value, so the lock rule and the id checks are those
    // of AddJoinParamWithDefault.
    return AddJoinParamWithDefault(id, name, description, {}, required, type);
  }
  RVRESULT GetJoinParamValue(int id, std::wstring& value) override;
  RVRESULT SetJoinParamValue(int id, const std::wstring& value) override;
  RVRESULT GetJoinParamDescription(int id, std::wstring& description) override;
  RVRESULT SetJoinParamDescription(int id, const std::wstring& description) override;
  std::wstring GetJoinApp() override { return joinApp; }
  // Refused with RV_LOCKED, keeping the old text, unless a write lock is held.
  RVRESULT SetJoinApp(const std::wstring& path) override { return assign(joinApp, path); }
  std::wstring GetJoinCustomParams() override { return joinCustomParams; }
  RVRESULT SetJoinCustomParams(const std::wstring& text) override {
    return assign(joinCustomParams, text);
  }

  // Persistence and monitoring calls succeed without doing anything, and IsDirty is always false,
  // so nothing a test does here reaches stored settings.
  RVRESULT Save() override { return RV_OK; }
  RVRESULT DeleteFromRegistry() override { return RV_OK; }
  RVRESULT Load(const RVHandle&) override { return RV_OK; }
  bool IsDirty() override { return false; }
  RVRESULT StartMonitoring() override { return RV_OK; }
  RVRESULT StopMonitoring() override { return RV_OK; }
  // Fixed at 60, whatever a test sets.
  int GetRefreshRate() override { return 60; }

  // Icon display settings are not kept: each getter returns false, 0 or empty text, and each
  // setter reports success and drops its value.
  bool GetIconDisplayAlways() override { return false; }
  RVRESULT SetIconDisplayAlways(bool) override { return RV_OK; }
  bool GetIconDisplayUp() override { return false; }
  RVRESULT SetIconDisplayUp(bool) override { return RV_OK; }
  bool GetIconDisplayDown() override { return false; }
  RVRESULT SetIconDisplayDown(bool) override { return RV_OK; }
  bool GetIconDisplayAbove() override { return false; }
  RVRESULT SetIconDisplayAbove(bool) override { return RV_OK; }
  bool GetIconDisplayBelow() override { return false; }
  RVRESULT SetIconDisplayBelow(bool) override { return RV_OK; }
  bool GetIconDisplayBuddies() override { return false; }
  RVRESULT SetIconDisplayBuddies(bool) override { return RV_OK; }
  int GetIconDisplayAboveNum() override { return 0; }
  RVRESULT SetIconDisplayAboveNum(int) override { return RV_OK; }
  int GetIconDisplayBelowNum() override { return 0; }
  RVRESULT SetIconDisplayBelowNum(int) override { return RV_OK; }
  std::wstring GetIconPlugin() override { return {}; }
  RVRESULT SetIconPlugin(const std::wstring&) override { return RV_OK; }

 private:
  // Stores value into field only while a write lock is held; shared by every setter that keeps its
  // value.
  RVRESULT assign(std::wstring& field, const std::wstring& value);

  std::atomic<int> m_readLocks{0};
  std::atomic<int> m_writeLocks{0};
  std::atomic<int> m_refs{1};
};
