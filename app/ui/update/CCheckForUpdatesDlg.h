// The Software Update pane: whether the background check for a newer version
// runs, how often, and a check at once. It edits the application settings
// (RVAppSettings) and tells the update thread the new interval; a change made
// elsewhere (the update-found dialog's "Stop Checking for Updates") shows
// here at once. Without an update address there is nothing to check: the
// pane shows the check as not set up.
#pragma once

#include "RVServices/IObserver.h"
#include "panes/RVHostPane.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class CCheckForUpdatesDlg final : public RVHostPane, public IObserver {
 public:
  static constexpr int kTemplateId = 145;
  enum ControlId { kEnabled = 1151, kInterval = 1150, kCheckNow = 1152, kNotSetUp = 1153 };
  static constexpr const char* kNotSetUpText = "Not set up: no update address is set.";

  explicit CCheckForUpdatesDlg(IMainWindow* main);
  ~CCheckForUpdatesDlg() override;

  // IObserver: the application settings changed.
  void Notify(Subject* subject, const Aspect& aspect) override;

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  void Load();
  void Reload();
  void Apply();
  void CheckNow();
  bool IsShown();

  QCheckBox* m_enabled = nullptr;
  QComboBox* m_interval = nullptr;
  QPushButton* m_checkNow = nullptr;
  QLabel* m_notSetUp = nullptr;
};
