// A server's settings as its plug-in sees them.
//
// Guarded by a reader/writer lock: take ReadLock around a group of reads and
// WriteLock around changes; every setter answers RV_LOCKED and changes
// nothing unless the write lock is held. Getters return copies and take no
// lock of their own (except IsMonitoring and IsDirty).
//
// Reference counted: the last Release destroys the object.
#pragma once

#include "RVHostApi/JoinParam.h"
#include "RVServices/RVHandle.h"
#include "RVServices/RVResult.h"

#include <string>

class IRVServerSettings {
 public:
  virtual void ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  virtual void WriteLock() = 0;
  virtual void WriteUnlock() = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

  virtual bool IsMonitoring() = 0;
  virtual int GetServerPort() = 0;
  virtual std::wstring GetServerAddress() = 0;
  virtual std::wstring GetUserSetServerName() = 0;
  virtual std::wstring GetServerType() = 0;
  virtual RVHandle GetServerHandle() = 0;
  // The text "0" when the server has no plug-in.
  virtual RVHandle GetPluginHandle() = 0;
  // Seconds.
  virtual int GetTimeout() = 0;

  // Join parameters. A plug-in declares its own (id 1 and up) under the
  // write lock while it adds the server; the value starts as stored for this
  // server and plug-in, else the default. RV_OUT_OF_RANGE for an id of 0 or
  // below, an id already declared, or a boolean whose value is not "TRUE" or
  // "FALSE" (an empty one becomes "FALSE").
  virtual RVRESULT AddJoinParamWithDefault(int id, const std::wstring& name,
                                           const std::wstring& description,
                                           const std::wstring& defaultValue, bool required,
                                           RVJoinParamType type) = 0;
  virtual RVRESULT AddJoinParam(int id, const std::wstring& name, const std::wstring& description,
                                bool required, RVJoinParamType type) = 0;
  virtual RVRESULT GetJoinParamValue(int id, std::wstring& value) = 0;
  virtual RVRESULT SetJoinParamValue(int id, const std::wstring& value) = 0;
  virtual RVRESULT GetJoinParamDescription(int id, std::wstring& description) = 0;
  virtual RVRESULT SetJoinParamDescription(int id, const std::wstring& description) = 0;
  virtual std::wstring GetJoinApp() = 0;
  virtual RVRESULT SetJoinApp(const std::wstring& path) = 0;
  virtual std::wstring GetJoinCustomParams() = 0;
  virtual RVRESULT SetJoinCustomParams(const std::wstring& text) = 0;

  // RV_OK or RV_FAIL.
  virtual RVRESULT Save() = 0;
  virtual RVRESULT DeleteFromRegistry() = 0;
  virtual RVRESULT Load(const RVHandle& server) = 0;
  virtual bool IsDirty() = 0;
  // Take the write lock themselves: call them outside a write section.
  virtual RVRESULT StartMonitoring() = 0;
  virtual RVRESULT StopMonitoring() = 0;
  // Seconds between queries.
  virtual int GetRefreshRate() = 0;

  // When the server's tray icon is shown.
  virtual bool GetIconDisplayAlways() = 0;
  virtual RVRESULT SetIconDisplayAlways(bool on) = 0;
  virtual bool GetIconDisplayUp() = 0;
  virtual RVRESULT SetIconDisplayUp(bool on) = 0;
  virtual bool GetIconDisplayDown() = 0;
  virtual RVRESULT SetIconDisplayDown(bool on) = 0;
  virtual bool GetIconDisplayAbove() = 0;
  virtual RVRESULT SetIconDisplayAbove(bool on) = 0;
  virtual bool GetIconDisplayBelow() = 0;
  virtual RVRESULT SetIconDisplayBelow(bool on) = 0;
  virtual bool GetIconDisplayBuddies() = 0;
  virtual RVRESULT SetIconDisplayBuddies(bool on) = 0;
  virtual int GetIconDisplayAboveNum() = 0;
  virtual RVRESULT SetIconDisplayAboveNum(int count) = 0;
  virtual int GetIconDisplayBelowNum() = 0;
  virtual RVRESULT SetIconDisplayBelowNum(int count) = 0;
  // File name of the server's icon plug-in in the "Icons" folder; empty for
  // the default.
  virtual std::wstring GetIconPlugin() = 0;
  virtual RVRESULT SetIconPlugin(const std::wstring& fileName) = 0;

 protected:
  ~IRVServerSettings() = default;
};
