// The About Plugins pane: one loaded plug-in at a time, chosen from a list of
// all protocol plug-ins and extenders: its version, credit lines, notice,
// handle and (protocol plug-ins only) its icon. The list is filled when the
// pane is made.
#pragma once

#include "panes/RVHostPane.h"

class CComboBoxWide;
class QLabel;
class QLineEdit;
class ServerPluginBase;

class CPluginProperties final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 123;
  enum ControlId {
    kList = 1091,
    kIcon = 1105,
    kVersion = 1092,
    kCredit2 = 1093,
    kCredit4 = 1094,
    kCredit1 = 1095,
    kCredit3 = 1096,
    kNotice = 1097,
    kHandle = 1172,
  };
  static constexpr unsigned kNoPluginsString = 101;

  explicit CPluginProperties(IMainWindow* main);
  ~CPluginProperties() override;

 private:
  void BuildControls();
  void FillList();
  void ShowSelected();
  QLabel* Line(int id);

  CComboBoxWide* m_list = nullptr;
  QLabel* m_icon = nullptr;
  QLineEdit* m_handle = nullptr;
};
