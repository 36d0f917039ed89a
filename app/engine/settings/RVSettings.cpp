/*
 * Holds one server's values in m_v behind a reader/writer lock, recording the writing thread and a
 * nesting depth so that CanWrite can tell whether the caller holds the write lock. Most setters go
 * through setValue, which answers RV_LOCKED unless CanWrite is true and marks the settings dirty
 * on success. Ranged integers go through setRanged, which also checks the bounds SettingRules
 * gives for the field. The constructor, the destructor and Start/StopMonitoring take the write
 * lock themselves through WriteSection. The object counts its references and deletes itself on the
 * last Release.
 */
#include "settings/RVSettings.h"

#include "RVServices/QFNumber.h"
#include "settings/SettingRules.h"

#include <algorithm>
#include <climits>
#include <cwctype>

// The default join parameters are inserted under the write lock, and m_dirty is cleared afterwards
// so a newly made object does not count as changed.
RVSettings::RVSettings() {
  WriteSection write(*this);
  insertJoinParam(JOIN_PARAM_ID_APPLICATION,
                  {L"Application", L"", L"Select the application to use to connect.", true,
                   JOIN_PARAM_TYPE_TEXT});
  insertJoinParam(JOIN_PARAM_ID_CUSTOM,
                  {L"Custom Params", L"", L"Add any other parameters you want sent during join.",
                   false, JOIN_PARAM_TYPE_TEXT});
  m_dirty = false;
}

RVSettings::~RVSettings() {
  WriteSection write(*this);
  freeBuddies();
}

// --- lock and references --------------------------------------------------

void RVSettings::ReadLock() { m_lock.ReadLock(); }
void RVSettings::ReadUnlock() { m_lock.ReadUnlock(); }

void RVSettings::WriteLock() {
  m_lock.WriteLock();
  // Only the outermost acquisition records the thread; nested calls just raise m_writeDepth, so
  // after WriteLock, WriteLock, WriteUnlock the thread is still the recorded writer.
  if (m_writeDepth++ == 0) {
    m_writer.store(std::this_thread::get_id());
  }
}

void RVSettings::WriteUnlock() {
  // A thread that is not the recorded writer has no effect here: neither the depth nor the
  // underlying lock changes.
  if (m_writer.load() != std::this_thread::get_id()) {
    return;  // not the writer: nothing to give back
  }
  if (--m_writeDepth == 0) {
    m_writer.store(std::thread::id{});
  }
  m_lock.WriteUnlock();
}

// This is true only on the thread that took the write lock and only while that lock is still held;
// the setters rely on it to refuse changes made without the lock.
bool RVSettings::CanWrite() {
  return m_writer.load() == std::this_thread::get_id() && m_lock.IsWriteLocked();
}

void RVSettings::AddRef() { m_refCount.fetch_add(1); }

void RVSettings::Release() {
  // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
  // reference; nothing may use the object afterwards.
  if (m_refCount.fetch_sub(1) == 1) {
    delete this;
  }
}

bool RVSettings::IsMonitoring() {
  m_lock.ReadLock();
  bool on = m_v.monitoring;
  m_lock.ReadUnlock();
  return on;
}

bool RVSettings::IsDirty() {
  m_lock.ReadLock();
  bool dirty = m_dirty;
  m_lock.ReadUnlock();
  return dirty;
}

// Unlike the setters, this takes the write lock itself, so it works without a caller's lock and
// also nests inside one, as DropPlugin uses it.
RVRESULT RVSettings::StartMonitoring() {
  WriteSection write(*this);
  m_v.monitoring = true;
  m_dirty = true;
  return RV_OK;
}

RVRESULT RVSettings::StopMonitoring() {
  WriteSection write(*this);
  m_v.monitoring = false;
  m_dirty = true;
  return RV_OK;
}

// --- setters --------------------------------------------------------------

template <typename T>
RVRESULT RVSettings::setValue(T ServerSettingsValues::*member, T value) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  m_v.*member = std::move(value);
  m_dirty = true;
  return RV_OK;
}

// With no rule for the field, any value is in range. For a rule marked rangeOnly, a missing write
// lock and an out-of-bounds value both give RV_OUT_OF_RANGE. For other rules, a missing lock gives
// RV_LOCKED first. Example with a rule of low 1 and high 10: the value 20 without the lock yields
// RV_OUT_OF_RANGE if rangeOnly and RV_LOCKED otherwise. With the lock, both cases yield
// RV_OUT_OF_RANGE and the value stays unchanged.
RVRESULT RVSettings::setRanged(int ServerSettingsValues::*member, int value) {
  const SettingRules::IntRule* rule = SettingRules::Find(member);
  const bool inRange = !rule || (value >= rule->low && value <= rule->high);
  if (rule && rule->rangeOnly && (!CanWrite() || !inRange)) return RV_OUT_OF_RANGE;
  if (!CanWrite()) return RV_LOCKED;
  if (!inRange) return RV_OUT_OF_RANGE;
  m_v.*member = value;
  m_dirty = true;
  return RV_OK;
}

