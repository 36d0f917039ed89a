// The Join pane: below every server whose plug-in can join. One object
// serves all servers; RVPN_SERVERCHANGED points it at one. It lists the
// server's join parameters (the application, the plug-in's parameters and
// the user's extra parameters) under "Required" and "Optional", edits them
// in place, keeps "Minimize on Join", and its Join button starts the game
// client at once. Join is enabled while every required parameter has a
// value.
//
// Typing or clicking in a row selects it and reports the change at once, so
// Join follows the required values as they are typed. The browse chooser offers
// "(Executable Files) *.exe" and "(All files) *.*" and preselects the second
// (FileChooserRequest::selectedFilter): programs here carry no ".exe", and "All
// files" matches files without a dot too. Paths have no length limit.
// JoinServerAndMinimize is the one join of the Join button and the tray menu;
// it hides the main window (IMainWindow::ShowMainWindow(false)) only when the
// plug-in started the game (result 1 or more).
#pragma once

#include "panes/RVHostPane.h"
#include "RVServices/RVHandle.h"

#include <memory>
#include <set>

class CPropertyListCtrl;
class QCheckBox;
class QPushButton;
class QTextEdit;

class CJoinDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 112;
  enum ControlId { kList = 1171, kDescription = 1050, kJoin = 1049, kMinimize = 1133 };
  static constexpr const wchar_t* kBrowseTitle = L"Select File or Location to Launch";
  // The chooser's filters: both texts of the pattern they stand for, the
  // second preselected (programs on this system carry no ".exe").
  static constexpr const wchar_t* kExecutableFilter = L"(Executable Files) *.exe (*.exe)";
  static constexpr const wchar_t* kAllFilesFilter = L"(All files) *.* (*)";

  explicit CJoinDlg(IMainWindow* main);
  ~CJoinDlg() override;

  // Joins the server through its plug-in and, when that started the game
  // (a result of 1 or more) and minimize is set, hides the main window.
  // The Join button and the tray menu's Join both come here.
  static int JoinServerAndMinimize(IMainWindow* main, const RVHandle& server, int* hint, bool minimize);

  CPropertyListCtrl* PropertyList() const { return m_list; }

 protected:
  // Fill, Apply and Reset.
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;

 private:
  void Join();
  void OnSelectionChanged(int row);
  void OnItemChanged(int row);
  void OnBrowse(int row);
  void OnMinimizeClicked();
  void ShowDescription(int id);
  void UpdateJoinButton();

  std::shared_ptr<MonitoredServerInfo> m_server;
  int m_minimize = 1;
  int m_requiredCount = 0;
  std::set<int> m_filled;

  CPropertyListCtrl* m_list = nullptr;
  QTextEdit* m_description = nullptr;
  QPushButton* m_join = nullptr;
  QCheckBox* m_minimizeBox = nullptr;
};
