/*
 * Forwards each IManagedSettings call to the wrapped RVSettings, some under another name
 * (GetBuddyCheck reads GetBuddiesCheckEnabled, GetWebOutput reads GetWebEnable). Two methods do
 * more: GetMonitoringHours gathers seven separate start and stop getters into one MonitoringHours
 * value, and CheckBuddies reaches through the data adapter to the live users table. No method here
 * takes the settings lock; the lock calls only pass it on, so locking is left to the caller.
 */
#include "servers/ManagedSettings.h"

#include "data/RuntimeServerData.h"
#include "servers/ManagedData.h"
#include "settings/RVSettings.h"

// The RVSettings reference is dropped before the adapter deletes itself; the caller's pointer is
// dangling once this returns.
void ManagedSettings::Release() {
  m_s->Release();
  delete this;
}
void ManagedSettings::ReadLock() { m_s->ReadLock(); }
void ManagedSettings::ReadUnlock() { m_s->ReadUnlock(); }
void ManagedSettings::WriteLock() { m_s->WriteLock(); }
void ManagedSettings::WriteUnlock() { m_s->WriteUnlock(); }
RVHandle ManagedSettings::GetServerHandle() { return m_s->GetServerHandle(); }
RVRESULT ManagedSettings::Load(const RVHandle& server) { return m_s->Load(server); }
RVRESULT ManagedSettings::Save() { return m_s->Save(); }
RVRESULT ManagedSettings::DeleteFromRegistry() { return m_s->DeleteFromRegistry(); }
bool ManagedSettings::IsMonitoring() { return m_s->IsMonitoring(); }
RVRESULT ManagedSettings::StartMonitoring() { return m_s->StartMonitoring(); }
RVRESULT ManagedSettings::StopMonitoring() { return m_s->StopMonitoring(); }
RVHandle ManagedSettings::GetPluginHandle() { return m_s->GetPluginHandle(); }
RVRESULT ManagedSettings::SetPluginHandle(const RVHandle& plugin) { return m_s->SetPluginHandle(plugin); }
RVRESULT ManagedSettings::SetServerType(const std::wstring& type) { return m_s->SetServerType(type); }
RVRESULT ManagedSettings::DropPlugin(bool keepStored) { return m_s->DropPlugin(keepStored); }
std::wstring ManagedSettings::GetUserSetServerName() { return m_s->GetUserSetServerName(); }
std::wstring ManagedSettings::GetIconPlugin() { return m_s->GetIconPlugin(); }
RVRESULT ManagedSettings::SetIconPlugin(const std::wstring& fileName) { return m_s->SetIconPlugin(fileName); }
int ManagedSettings::GetRefreshRate() { return m_s->GetRefreshRate(); }

// Each field comes from its own getter and no lock is taken here, so a caller that needs all seven
// from the same settings holds ReadLock around the call.
MonitoringHours ManagedSettings::GetMonitoringHours() {
  MonitoringHours h;
  h.enabled = m_s->GetStartStopEnable();
  h.startHour = m_s->GetStartHour();
  h.startMinute = m_s->GetStartMinute();
  h.startAm = m_s->GetStartAmPm();
  h.stopHour = m_s->GetStopHour();
  h.stopMinute = m_s->GetStopMinute();
  h.stopAm = m_s->GetStopAmPm();
  return h;
}

bool ManagedSettings::GetBuddyCheck() { return m_s->GetBuddiesCheckEnabled(); }

RVRESULT ManagedSettings::CheckBuddies(IManagedData* data) {
  // `data` must be a ManagedData, since the cast is unchecked; Get hands back the live data
  // without adding a reference.
  RuntimeServerData* live = static_cast<ManagedData*>(data)->Get();
  RVTable* users = live->GetWorkingTable(live->GetUsersTableId());
  // With no working users table, no buddy is marked and RV_NOT_FOUND is returned.
  if (!users) return RV_NOT_FOUND;
  // The settings mark buddies directly in the data's working table.
  m_s->CheckBuddies(users);
  return RV_OK;
}

bool ManagedSettings::IsBuddyJoined() { return m_s->IsBuddyJoined(); }
bool ManagedSettings::IsBuddyLeft() { return m_s->IsBuddyLeft(); }
bool ManagedSettings::GetSoundUse() { return m_s->GetSoundUse(); }
std::wstring ManagedSettings::GetSoundBudJoin() { return m_s->GetSoundBudJoin(); }
std::wstring ManagedSettings::GetSoundBudLeft() { return m_s->GetSoundBudLeft(); }
bool ManagedSettings::GetWebOutput() { return m_s->GetWebEnable(); }
