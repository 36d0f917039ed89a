// The Timing pane: when a server is queried. The refresh interval as a
// number and a unit, an optional daily window (start and stop time on a
// 12-hour clock) outside which the server is not queried, and the time-out
// of one query (1 to 25 seconds). One object serves every server. Apply
// stores the values, saves them and runs the server's refresh at once, so
// the new timing takes effect now.
//
// The number field takes digits only and is read with QFLeadingInt (saturating:
// "4294967295" seconds is the largest int, never -1). Larger units are limited
// to what fits an int of seconds; the field then shows the number used, as it
// shows 10 for a shorter number of seconds. The time-out slider is taken when a
// drag ends, and at once for keyboard, wheel and page steps. Apply runs
// TickServer, so the timer is re-armed with the new rate.
#pragma once

#include "panes/RVHostPane.h"

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

class CTimingDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 113;
  enum ControlId {
    kRefresh = 1037,
    kUnit = 1072,
    kStartStop = 1039,
    kStartHour = 1029,
    kStartMinute = 1030,
    kStartAmPm = 1031,
    kStopHour = 1032,
    kStopMinute = 1033,
    kStopAmPm = 1034,
    kTimeout = 1035,
  };

  explicit CTimingDlg(IMainWindow* main);
  ~CTimingDlg() override;

  // The refresh rate (seconds) for the number typed and the seconds per
  // unit: at least 10 seconds; in larger units no more than fits an int.
  static int RefreshRateFor(int number, int unitSeconds);

 protected:
  // Show (with the settings flag), Apply, and Show again for Reset.
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override;
  void OnApply() override { Apply(); }
  void OnReset() override { Show(); }

 private:
  void BuildControls();
  void FillLists();
  void Show();
  void Apply();
  void EnableTimeLists(bool enable);
  void OnStartStopClicked();
  void OnUnitChosen(int index);
  void OnTimeoutSet(int value);

  int m_unitFactor = 60;
  int m_unitIndex = 2;
  std::wstring m_refreshText = L"1";
  bool m_startAm = false;
  bool m_stopAm = false;
  bool m_startStop = false;
  int m_startHour = 0;
  int m_startMinute = 0;
  int m_stopHour = 0;
  int m_stopMinute = 0;
  int m_timeout = 0;
  std::shared_ptr<MonitoredServerInfo> m_server;

  QLineEdit* m_refresh = nullptr;
  QComboBox* m_unit = nullptr;
  QCheckBox* m_startStopBox = nullptr;
  QComboBox* m_startHourList = nullptr;
  QComboBox* m_startMinuteList = nullptr;
  QComboBox* m_startAmPmList = nullptr;
  QComboBox* m_stopHourList = nullptr;
  QComboBox* m_stopMinuteList = nullptr;
  QComboBox* m_stopAmPmList = nullptr;
  QSlider* m_timeoutSlider = nullptr;
  bool m_showing = false;
};
