// The server manager's view of a server's RuntimeServerData. Owns one
// reference on the data; Release drops it with the adapter.
#pragma once

#include "servers/IManagedData.h"

class RuntimeServerData;

class ManagedData final : public IManagedData {
 public:
  // Takes over the caller's reference.
  explicit ManagedData(RuntimeServerData* data) : m_d(data) {}
  RuntimeServerData* Get() const { return m_d; }

  void Release() override;
  void BeginRead() override;
  void EndRead() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetBusy(bool busy) override;
  bool IsBusy() override;
  bool IsWritingWeb() override;
  int GetState() override;
  bool HasUsersTable() override;
  void Clear() override;
  void ClearResults() override;
  void SetStatusText(const std::wstring& text) override;
  void SetColumnWidthsToDefault() override;
  void RestoreColumnWidths(const std::wstring& serverKey) override;
  void SaveColumnWidths(const std::wstring& serverKey) override;
  bool ColumnWidthsStored() override;

 private:
  ~ManagedData() override = default;
  RuntimeServerData* m_d;
};
