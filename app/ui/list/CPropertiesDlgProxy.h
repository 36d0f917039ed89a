// A table node's pane: the shared List pane, pointed at one table of the
// server when the node becomes the selected pane (Prepare).
//
// The proxy keeps the title it was given: the dialog's one title is shared
// by every table node, so Prepare gives it this node's title back before the
// main window shows it.
#pragma once

#include "panes/RVPaneProxy.h"

#include <string>

class CPropertiesDlg;

class CPropertiesDlgProxy final : public RVPaneProxy {
 public:
  // Throws std::invalid_argument for a null pane, a pane that is not a
  // CPropertiesDlg, or an empty table name.
  CPropertiesDlgProxy(const std::wstring& tableName, IRVPane* pane);

  void SetTableName(const std::wstring& tableName) { m_tableName = tableName; }
  const std::wstring& GetTableName() const { return m_tableName; }

  void Prepare() override;
  void SetTitle(const std::wstring& title) override;

 private:
  CPropertiesDlg* m_dialog;
  std::wstring m_tableName;
  std::wstring m_title;
};
