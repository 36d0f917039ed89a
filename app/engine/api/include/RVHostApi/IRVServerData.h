// A server's live data as its plug-in writes it and the host reads it.
//
// Every value and table exists twice: a working copy that the writer fills
// between BeginUpdate and EndUpdate, and a display copy that readers see
// between BeginRead and EndRead. EndUpdate publishes the working copy in one
// step, so a reader never sees half a query. Setters and working-table
// operations answer RV_LOCKED unless the calling thread has the update open;
// an id that names no table gives RV_OUT_OF_RANGE (a count getter gives it
// as its count). Getters read the display copy unless named Working.
//
// Reference counted: the last Release destroys the object.
#pragma once

#include "RVHostApi/IRVPluginPane.h"
#include "RVServices/RVResult.h"

#include <string>

class IRVServerData {
 public:
  // Reader's bracket around reads of the display copy; may wait for a
  // publish. Brackets are short and never wait for the GUI thread.
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  // The writer's bracket. Nested pairs on one thread are counted; the
  // outermost EndUpdate publishes.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

  virtual RVRESULT SetServerName(std::wstring name) = 0;
  virtual std::wstring GetServerName() = 0;
  virtual RVRESULT SetMaxUsers(int count) = 0;
  virtual int GetMaxUsers() = 0;
  virtual RVRESULT SetNumUsers(int count) = 0;
  virtual int GetNumUsers() = 0;
  virtual RVRESULT SetAuxStatus(std::wstring text) = 0;
  virtual std::wstring GetAuxStatus() = 0;
  virtual RVRESULT SetStatusText(std::wstring text) = 0;
  virtual std::wstring GetStatusText() = 0;
  // The number of users when the server answered, RV_STATE_UP or
  // RV_STATE_DOWN (RVHostApi/RVServerState.h).
  virtual RVRESULT SetState(int state) = 0;
  virtual int GetState() = 0;
  virtual RVRESULT SetStateUp() = 0;
  virtual RVRESULT SetStateDown() = 0;
  virtual RVRESULT SetTipText(std::wstring text) = 0;
  virtual std::wstring GetTipText() = 0;

  // Tables by id ("UsersTable", "PropertiesTable", "TeamTable", ...).
  // RV_OUT_OF_RANGE when the id exists already.
  virtual RVRESULT CreateTable(const std::wstring& id) = 0;
  virtual bool HasTable(const std::wstring& id) = 0;
  virtual const std::wstring& GetTableName(const std::wstring& id) = 0;
  virtual RVRESULT SetTableName(const std::wstring& id, const std::wstring& name) = 0;
  virtual RVRESULT SetUsersTableId(const std::wstring& id) = 0;
  virtual const std::wstring& GetUsersTableId() = 0;
  virtual RVRESULT SetNumCols(const std::wstring& id, int count) = 0;
  virtual int GetNumCols(const std::wstring& id) = 0;
  virtual RVRESULT SetColHeaderTitle(const std::wstring& id, int col, const std::wstring& title) = 0;
  virtual RVRESULT GetColHeaderTitle(const std::wstring& id, int col, std::wstring& title) = 0;
  virtual RVRESULT GetColDefaultWidth(const std::wstring& id, int col, int& width) = 0;
  virtual RVRESULT SetColDefaultWidth(const std::wstring& id, int col, int width) = 0;
  virtual RVRESULT SetColWidthToDefault(const std::wstring& id) = 0;
  virtual int GetNumRows(const std::wstring& id) = 0;
  virtual int GetWorkingNumRows(const std::wstring& id) = 0;
  virtual RVRESULT ResetData(const std::wstring& id) = 0;
  virtual RVRESULT AddRow(const std::wstring& id) = 0;
  virtual RVRESULT SetData(const std::wstring& id, int col, int row, const std::wstring& text) = 0;
  virtual RVRESULT GetData(const std::wstring& id, int col, int row, std::wstring& text) = 0;
  virtual RVRESULT GetWorkingData(const std::wstring& id, int col, int row, std::wstring& text) = 0;

  // Attaches one of the plug-in's panes to this server; only inside an
  // update while the host is in a message to the plug-in (RVPM_ADDSERVER).
  virtual RVRESULT AddPluginPane(IRVPluginPane* pane) = 0;
  // Empties both copies, the tables and the panes.
  virtual RVRESULT Clear() = 0;

  virtual RVRESULT SetColHeaderWidth(const std::wstring& id, int col, int width) = 0;
  virtual RVRESULT GetColHeaderWidth(const std::wstring& id, int col, int& width) = 0;
  // The display table's column widths to and from the settings store.
  virtual RVRESULT SaveColWidth(const std::wstring& id, const std::wstring& keyPath,
                                const std::wstring& subName) = 0;
  virtual RVRESULT RetrieveColWidth(const std::wstring& id, const std::wstring& keyPath,
                                    const std::wstring& subName) = 0;

 protected:
  ~IRVServerData() = default;
};
