// What the server manager needs of a server's settings. The settings object
// implements it (through an adapter until it joins the engine).
#pragma once

#include "RVServices/RVHandle.h"
#include "RVServices/RVResult.h"
#include "servers/MonitoringHours.h"

#include <string>

class IManagedData;

class IManagedSettings {
 public:
  virtual ~IManagedSettings() = default;
  virtual void Release() = 0;

  virtual void ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  virtual void WriteLock() = 0;
  virtual void WriteUnlock() = 0;

  // Read without the lock: the handle never changes after load.
  virtual RVHandle GetServerHandle() = 0;
  virtual RVRESULT Load(const RVHandle& server) = 0;
  virtual RVRESULT Save() = 0;
  virtual RVRESULT DeleteFromRegistry() = 0;

  virtual bool IsMonitoring() = 0;
  virtual RVRESULT StartMonitoring() = 0;
  virtual RVRESULT StopMonitoring() = 0;

  virtual RVHandle GetPluginHandle() = 0;
  // Also loads the join parameters of that plug-in.
  virtual RVRESULT SetPluginHandle(const RVHandle& plugin) = 0;
  virtual RVRESULT SetServerType(const std::wstring& type) = 0;
  // The plug-in is not loaded: no plug-in, no type, not monitored. With
  // keepStored the store keeps the server's plug-in (its type and monitoring
  // too) through every later save, until SetPluginHandle gives it another.
  virtual RVRESULT DropPlugin(bool keepStored) = 0;
  virtual std::wstring GetUserSetServerName() = 0;
  virtual std::wstring GetIconPlugin() = 0;
  virtual RVRESULT SetIconPlugin(const std::wstring& fileName) = 0;

  virtual int GetRefreshRate() = 0;
  virtual MonitoringHours GetMonitoringHours() = 0;

  virtual bool GetBuddyCheck() = 0;
  // Marks buddies in the data's working users table.
  virtual RVRESULT CheckBuddies(IManagedData* data) = 0;
  virtual bool IsBuddyJoined() = 0;
  virtual bool IsBuddyLeft() = 0;
  virtual bool GetSoundUse() = 0;
  virtual std::wstring GetSoundBudJoin() = 0;
  virtual std::wstring GetSoundBudLeft() = 0;

  virtual bool GetWebOutput() = 0;
};