using V = ServerSettingsValues;

RVRESULT RVSettings::SetIconDisplayAlways(bool on) { return setValue(&V::iconDisplayAlways, on); }
RVRESULT RVSettings::SetIconDisplayUp(bool on) { return setValue(&V::iconDisplayUp, on); }
RVRESULT RVSettings::SetIconDisplayDown(bool on) { return setValue(&V::iconDisplayDown, on); }
RVRESULT RVSettings::SetIconDisplayAbove(bool on) { return setValue(&V::iconDisplayAbove, on); }
RVRESULT RVSettings::SetIconDisplayBelow(bool on) { return setValue(&V::iconDisplayBelow, on); }
RVRESULT RVSettings::SetIconDisplayBuddies(bool on) { return setValue(&V::iconDisplayBuddies, on); }
RVRESULT RVSettings::SetIconDisplayAboveNum(int n) { return setRanged(&V::iconDisplayAboveNum, n); }
RVRESULT RVSettings::SetIconDisplayBelowNum(int n) { return setRanged(&V::iconDisplayBelowNum, n); }
RVRESULT RVSettings::SetIconPlugin(const std::wstring& f) { return setValue(&V::iconPlugin, f); }

RVRESULT RVSettings::SetServerPort(int port) { return setRanged(&V::serverPort, port); }
RVRESULT RVSettings::SetServerAddress(const std::wstring& a) { return setValue(&V::serverAddress, a); }
RVRESULT RVSettings::SetUserSetServerName(const std::wstring& n) {
  return setValue(&V::userSetServerName, n);
}
RVRESULT RVSettings::SetServerType(const std::wstring& t) { return setValue(&V::serverType, t); }

// Only a successful change drops the kept plugin and reloads the join parameters; a refused one
// (RV_LOCKED) leaves both as they were.
RVRESULT RVSettings::SetPluginHandle(const RVHandle& plugin) {
  RVRESULT result = setValue(&V::pluginHandle, plugin);
  if (result == RV_OK) {
    m_keptPlugin.reset();
    reloadJoinParams();
  }
  return result;
}

RVRESULT RVSettings::DropPlugin(bool keepStored) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  // A plugin already kept wins over the current one, so dropping twice keeps what the first drop
  // saved; a handle of "0" is never kept.
  std::optional<KeptPlugin> kept = m_keptPlugin;
  if (!kept && keepStored && m_v.pluginHandle != "0") {
    kept = KeptPlugin{m_v.pluginHandle, m_v.serverType, m_v.monitoring};
  }
  // SetPluginHandle resets m_keptPlugin, which is why the record is copied into kept first and put
  // back afterwards.
  SetPluginHandle(RVHandle("0"));
  SetServerType(L"");
  StopMonitoring();
  if (keepStored) {
    m_keptPlugin = std::move(kept);
  }
  return RV_OK;
}

RVRESULT RVSettings::SetTimeout(int seconds) { return setRanged(&V::timeout, seconds); }
RVRESULT RVSettings::SetStartStopEnable(bool on) { return setValue(&V::startStopEnable, on); }
RVRESULT RVSettings::SetStartHour(int hour) { return setRanged(&V::startHour, hour); }
RVRESULT RVSettings::SetStartMinute(int minute) { return setRanged(&V::startMinute, minute); }
RVRESULT RVSettings::SetStartAmPm(bool am) { return setValue(&V::startAmPm, am); }
RVRESULT RVSettings::SetStopHour(int hour) { return setRanged(&V::stopHour, hour); }
RVRESULT RVSettings::SetStopMinute(int minute) { return setRanged(&V::stopMinute, minute); }
RVRESULT RVSettings::SetStopAmPm(bool am) { return setValue(&V::stopAmPm, am); }
RVRESULT RVSettings::SetRefreshRate(int seconds) {
  return setRanged(&V::refreshRate, seconds);
}

// The template and the output folder must differ (unless empty).
RVRESULT RVSettings::setFolder(std::wstring ServerSettingsValues::*member,
                               const std::wstring& other, const std::wstring& folder) {
  // The clash check runs only with the write lock, since without it setValue answers RV_LOCKED.
  // Two empty folders never clash, but the same non-empty folder for template and output gives
  // RV_FAIL.
  if (CanWrite() && !folder.empty() && folder == other) {
    return RV_FAIL;
  }
  return setValue(member, folder);
}

