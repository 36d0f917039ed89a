/*
 * Forwards each IManagedData call to the wrapped RuntimeServerData, under another name where the
 * two differ (IsWritingWeb reads IsWebParsing). HasUsersTable and SetColumnWidthsToDefault combine
 * calls the data offers separately. Release drops the held reference and then deletes the adapter,
 * so nothing may use the adapter after it.
 */
#include "servers/ManagedData.h"

#include "data/RuntimeServerData.h"

void ManagedData::Release() {
  m_d->Release();
  delete this;
}
void ManagedData::BeginRead() { m_d->BeginRead(); }
void ManagedData::EndRead() { m_d->EndRead(); }
void ManagedData::BeginUpdate() { m_d->BeginUpdate(); }
void ManagedData::EndUpdate() { m_d->EndUpdate(); }
void ManagedData::SetBusy(bool busy) { m_d->SetBusy(busy); }
bool ManagedData::IsBusy() { return m_d->IsBusy(); }
bool ManagedData::IsWritingWeb() { return m_d->IsWebParsing(); }
int ManagedData::GetState() { return m_d->GetState(); }
// A users table counts only when the working table under the data's users-table id is found; no
// such table gives false.
bool ManagedData::HasUsersTable() { return m_d->FindWorkingTable(m_d->GetUsersTableId()) != nullptr; }
void ManagedData::Clear() { m_d->Clear(); }
void ManagedData::ClearResults() { m_d->ClearResults(); }

void ManagedData::SetStatusText(const std::wstring& text) { m_d->SetStatusText(text); }

// Resets the width of each table id the data lists, one table at a time.
void ManagedData::SetColumnWidthsToDefault() {
  for (const std::wstring& id : m_d->GetTableIds()) m_d->SetColWidthToDefault(id);
}

void ManagedData::RestoreColumnWidths(const std::wstring& serverKey) { m_d->RestoreColumnWidths(serverKey); }
void ManagedData::SaveColumnWidths(const std::wstring& serverKey) { m_d->SaveColumnWidths(serverKey); }
bool ManagedData::ColumnWidthsStored() { return m_d->ColumnWidthsStored(); }
