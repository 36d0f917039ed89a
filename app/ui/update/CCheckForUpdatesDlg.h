// The Software Update pane: whether the background check for a newer version
// runs, how often, and a check at once. It edits the application settings
// (RVAppSettings) and tells the update thread the new interval; a change made
// elsewhere (the update-found dialog's "Stop Checking for Updates") shows
// here at once. Without an update address there is nothing to check: the
// pane shows the check as not set up. The address is set outside the
// program: it is read whenever the pane is shown, its window activated or
// the settings reloaded. A check asked for with Check Now shows
// as under way until it has ended (a request is bounded; its answer comes in
// a message box), then the time it ended; nothing when there was no address
// to ask.
//
// A change of the application settings made elsewhere reloads the pane, but
// touches Apply and Reset only while it is the selected pane. Without an
// address ("CheckURL") the check box is shown clear and disabled with the note
// "Not set up: no update address is set." (control 1153); the stored choice is
// left as it is. Check Now shows "Checking for updates..." (control 1154, Check
// Now off), then "The last check ended at" and the time. An address set or
// removed meanwhile then shows as at loading; edits not yet applied stay, only
// the note and the controls' enabling follow the address.
#pragma once

#include "RVServices/IObserver.h"
#include "panes/RVHostPane.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class CCheckForUpdatesDlg final : public RVHostPane, public IObserver {
 public:
  static constexpr int kTemplateId = 145;
  enum ControlId { kEnabled = 1151, kInterval = 1150, kCheckNow = 1152, kNotSetUp = 1153, kCheckState = 1154 };
  static constexpr const char* kNotSetUpText = "Not set up: no update address is set.";
  static constexpr const char* kCheckingText = "Checking for updates...";
  // Followed by the local time, "14:05:09".
  static constexpr const char* kCheckedText = "The last check ended at ";

  explicit CCheckForUpdatesDlg(IMainWindow* main);
  ~CCheckForUpdatesDlg() override;

  // IObserver: the application settings changed.
  void Notify(Subject* subject, const Aspect& aspect) override;

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Load();
  // Offers the check (the choice, the interval) or shows it as not set up.
  void OfferCheck(bool setUp);
  // Reads the address again and shows whether it is set, if that changed.
  void FollowAddress();
  void Reload();
  void Apply();
  void CheckNow();
  void ShowCheckState();
  bool IsShown();

  QCheckBox* m_enabled = nullptr;
  QComboBox* m_interval = nullptr;
  QPushButton* m_checkNow = nullptr;
  QLabel* m_notSetUp = nullptr;
  QLabel* m_checkState = nullptr;
  // An update address was set when it was last read.
  bool m_setUp = false;
  // While a check asked for here runs: the count of ended checks that means
  // it has ended.
  QTimer* m_checkWatch = nullptr;
  unsigned m_endedWhenDone = 0;
};
