// The Icon Settings pane of every server: when the server's tray icon shows
// (always while monitored, or when up, down, above or below a player count,
// or with a buddy on it) and which icon plug-in file draws it. The two
// number fields refuse values out of range as they are typed.
//
// The stored icon file selects the entry of its own name first (letter case
// ignored) and only then the first entry that begins with it; the number fields
// read through QFNumber, so an overlong number is out of range, never wrapped
// into it.
#pragma once

#include "panes/RVHostPane.h"

#include <memory>
#include <string>

class CComboBoxWide;
class QCheckBox;
class QLabel;
class QLineEdit;

class CIconSettingsDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 116;
  enum ControlId {
    kIconList = 1014,
    kAlways = 1056,
    kDisplayWhen = 1071,
    kUp = 1008,
    kDown = 1007,
    kAbove = 1058,
    kAboveNum = 1068,
    kBelow = 1059,
    kBelowNum = 1069,
    kBuddy = 1060,
  };
  static constexpr const wchar_t* kErrorTitle = L"Icon Settings Error";
  static constexpr const wchar_t* kAboveRange = L"This item must be a positive number less than 9,998.";
  static constexpr const wchar_t* kBelowRange = L"This item must be a greater than 0 and less than 9,999.";

  explicit CIconSettingsDlg(IMainWindow* main);
  ~CIconSettingsDlg() override;

  // The icon file the pane would store ("" for the default icon).
  const std::wstring& IconFile() const { return m_iconFile; }

  // The entry of `names` a stored icon file selects: the entry equal to its
  // name without the extension, else the first whose text begins with it
  // (from the second entry on, the first last); letter case ignored. -1 for
  // none.
  static int FindIconEntry(const QStringList& names, const std::wstring& stored);

 protected:
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void FillIconList();
  void OnAlwaysClicked();
  void EnableConditions();
  // A number field typed: accepted (dirty) or refused (reported, old text back).
  // An empty field is accepted while typing.
  void OnNumberTyped(QLineEdit* field, std::wstring& accepted, int low, int high, const wchar_t* rangeText);
  void Load();
  void Apply();

  bool m_always = false;
  bool m_up = false;
  bool m_down = false;
  bool m_above = false;
  bool m_below = false;
  bool m_buddies = false;
  std::wstring m_aboveText;
  std::wstring m_belowText;
  std::wstring m_iconFile;
  std::shared_ptr<MonitoredServerInfo> m_server;
  // Set while the pane itself writes into the number fields.
  bool m_settingText = false;

  CComboBoxWide* m_icons = nullptr;
  QCheckBox* m_alwaysBox = nullptr;
  QLabel* m_displayWhen = nullptr;
  QCheckBox* m_upBox = nullptr;
  QCheckBox* m_downBox = nullptr;
  QCheckBox* m_aboveBox = nullptr;
  QLineEdit* m_aboveEdit = nullptr;
  QCheckBox* m_belowBox = nullptr;
  QLineEdit* m_belowEdit = nullptr;
  QCheckBox* m_buddyBox = nullptr;
};
