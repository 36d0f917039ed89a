// The host's settings of one monitored server (IRVServerSettings), stored
// below "Servers\<server handle>" of the settings root.
//
// A reader/writer lock guards the values. Every setter answers RV_LOCKED and
// changes nothing unless the calling thread holds the write lock (the range
// checked ones answer RV_OUT_OF_RANGE). Getters take no lock of their own
// except IsMonitoring and IsDirty.
//
// Load releases the lock on every way out, and a value of the wrong kind fails
// it. The numbers' ranges are one table (SettingRules.h: refresh rate at least
// 10 s, time-out 1 to 3600, ports 0 to 65535, the e-mail failure count from 0,
// the icon counts as the Icon settings pane allows them): the setters refuse a
// number outside it, and Load reads a stored or imported one as the default, so
// that no path gives a value a setter would refuse. The FTP port is unsigned
// 16-bit, stored sign-extended as the stored layout has it. Coded values use
// the pairs of RVServices/CodingPairs.h. A failed write of the join parameters
// fails Save.
//
// Load reads in one read transaction (win::RegReadTransaction), the stored join
// values of the server's plug-in included: setting that plug-in's handle next
// reads them no second time (unless one was changed meanwhile), and the plug-in
// declaring its own parameters takes theirs from that reading while the process
// has written nothing to the store (win::RegWriteCount). Each Save is one
// durable commit; adding a server (MultipleServerManager::AddNewServer with its
// values and plug-in) saves it once, and a batch of servers (the start's
// loading of the list, an import, the benchmark's set-up) runs in one
// RegTransaction, so a crash keeps every batch that had returned.
#pragma once

#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/PtrList.h"
#include "RVServices/ReadWriteLock.h"
#include "settings/BuddyStruct.h"
#include "settings/ServerSettingsValues.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <thread>

class QFRegTool;
class RVTable;
class ServerPluginBase;

class RVSettings final : public IRVServerSettings {
 public:
  // A new server: defaults, a new unique server handle, the two built-in
  // join parameters, clean. Reference count 1.
  RVSettings();
  RVSettings(const RVSettings&) = delete;
  RVSettings& operator=(const RVSettings&) = delete;

  void ReadLock() override;
  void ReadUnlock() override;
  void WriteLock() override;
  void WriteUnlock() override;
  void AddRef() override;
  void Release() override;

  bool IsMonitoring() override;
  int GetServerPort() override { return m_v.serverPort; }
  std::wstring GetServerAddress() override { return m_v.serverAddress; }
  std::wstring GetUserSetServerName() override { return m_v.userSetServerName; }
  std::wstring GetServerType() override { return m_v.serverType; }
  RVHandle GetServerHandle() override { return m_serverHandle; }
  RVHandle GetPluginHandle() override { return m_v.pluginHandle; }
  int GetTimeout() override { return m_v.timeout; }

  RVRESULT AddJoinParamWithDefault(int id, const std::wstring& name,
                                   const std::wstring& description,
                                   const std::wstring& defaultValue, bool required,
                                   RVJoinParamType type) override;
  RVRESULT AddJoinParam(int id, const std::wstring& name, const std::wstring& description,
                        bool required, RVJoinParamType type) override;
  RVRESULT GetJoinParamValue(int id, std::wstring& value) override;
  RVRESULT SetJoinParamValue(int id, const std::wstring& value) override;
  RVRESULT GetJoinParamDescription(int id, std::wstring& description) override;
  RVRESULT SetJoinParamDescription(int id, const std::wstring& description) override;
  std::wstring GetJoinApp() override;
  RVRESULT SetJoinApp(const std::wstring& path) override;
  std::wstring GetJoinCustomParams() override;
  RVRESULT SetJoinCustomParams(const std::wstring& text) override;

  RVRESULT Save() override;
  RVRESULT DeleteFromRegistry() override;
  RVRESULT Load(const RVHandle& server) override;
  bool IsDirty() override;
  RVRESULT StartMonitoring() override;
  RVRESULT StopMonitoring() override;
  int GetRefreshRate() override { return m_v.refreshRate; }

  bool GetIconDisplayAlways() override { return m_v.iconDisplayAlways; }
  RVRESULT SetIconDisplayAlways(bool on) override;
  bool GetIconDisplayUp() override { return m_v.iconDisplayUp; }
  RVRESULT SetIconDisplayUp(bool on) override;
  bool GetIconDisplayDown() override { return m_v.iconDisplayDown; }
  RVRESULT SetIconDisplayDown(bool on) override;
  bool GetIconDisplayAbove() override { return m_v.iconDisplayAbove; }
  RVRESULT SetIconDisplayAbove(bool on) override;
  bool GetIconDisplayBelow() override { return m_v.iconDisplayBelow; }
  RVRESULT SetIconDisplayBelow(bool on) override;
  bool GetIconDisplayBuddies() override { return m_v.iconDisplayBuddies; }
  RVRESULT SetIconDisplayBuddies(bool on) override;
  int GetIconDisplayAboveNum() override { return m_v.iconDisplayAboveNum; }
  RVRESULT SetIconDisplayAboveNum(int count) override;
  int GetIconDisplayBelowNum() override { return m_v.iconDisplayBelowNum; }
  RVRESULT SetIconDisplayBelowNum(int count) override;
  std::wstring GetIconPlugin() override { return m_v.iconPlugin; }
  RVRESULT SetIconPlugin(const std::wstring& fileName) override;

