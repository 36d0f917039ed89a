// The Alerts pane of a server: the e-mail alert and its number of failed
// checks, the sound switch and a wave file for each of six events. It edits
// a copy and writes it into the server's settings on Apply.
//
// The controls have no ids of their own elsewhere; these are the pane's.
//
// They are 1150 (e-mail box), 1151 (failures), 1152 (event list), 1153
// (Browse), 1154 (Delete), 1155 (Use Sounds). Check boxes act on clicked. A
// store that fails ("Registry Error", "The settings could not be saved.",
// RVServices/SaveFailure.h) keeps the edits and Apply enabled, as in every
// settings pane.
#pragma once

#include "panes/RVHostPane.h"

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CAlertsDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 115;
  enum ControlId {
    kEmailUse = 1150,
    kFailures = 1151,
    kEventList = 1152,
    kBrowse = 1153,
    kDelete = 1154,
    kSoundUse = 1155,
  };
  // Rows of the event list.
  enum Row { kServerDown, kServerUp, kBuddyJoined, kBuddyLeft, kPlayerJoined, kPlayerLeft, kRowCount };

  explicit CAlertsDlg(IMainWindow* main);
  ~CAlertsDlg() override;

  // The text after the last '\' or '/' (the whole path without one).
  static std::wstring FileNamePart(const std::wstring& path);

 protected:
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;

 private:
  void BuildControls();
  void Load();
  // False when a value was refused (told; nothing stored) or not saved.
  bool Apply();
  void OnListClicked();
  void ChooseWaveFile();
  void ClearSelectedFile();
  void ShowFile(int row);
  int SelectedRow() const;

  bool m_emailUse = false;
  bool m_soundUse = false;
  std::wstring m_failures;  // as typed
  std::array<std::wstring, kRowCount> m_files;
  std::shared_ptr<MonitoredServerInfo> m_server;

  QCheckBox* m_emailBox = nullptr;
  QLineEdit* m_failuresEdit = nullptr;
  QTreeWidget* m_list = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_delete = nullptr;
  QCheckBox* m_soundBox = nullptr;
};
