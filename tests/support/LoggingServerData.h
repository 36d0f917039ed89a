// A stand-in for the host's live data that logs the calls that matter to a
// plug-in's framework (references, brackets) as "<name>.<call>", so that
// their order against other events can be checked; keeps the simple values
// and ignores tables (support/FakeServerData has real tables).
#pragma once

#include "support/EventLog.h"
#include "RVHostApi/IRVServerData.h"

#include <atomic>
#include <string>

// Each logged call goes into the shared EventLog as the given name, a dot and the call, such as
// "data.BeginUpdate", so two instances with different names can share one log and still be told
// apart.
class LoggingServerData final : public IRVServerData {
 public:
  // The log is held by reference, so it must outlive this object.
  LoggingServerData(EventLog& log, std::string name = "data") : m_log(log), m_name(std::move(name)) {}
  ~LoggingServerData() = default;

  // Starts at 1 and moves only with AddRef and Release; after balanced calls it is 1 again.
  int References() const { return m_refs; }
  // Updates opened and not closed.
  int OpenUpdates() const { return m_openUpdates; }

  // Read brackets are only logged, not counted; their balance shows in the log alone.
  void BeginRead() override { m_log.Add(m_name + ".BeginRead"); }
  void EndRead() override { m_log.Add(m_name + ".EndRead"); }
  // Counted and logged; an EndUpdate without its BeginUpdate makes OpenUpdates negative.
  void BeginUpdate() override {
    ++m_openUpdates;
    m_log.Add(m_name + ".BeginUpdate");
  }
  void EndUpdate() override {
    --m_openUpdates;
    m_log.Add(m_name + ".EndUpdate");
  }
  void AddRef() override {
    ++m_refs;
    m_log.Add(m_name + ".AddRef");
  }
  void Release() override {
    --m_refs;
    m_log.Add(m_name + ".Release");
  }

  // Setters store the value as given, with no check, and all report RV_OK. The getters return the
  // last stored value, or empty text or 0 before any set.
  RVRESULT SetServerName(std::wstring name) override { return Set(m_serverName, std::move(name)); }
  std::wstring GetServerName() override { return m_serverName; }
  RVRESULT SetMaxUsers(int count) override { return Set(m_maxUsers, count); }
  int GetMaxUsers() override { return m_maxUsers; }
  RVRESULT SetNumUsers(int count) override { return Set(m_numUsers, count); }
  int GetNumUsers() override { return m_numUsers; }
  RVRESULT SetAuxStatus(std::wstring text) override { return Set(m_aux, std::move(text)); }
  std::wstring GetAuxStatus() override { return m_aux; }
  RVRESULT SetStatusText(std::wstring text) override { return Set(m_status, std::move(text)); }
  std::wstring GetStatusText() override { return m_status; }
  RVRESULT SetState(int state) override { return Set(m_state, state); }
  int GetState() override { return m_state; }
  // Up and down store the fixed values -2 and -3 in the same field SetState writes, so GetState
  // returns them.
  RVRESULT SetStateUp() override { return Set(m_state, -2); }
  RVRESULT SetStateDown() override { return Set(m_state, -3); }
  RVRESULT SetTipText(std::wstring text) override { return Set(m_tip, std::move(text)); }
  std::wstring GetTipText() override { return m_tip; }

  // Tables are not kept: creating or filling one succeeds and is dropped, and HasTable is false.
  // Counts are 0, and every lookup of a title, width or cell reports RV_OUT_OF_RANGE.
  RVRESULT CreateTable(const std::wstring&) override { return RV_OK; }
  bool HasTable(const std::wstring&) override { return false; }
  // Returns a reference to a member, not to a temporary, so it stays valid as long as this object.
  const std::wstring& GetTableName(const std::wstring&) override { return m_empty; }
  RVRESULT SetTableName(const std::wstring&, const std::wstring&) override { return RV_OK; }
  RVRESULT SetUsersTableId(const std::wstring&) override { return RV_OK; }
  const std::wstring& GetUsersTableId() override { return m_empty; }
  RVRESULT SetNumCols(const std::wstring&, int) override { return RV_OK; }
  int GetNumCols(const std::wstring&) override { return 0; }
  RVRESULT SetColHeaderTitle(const std::wstring&, int, const std::wstring&) override { return RV_OK; }
  RVRESULT GetColHeaderTitle(const std::wstring&, int, std::wstring&) override { return RV_OUT_OF_RANGE; }
  RVRESULT GetColDefaultWidth(const std::wstring&, int, int&) override { return RV_OUT_OF_RANGE; }
  RVRESULT SetColDefaultWidth(const std::wstring&, int, int) override { return RV_OK; }
  RVRESULT SetColWidthToDefault(const std::wstring&) override { return RV_OK; }
  int GetNumRows(const std::wstring&) override { return 0; }
  int GetWorkingNumRows(const std::wstring&) override { return 0; }
  RVRESULT ResetData(const std::wstring&) override { return RV_OK; }
  RVRESULT AddRow(const std::wstring&) override { return RV_OK; }
  RVRESULT SetData(const std::wstring&, int, int, const std::wstring&) override { return RV_OK; }
  RVRESULT GetData(const std::wstring&, int, int, std::wstring&) override { return RV_OUT_OF_RANGE; }
  RVRESULT GetWorkingData(const std::wstring&, int, int, std::wstring&) override { return RV_OUT_OF_RANGE; }
  RVRESULT AddPluginPane(IRVPluginPane*) override { return RV_OK; }
  RVRESULT Clear() override { return RV_OK; }
  RVRESULT SetColHeaderWidth(const std::wstring&, int, int) override { return RV_OK; }
  RVRESULT GetColHeaderWidth(const std::wstring&, int, int&) override { return RV_OUT_OF_RANGE; }
  RVRESULT SaveColWidth(const std::wstring&, const std::wstring&, const std::wstring&) override { return RV_OK; }
  RVRESULT RetrieveColWidth(const std::wstring&, const std::wstring&, const std::wstring&) override {
    return RV_OK;
  }

 private:
  // Moves the value in, so the text setters, which take their argument by value, store it without
  // another copy.
  template <typename T, typename V>
  RVRESULT Set(T& member, V value) {
    member = std::move(value);
    return RV_OK;
  }

  EventLog& m_log;
  std::string m_name;
  // Atomic so that increments and decrements from several threads are not lost; the plain values
  // below have no such guard.
  std::atomic<int> m_refs{1};
  std::atomic<int> m_openUpdates{0};
  std::wstring m_serverName, m_aux, m_status, m_tip;
  const std::wstring m_empty;
  int m_maxUsers = 0, m_numUsers = 0, m_state = 0;
};
