// The server manager's view of a server's RVSettings. Owns one reference on
// the settings; Release drops it with the adapter.
#pragma once

#include "servers/IManagedSettings.h"

class RVSettings;

// Pairs one RVSettings reference with the adapter's lifetime: made with a reference, ended only by
// Release.
class ManagedSettings final : public IManagedSettings {
 public:
  // Takes over the caller's reference.
  explicit ManagedSettings(RVSettings* settings) : m_s(settings) {}
  // The wrapped settings, with no reference added; the pointer is valid only while the adapter
  // lives.
  RVSettings* Get() const { return m_s; }

  void Release() override;
  void ReadLock() override;
  void ReadUnlock() override;
  void WriteLock() override;
  void WriteUnlock() override;
  RVHandle GetServerHandle() override;
  RVRESULT Load(const RVHandle& server) override;
  RVRESULT Save() override;
  RVRESULT DeleteFromRegistry() override;
  bool IsMonitoring() override;
  RVRESULT StartMonitoring() override;
  RVRESULT StopMonitoring() override;
  RVHandle GetPluginHandle() override;
  RVRESULT SetPluginHandle(const RVHandle& plugin) override;
  RVRESULT SetServerType(const std::wstring& type) override;
  RVRESULT DropPlugin(bool keepStored) override;
  std::wstring GetUserSetServerName() override;
  std::wstring GetIconPlugin() override;
  RVRESULT SetIconPlugin(const std::wstring& fileName) override;
  int GetRefreshRate() override;
  MonitoringHours GetMonitoringHours() override;
  bool GetBuddyCheck() override;
  RVRESULT CheckBuddies(IManagedData* data) override;
  bool IsBuddyJoined() override;
  bool IsBuddyLeft() override;
  bool GetSoundUse() override;
  std::wstring GetSoundBudJoin() override;
  std::wstring GetSoundBudLeft() override;
  bool GetWebOutput() override;

 private:
  // Private, so the adapter can be neither deleted directly nor made on the stack; only Release
  // ends it, which keeps the reference drop and the delete together.
  ~ManagedSettings() override = default;
  // The reference taken over at construction and dropped in Release.
  RVSettings* m_s;
};
