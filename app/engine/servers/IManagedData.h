// What the server manager needs of a server's live data. The live data
// implements it (through an adapter until it joins the engine).
#pragma once

#include <string>

class IManagedData {
 public:
  virtual ~IManagedData() = default;
  virtual void Release() = 0;

  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

  virtual void SetBusy(bool busy) = 0;
  virtual bool IsBusy() = 0;
  // Read under the data's critical section: the web output thread sets it.
  virtual bool IsWritingWeb() = 0;
  virtual int GetState() = 0;
  virtual bool HasUsersTable() = 0;
  // Drops all values, tables and panes of the old plug-in.
  virtual void Clear() = 0;
  // Empties what the queries found; the plug-in's tables and the state stay.
  virtual void ClearResults() = 0;
  // The status line, inside an update.
  virtual void SetStatusText(const std::wstring& text) = 0;
  virtual void SetColumnWidthsToDefault() = 0;
  virtual void RestoreColumnWidths(const std::wstring& serverKey) = 0;
  virtual void SaveColumnWidths(const std::wstring& serverKey) = 0;
  // A save of the widths would write nothing.
  virtual bool ColumnWidthsStored() = 0;
};
