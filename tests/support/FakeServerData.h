// A server's live data for tests of the query engines and parsers: working
// and display copies over RVTable as the host keeps them, published at the
// outermost EndUpdate. Setters answer RV_LOCKED outside an update. It counts
// the brackets so that tests can check that every update was closed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RVHostApi/IRVServerData.h"
#include "RVServices/RVTable.h"

class FakeServerData final : public IRVServerData {
 public:
  FakeServerData() = default;
  ~FakeServerData() = default;

  // A table with these column titles, created and published at once.
  void DefineTable(const std::wstring& id, const std::vector<std::wstring>& titles);
  // The rows of a table as cells, from the display copy or the working copy.
  std::vector<std::vector<std::wstring>> Rows(const std::wstring& id, bool working = false);
  int UpdatesBegun() const { return m_updatesBegun; }
  int UpdatesEnded() const { return m_updatesEnded; }
  bool InUpdate() const { return m_depth > 0; }
  // References held (1 at the start, as the host holds one).
  int RefCount() const { return m_refs; }
  // Reads begun and not yet ended.
  int ReadsHeld() const { return m_reads; }
  // Defines "PropertiesTable" if needed and publishes these rows as its rules.
  void PublishRules(const std::vector<std::pair<std::wstring, std::wstring>>& rules);
  // The plug-in panes attached with AddPluginPane.
  std::vector<IRVPluginPane*> panes;

  void BeginRead() override { ++m_reads; }
  void EndRead() override { --m_reads; }
  void BeginUpdate() override;
  void EndUpdate() override;
  void AddRef() override { ++m_refs; }
  void Release() override { --m_refs; }

  RVRESULT SetServerName(std::wstring name) override { return set(m_working.serverName, name); }
  std::wstring GetServerName() override { return m_display.serverName; }
  RVRESULT SetMaxUsers(int count) override { return set(m_working.maxUsers, count); }
  int GetMaxUsers() override { return m_display.maxUsers; }
  RVRESULT SetNumUsers(int count) override { return set(m_working.numUsers, count); }
  int GetNumUsers() override { return m_display.numUsers; }
  RVRESULT SetAuxStatus(std::wstring text) override { return set(m_working.auxStatus, text); }
  std::wstring GetAuxStatus() override { return m_display.auxStatus; }
  RVRESULT SetStatusText(std::wstring text) override { return set(m_working.statusText, text); }
  std::wstring GetStatusText() override { return m_display.statusText; }
  RVRESULT SetState(int state) override { return set(m_working.state, state); }
  int GetState() override { return m_display.state; }
  RVRESULT SetStateUp() override;
  RVRESULT SetStateDown() override;
  RVRESULT SetTipText(std::wstring text) override { return set(m_working.tipText, text); }
  std::wstring GetTipText() override { return m_display.tipText; }

  RVRESULT CreateTable(const std::wstring& id) override;
  bool HasTable(const std::wstring& id) override { return m_tables.count(id) != 0; }
  const std::wstring& GetTableName(const std::wstring& id) override;
  RVRESULT SetTableName(const std::wstring& id, const std::wstring& name) override;
  RVRESULT SetUsersTableId(const std::wstring& id) override;
  const std::wstring& GetUsersTableId() override { return m_usersTableId; }
  RVRESULT SetNumCols(const std::wstring& id, int count) override;
  int GetNumCols(const std::wstring& id) override;
  RVRESULT SetColHeaderTitle(const std::wstring& id, int col, const std::wstring& title) override;
  RVRESULT GetColHeaderTitle(const std::wstring& id, int col, std::wstring& title) override;
  RVRESULT GetColDefaultWidth(const std::wstring& id, int col, int& width) override;
  RVRESULT SetColDefaultWidth(const std::wstring& id, int col, int width) override;
  RVRESULT SetColWidthToDefault(const std::wstring& id) override;
  int GetNumRows(const std::wstring& id) override;
  int GetWorkingNumRows(const std::wstring& id) override;
  RVRESULT ResetData(const std::wstring& id) override;
  RVRESULT AddRow(const std::wstring& id) override;
  RVRESULT SetData(const std::wstring& id, int col, int row, const std::wstring& text) override;
  RVRESULT GetData(const std::wstring& id, int col, int row, std::wstring& text) override;
  RVRESULT GetWorkingData(const std::wstring& id, int col, int row, std::wstring& text) override;

  // Kept in `panes`; only inside an update.
  RVRESULT AddPluginPane(IRVPluginPane* pane) override {
    if (!InUpdate()) return RV_LOCKED;
    panes.push_back(pane);
    return RV_OK;
  }
  RVRESULT Clear() override;
  RVRESULT SetColHeaderWidth(const std::wstring& id, int col, int width) override;
  RVRESULT GetColHeaderWidth(const std::wstring& id, int col, int& width) override;
  RVRESULT SaveColWidth(const std::wstring&, const std::wstring&, const std::wstring&) override {
    return RV_FAIL;
  }
  RVRESULT RetrieveColWidth(const std::wstring&, const std::wstring&,
                            const std::wstring&) override {
    return RV_FAIL;
  }

 private:
  struct Values {
    std::wstring serverName;
    int maxUsers = 0;
    int numUsers = 0;
    int state = 0;
    std::wstring auxStatus;
    std::wstring statusText;
    std::wstring tipText;
  };
  struct Tables {
    std::unique_ptr<RVTable> working;
    std::unique_ptr<RVTable> display;
  };

  template <typename T>
  RVRESULT set(T& field, const T& value) {
    if (m_depth == 0) return RV_LOCKED;
    field = value;
    return RV_OK;
  }
  // Calls fn on the working copy of a table; else why it cannot.
  template <typename Fn>
  auto onWorking(const std::wstring& id, Fn fn) {
    RVRESULT result = RV_OK;
    RVTable* table = working(id, result);
    return table ? fn(*table) : static_cast<decltype(fn(*table))>(result);
  }
  // The working table, or null (then `result` says why).
  RVTable* working(const std::wstring& id, RVRESULT& result);
  RVTable* display(const std::wstring& id);

  Values m_working;
  Values m_display;
  std::map<std::wstring, Tables> m_tables;
  std::wstring m_usersTableId;
  int m_depth = 0;
  int m_updatesBegun = 0;
  int m_updatesEnded = 0;
  int m_refs = 1;
  int m_reads = 0;
};
