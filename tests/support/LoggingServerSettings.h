// A stand-in for the host's server settings that logs references and locks
// as "<name>.<call>" and keeps address, port, time-out and user-set name
// (support/FakeServerSettings keeps join parameters too).
#pragma once

#include "support/EventLog.h"
#include "RVHostApi/IRVServerSettings.h"

#include <atomic>
#include <string>

class LoggingServerSettings final : public IRVServerSettings {
 public:
  // The log is held by reference and must outlive this object.
  LoggingServerSettings(EventLog& log, std::string name = "settings") : m_log(log), m_name(std::move(name)) {}
  ~LoggingServerSettings() = default;

  int References() const { return m_refs; }
  int ReadLocksHeld() const { return m_readers; }

  std::wstring address = L"127.0.0.1";
  int port = 27015;
  int timeout = 1;
  std::wstring userSetName = L"My Server";

  // Counted, then logged. A balanced run ends with ReadLocksHeld at 0, and an unlock without its
  // lock makes it negative.
  void ReadLock() override {
    ++m_readers;
    m_log.Add(m_name + ".ReadLock");
  }
  void ReadUnlock() override {
    --m_readers;
    m_log.Add(m_name + ".ReadUnlock");
  }
  // Logged only, so write brackets are checked through the log order.
  void WriteLock() override { m_log.Add(m_name + ".WriteLock"); }
  void WriteUnlock() override { m_log.Add(m_name + ".WriteUnlock"); }
  void AddRef() override {
    ++m_refs;
    m_log.Add(m_name + ".AddRef");
  }
  void Release() override {
    --m_refs;
    m_log.Add(m_name + ".Release");
  }

  // Always true, whether StartMonitoring or StopMonitoring was called.
  bool IsMonitoring() override { return true; }
  int GetServerPort() override { return port; }
  std::wstring GetServerAddress() override { return address; }
  std::wstring GetUserSetServerName() override { return userSetName; }
  std::wstring GetServerType() override { return L""; }
  // Both handles are built from the text "0" on each call.
  RVHandle GetServerHandle() override { return RVHandle("0"); }
  RVHandle GetPluginHandle() override { return RVHandle("0"); }
  int GetTimeout() override { return timeout; }

  // Join parameters are not kept: adds and sets report RV_OK and drop their arguments, reads
  // report RV_OUT_OF_RANGE, and the join app and custom parameters read as empty text.
  RVRESULT AddJoinParamWithDefault(int, const std::wstring&, const std::wstring&, const std::wstring&, bool,
                                   RVJoinParamType) override {
    return RV_OK;
  }
  RVRESULT AddJoinParam(int, const std::wstring&, const std::wstring&, bool, RVJoinParamType) override {
    return RV_OK;
  }
  RVRESULT GetJoinParamValue(int, std::wstring&) override { return RV_OUT_OF_RANGE; }
  RVRESULT SetJoinParamValue(int, const std::wstring&) override { return RV_OK; }
  RVRESULT GetJoinParamDescription(int, std::wstring&) override { return RV_OUT_OF_RANGE; }
  RVRESULT SetJoinParamDescription(int, const std::wstring&) override { return RV_OK; }
  std::wstring GetJoinApp() override { return L""; }
  RVRESULT SetJoinApp(const std::wstring&) override { return RV_OK; }
  std::wstring GetJoinCustomParams() override { return L""; }
  RVRESULT SetJoinCustomParams(const std::wstring&) override { return RV_OK; }

  // Persistence calls do nothing and succeed; IsDirty is always false and the refresh rate is
  // fixed at 60.
  RVRESULT Save() override { return RV_OK; }
  RVRESULT DeleteFromRegistry() override { return RV_OK; }
  RVRESULT Load(const RVHandle&) override { return RV_OK; }
  bool IsDirty() override { return false; }
  RVRESULT StartMonitoring() override { return RV_OK; }
  RVRESULT StopMonitoring() override { return RV_OK; }
  int GetRefreshRate() override { return 60; }

  // Icon display settings are not kept: getters return false, 0 or empty text, and setters succeed
  // and drop the value.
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
  std::wstring GetIconPlugin() override { return L""; }
  RVRESULT SetIconPlugin(const std::wstring&) override { return RV_OK; }

 private:
  EventLog& m_log;
  std::string m_name;
  // Starts at 1; atomic so that counts from several threads are not lost.
  std::atomic<int> m_refs{1};
  std::atomic<int> m_readers{0};
};