RVRESULT RVSettings::SetWebTemplateLoc(const std::wstring& folder) {
  return setFolder(&V::webTemplateLoc, m_v.webFinalLoc, folder);
}

RVRESULT RVSettings::SetWebFinalLoc(const std::wstring& folder) {
  return setFolder(&V::webFinalLoc, m_v.webTemplateLoc, folder);
}

RVRESULT RVSettings::SetWebEnable(bool on) { return setValue(&V::webEnable, on); }
RVRESULT RVSettings::SetWebLocalEnable(bool on) { return setValue(&V::webLocalEnable, on); }
RVRESULT RVSettings::SetWebFTPEnable(bool on) { return setValue(&V::webFTPEnable, on); }


RVRESULT RVSettings::SetWebFTPAddress(const std::wstring& address) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  // The address is cut at the last colon even when the port part is rejected. For "host:21" the
  // address becomes "host" and the port 21. For "host:99999", if QFLeadingNumber yields 99999, the
  // address still becomes "host" but the port stays as it was.
  size_t colon = address.rfind(L':');
  if (colon == std::wstring::npos) {
    m_v.webFTPAddress = address;
  } else {
    m_v.webFTPAddress = address.substr(0, colon);
    long long port = QFLeadingNumber(address.substr(colon + 1));
    // A number that is no port leaves the port as it was.
    if (port >= 0 && port <= 65535) {
      m_v.webFTPPort = static_cast<std::uint16_t>(port);
    }
  }
  m_dirty = true;
  return RV_OK;
}

RVRESULT RVSettings::SetWebFTPPort(std::uint16_t port) { return setValue(&V::webFTPPort, port); }

RVRESULT RVSettings::SetWebFTPPath(const std::wstring& path) {
  // Backslashes become forward slashes before storing, so "pub\site" is kept as "pub/site". The
  // conversion runs even when setValue then refuses with RV_LOCKED.
  std::wstring slashed = path;
  for (wchar_t& c : slashed) {
    if (c == L'\\') {
      c = L'/';
    }
  }
  return setValue(&V::webFTPPath, slashed);
}

RVRESULT RVSettings::SetWebFTPLogin(const std::wstring& l) { return setValue(&V::webFTPLogin, l); }
RVRESULT RVSettings::SetWebFTPPassword(const std::wstring& p) {
  return setValue(&V::webFTPPassword, p);
}
RVRESULT RVSettings::SetWebFTPDebugEnable(bool on) { return setValue(&V::webFTPDebugEnable, on); }
RVRESULT RVSettings::SetEmailUse(bool on) { return setValue(&V::emailUse, on); }
RVRESULT RVSettings::SetEmailNumFailuresBeforeSend(int n) {
  return setRanged(&V::emailNumFailuresBeforeSend, n);
}
RVRESULT RVSettings::SetMinimizeOnJoin(bool on) { return setValue(&V::minimizeOnJoin, on); }
RVRESULT RVSettings::SetSoundUse(bool on) { return setValue(&V::soundUse, on); }
RVRESULT RVSettings::SetSoundServerUp(const std::wstring& p) { return setValue(&V::soundServerUp, p); }
RVRESULT RVSettings::SetSoundServerDown(const std::wstring& p) {
  return setValue(&V::soundServerDown, p);
}
RVRESULT RVSettings::SetSoundPlayerJoin(const std::wstring& p) {
  return setValue(&V::soundPlayerJoin, p);
}
RVRESULT RVSettings::SetSoundPlayerLeft(const std::wstring& p) {
  return setValue(&V::soundPlayerLeft, p);
}
RVRESULT RVSettings::SetSoundBudJoin(const std::wstring& p) { return setValue(&V::soundBudJoin, p); }
RVRESULT RVSettings::SetSoundBudLeft(const std::wstring& p) { return setValue(&V::soundBudLeft, p); }
RVRESULT RVSettings::SetBuddiesSearchMethod(int method) {
  return setValue(&V::buddiesSearchMethod, method);
}

RVRESULT RVSettings::SetBuddiesCheckEnabled(bool on) {
  RVRESULT result = setValue(&V::buddiesCheckEnabled, on);
  // Turning the check on leaves the buddy flags alone; only a successful switch-off clears them.
  if (result == RV_OK && !on) {
    // A buddy who left while nobody checked must not keep the tray flashing.
    clearBuddyFlags();
  }
  return result;
}