  // --- host side ----------------------------------------------------------
  RVRESULT SetServerPort(int port);
  RVRESULT SetServerAddress(const std::wstring& address);
  RVRESULT SetUserSetServerName(const std::wstring& name);
  RVRESULT SetServerType(const std::wstring& type);
  // Also reloads the join parameters stored for the new plug-in, and ends
  // a kept assignment (DropPlugin).
  RVRESULT SetPluginHandle(const RVHandle& plugin);
  // The server's plug-in is not loaded: no plug-in, no type, not monitored.
  // With keepStored, every later Save still writes the stored plug-in, type
  // and monitoring, until SetPluginHandle gives the server another plug-in
  // (its file may be mended by the next start).
  RVRESULT DropPlugin(bool keepStored);
  RVRESULT SetTimeout(int seconds);
  bool GetStartStopEnable() const { return m_v.startStopEnable; }
  RVRESULT SetStartStopEnable(bool on);
  int GetStartHour() const { return m_v.startHour; }
  RVRESULT SetStartHour(int hour);
  int GetStartMinute() const { return m_v.startMinute; }
  RVRESULT SetStartMinute(int minute);
  bool GetStartAmPm() const { return m_v.startAmPm; }
  RVRESULT SetStartAmPm(bool am);
  int GetStopHour() const { return m_v.stopHour; }
  RVRESULT SetStopHour(int hour);
  int GetStopMinute() const { return m_v.stopMinute; }
  RVRESULT SetStopMinute(int minute);
  bool GetStopAmPm() const { return m_v.stopAmPm; }
  RVRESULT SetStopAmPm(bool am);
  RVRESULT SetRefreshRate(int seconds);

  std::wstring GetWebTemplateLoc() const { return m_v.webTemplateLoc; }
  // Refused (result 0) when the folder is not empty and equals the other.
  RVRESULT SetWebTemplateLoc(const std::wstring& folder);
  std::wstring GetWebFinalLoc() const { return m_v.webFinalLoc; }
  RVRESULT SetWebFinalLoc(const std::wstring& folder);
  bool GetWebEnable() const { return m_v.webEnable; }
  RVRESULT SetWebEnable(bool on);
  bool GetWebLocalEnable() const { return m_v.webLocalEnable; }
  RVRESULT SetWebLocalEnable(bool on);
  bool GetWebFTPEnable() const { return m_v.webFTPEnable; }
  RVRESULT SetWebFTPEnable(bool on);
  std::wstring GetWebFTPAddress() const { return m_v.webFTPAddress; }
  // "host:port" sets both; a text without ':' sets the address only.
  RVRESULT SetWebFTPAddress(const std::wstring& address);
  std::uint16_t GetWebFTPPort() const { return m_v.webFTPPort; }
  RVRESULT SetWebFTPPort(std::uint16_t port);
  std::wstring GetWebFTPPath() const { return m_v.webFTPPath; }
  // Backslashes become '/'.
  RVRESULT SetWebFTPPath(const std::wstring& path);
  std::wstring GetWebFTPLogin() const { return m_v.webFTPLogin; }
  RVRESULT SetWebFTPLogin(const std::wstring& login);
  std::wstring GetWebFTPPassword() const { return m_v.webFTPPassword; }
  RVRESULT SetWebFTPPassword(const std::wstring& password);
  bool GetWebFTPDebugEnable() const { return m_v.webFTPDebugEnable; }
  RVRESULT SetWebFTPDebugEnable(bool on);

  bool GetEmailUse() const { return m_v.emailUse; }
  RVRESULT SetEmailUse(bool on);
  int GetEmailNumFailuresBeforeSend() const { return m_v.emailNumFailuresBeforeSend; }
  RVRESULT SetEmailNumFailuresBeforeSend(int count);
  bool GetMinimizeOnJoin() const { return m_v.minimizeOnJoin; }
  RVRESULT SetMinimizeOnJoin(bool on);

  bool GetSoundUse() const { return m_v.soundUse; }
  RVRESULT SetSoundUse(bool on);
  std::wstring GetSoundServerUp() const { return m_v.soundServerUp; }
  RVRESULT SetSoundServerUp(const std::wstring& path);
  std::wstring GetSoundServerDown() const { return m_v.soundServerDown; }
  RVRESULT SetSoundServerDown(const std::wstring& path);
  std::wstring GetSoundPlayerJoin() const { return m_v.soundPlayerJoin; }
  RVRESULT SetSoundPlayerJoin(const std::wstring& path);
  std::wstring GetSoundPlayerLeft() const { return m_v.soundPlayerLeft; }
  RVRESULT SetSoundPlayerLeft(const std::wstring& path);
  std::wstring GetSoundBudJoin() const { return m_v.soundBudJoin; }
  RVRESULT SetSoundBudJoin(const std::wstring& path);
  std::wstring GetSoundBudLeft() const { return m_v.soundBudLeft; }
  RVRESULT SetSoundBudLeft(const std::wstring& path);

