// The Buddies pane: per server, the names the engine looks for among the
// players after every query, whether it looks at all, and whether a name
// must match a player's whole name or any part of it. Apply replaces the
// server's buddy list as a whole and saves it.
//
// Names are kept as typed, any length, duplicates included. The search and
// check setters Apply calls mark the settings dirty, so an emptied list is
// saved too; a failed save is reported as "Settings Error".
#pragma once

#include "panes/RVHostPane.h"

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CBuddiesDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 114;
  enum ControlId {
    kEntry = 1023,
    kAdd = 1024,
    kDelete = 1019,
    kCheck = 1025,
    kExact = 1020,
    kSubstring = 1021,
    kList = 1018,
  };
  static constexpr int kNameWidth = 140;

  explicit CBuddiesDlg(IMainWindow* main);

  MonitoredServerInfo* GetServer() const { return m_server.get(); }

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  void BuildControls();
  void OnAdd();
  void OnDelete();
  void Load();
  void Apply();

  std::shared_ptr<MonitoredServerInfo> m_server;
  bool m_check = false;
  bool m_substring = true;
  std::wstring m_entry;

  QLineEdit* m_entryEdit = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_delete = nullptr;
  QCheckBox* m_checkBox = nullptr;
  QRadioButton* m_exact = nullptr;
  QRadioButton* m_substringButton = nullptr;
  QTreeWidget* m_list = nullptr;
};
