// The List pane: any table of the selected server other than its players
// table (rules, teams ...). One dialog serves every such table of every
// server; each tree node holds a CPropertiesDlgProxy that points the dialog
// at its own table when it becomes the selected pane.
#pragma once

#include "panes/RVTablePane.h"

class CPropertiesDlg final : public RVTablePane {
 public:
  static constexpr int kTemplateId = 111;
  static constexpr int kList = 1042;

  explicit CPropertiesDlg(IMainWindow* main);

  void SetTableId(const std::wstring& id) { m_tableId = id; }
};
