// The host's live data of one monitored server (IRVServerData).
//
// Locks, always taken in this order: the update mutex (the writer's, from
// BeginUpdate to EndUpdate; the same thread may take it again, and only the
// outermost EndUpdate publishes, when the update wrote), then the publish lock (readers share it;
// the publish, clear and table-creation steps hold it alone). The working
// copy is touched only by the thread that has the update open; a setter on
// any other thread answers RV_LOCKED.
//
// An unknown table id gives RV_OUT_OF_RANGE (count getters return it as the
// count, GetTableName an empty text). Value and table getters open a reader's
// bracket of their own.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "data/PublishLock.h"
#include "data/ServerTablePair.h"
#include "panes/CPluginPane.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ServerPluginBase;

class RuntimeServerData final : public IRVServerData {
 public:
  using TableMap = std::map<std::wstring, std::unique_ptr<ServerTablePair>>;

  // Reference count 1, everything empty.
  RuntimeServerData();
  RuntimeServerData(const RuntimeServerData&) = delete;
  RuntimeServerData& operator=(const RuntimeServerData&) = delete;

  void BeginRead() override;
  void EndRead() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void AddRef() override;
  void Release() override;

  RVRESULT SetServerName(std::wstring name) override;
  std::wstring GetServerName() override;
  RVRESULT SetMaxUsers(int count) override;
  int GetMaxUsers() override;
  RVRESULT SetNumUsers(int count) override;
  int GetNumUsers() override;
  RVRESULT SetAuxStatus(std::wstring text) override;
  std::wstring GetAuxStatus() override;
  RVRESULT SetStatusText(std::wstring text) override;
  std::wstring GetStatusText() override;
  RVRESULT SetState(int state) override;
  int GetState() override;
  RVRESULT SetStateUp() override;
  RVRESULT SetStateDown() override;
  RVRESULT SetTipText(std::wstring text) override;
  std::wstring GetTipText() override;

  RVRESULT CreateTable(const std::wstring& id) override;
  bool HasTable(const std::wstring& id) override;
  const std::wstring& GetTableName(const std::wstring& id) override;
  RVRESULT SetTableName(const std::wstring& id, const std::wstring& name) override;
  RVRESULT SetUsersTableId(const std::wstring& id) override;
  const std::wstring& GetUsersTableId() override;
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
  RVRESULT AddPluginPane(IRVPluginPane* pane) override;
  RVRESULT Clear() override;
  // Empties what the queries found (values and table rows) in one update of
  // its own; the tables keep their columns, the state stays for the alerts.
  void ClearResults();
  RVRESULT SetColHeaderWidth(const std::wstring& id, int col, int width) override;
  RVRESULT GetColHeaderWidth(const std::wstring& id, int col, int& width) override;
  RVRESULT SaveColWidth(const std::wstring& id, const std::wstring& keyPath,
                        const std::wstring& subName) override;
  RVRESULT RetrieveColWidth(const std::wstring& id, const std::wstring& keyPath,
                            const std::wstring& subName) override;

  // Host side.
  void SetPlugin(ServerPluginBase* plugin) { m_plugin.store(plugin); }
  int SetBusy(bool busy);
  bool IsBusy() const { return m_busy.load(); }
  int SetWebParsing(bool parsing);
  bool IsWebParsing() const;
  // True when the calling thread has an update open.
  bool IsInUpdate() const;

  // Walk these inside a reader's bracket (or with the update open).
  const TableMap& GetTableMap() const { return m_tables; }
  const std::vector<ServerTablePair*>& GetTables() const { return m_tableList; }
  // The table ids in creation order.
  std::vector<std::wstring> GetTableIds();
  const std::vector<std::unique_ptr<CPluginPane>>& GetPluginPanes() const { return m_panes; }
  RVTable* FindDisplayTable(const std::wstring& id);
  RVTable* FindWorkingTable(const std::wstring& id);
  RVTable* GetDisplayTable(const std::wstring& id) { return FindDisplayTable(id); }
  RVTable* GetWorkingTable(const std::wstring& id) { return FindWorkingTable(id); }

  // Column widths of every display table under
  // "Servers\<server id>\TableWidths\<table id>".
  void SaveColumnWidths(const std::wstring& serverId);
  void RestoreColumnWidths(const std::wstring& serverId);
  // Every display table's widths are those last saved or retrieved.
  bool ColumnWidthsStored();

 private:
  ~RuntimeServerData();

  struct Values {
    std::wstring serverName;
    int maxUsers = 0;
    int numUsers = 0;
    int state = 0;
    std::wstring auxStatus;
    std::wstring tipText;
    std::wstring statusText;
  };

  class ReadBracket;
  template <typename Fn>
  RVRESULT onWorking(const std::wstring& id, Fn fn);
  template <typename Fn>
  RVRESULT onDisplay(const std::wstring& id, Fn fn);
  template <typename Fn>
  RVRESULT setWorking(Fn fn);
  void publish();
  static std::wstring widthsPath(const std::wstring& serverId);

  std::atomic<bool> m_webParsing{false};
  std::atomic<ServerPluginBase*> m_plugin{nullptr};
  std::atomic<int> m_refCount{1};
  Values m_display;
  Values m_working;
  std::atomic<bool> m_busy{false};
  PublishLock m_publishLock;
  std::recursive_mutex m_updateMutex;
  // The thread with the update open and its nesting depth; the depth is
  // touched only by that thread while it holds the update mutex.
  std::atomic<std::thread::id> m_updateOwner{};
  int m_updateDepth = 0;
  // The open update wrote something (or handed out a working table): only
  // then does its end publish. Touched by the update's thread only.
  bool m_written = false;
  TableMap m_tables;
  std::vector<ServerTablePair*> m_tableList;
  std::wstring m_usersTableId;
  std::vector<std::unique_ptr<CPluginPane>> m_panes;
};