  int GetBuddiesSearchMethod() const { return m_v.buddiesSearchMethod; }
  RVRESULT SetBuddiesSearchMethod(int method);
  bool GetBuddiesCheckEnabled() const { return m_v.buddiesCheckEnabled; }
  // Switching the check off also clears the buddy flags of the last check.
  RVRESULT SetBuddiesCheckEnabled(bool on);

  // Buddies.
  RVRESULT AddBuddy(const std::wstring& name);
  RVRESULT RemoveAllBuddies();
  RVRESULT ResetBuddyPosition();
  // 0 at the end of the list, else 1 with the name.
  int GetNextBuddy(std::wstring& name);
  int GetBuddyCount() const { return m_buddyCount; }
  // Matches the buddies against column 0 of the players table and marks
  // the matching rows; needs no write lock.
  void CheckBuddies(RVTable* players);
  bool IsBuddyOnServer() const { return m_buddyOnServer; }
  bool IsBuddyJoined() const { return m_buddyJoined; }
  bool IsBuddyLeft() const { return m_buddyLeft; }

  // Join parameters, for the Join pane (walk under the read lock).
  const JoinParamMap& GetJoinParamMap() const { return m_joinParams; }
  // Null when there is no such id.
  JoinParamStruct* GetJoinParam(int id);

  void SetPlugin(ServerPluginBase* plugin) { m_plugin.store(plugin); }

  // True when the calling thread holds the write lock.
  bool CanWrite();

 private:
  ~RVSettings();

  // The object's own write section (Load, monitoring, construction).
  class WriteSection {
   public:
    explicit WriteSection(RVSettings& s) : m_s(s) { m_s.WriteLock(); }
    ~WriteSection() { m_s.WriteUnlock(); }
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

   private:
    RVSettings& m_s;
  };

  template <typename T>
  RVRESULT setValue(T ServerSettingsValues::*member, T value);
  RVRESULT setFolder(std::wstring ServerSettingsValues::*member, const std::wstring& other,
                     const std::wstring& folder);
  // Through the member's rule (SettingRules).
  RVRESULT setRanged(int ServerSettingsValues::*member, int value);
  std::wstring serverKey() const;
  RVRESULT loadValues(QFRegTool& reg, bool& migrated);
  bool saveValues(QFRegTool& reg, bool& joinSaved);
  // Join parameters.
  RVRESULT insertJoinParam(int id, const JoinParamStruct& param);
  static bool readJoinValue(QFRegTool& reg, int id, RVJoinParamType type, std::wstring& value);
  std::wstring joinParamKey(const RVHandle& plugin) const;
  // The built-in parameters' values as stored for the plug-in; the plug-in's
  // own are dropped, to be declared again when it gets the server.
  void reloadJoinParams();
  // Every join value stored for the plug-in, read at once (m_storedJoin).
  void readStoredJoin();
  bool storedJoinHolds() const;
  // A stored value as a parameter of that type reads it; none when missing
  // or unreadable as such.
  std::optional<std::wstring> storedJoinValue(int id, RVJoinParamType type) const;
  bool saveJoinParams();
  // Buddies.
  void loadBuddies();
  bool saveBuddies();
  void freeBuddies();
  void clearBuddyFlags();

  PtrList m_buddies;
  int m_buddyCount = 0;
  void* m_buddyCursor = nullptr;
  bool m_buddyOnServer = false;
  bool m_buddyJoined = false;
  bool m_buddyLeft = false;
  std::atomic<ServerPluginBase*> m_plugin{nullptr};
  RVHandle m_serverHandle;
  ServerSettingsValues m_v;
  // What Save writes in place of the values DropPlugin cleared.
  struct KeptPlugin {
    RVHandle handle;
    std::wstring serverType;
    bool monitoring;
  };
  std::optional<KeptPlugin> m_keptPlugin;
  bool m_dirty = false;
  int m_settingsVersion = 0;
  JoinParamMap m_joinParams;
  // The join values stored for m_storedJoinFor when last read, by id, as a
  // text and as a password parameter would read them: setting the handle
  // and the plug-in declaring its parameters for every server read none
  // from the store again while the process has written nothing to it.
  struct StoredJoinValue {
    bool textRead = false;
    std::wstring text;
    bool passwordRead = false;
    std::wstring password;
  };
  std::optional<RVHandle> m_storedJoinFor;
  std::uint64_t m_storedJoinWrites = 0;  // win::RegWriteCount then
  std::map<int, StoredJoinValue> m_storedJoin;
  ReadWriteLock m_lock;
  // The thread holding the write lock and its nesting depth.
  std::atomic<std::thread::id> m_writer{};
  int m_writeDepth = 0;
  std::atomic<int> m_refCount{1};
};
