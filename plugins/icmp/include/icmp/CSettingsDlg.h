// The ping plug-in's "ICMP Settings" pane: the number of echoes per update
// of the selected server. Apply stores it (brought into 1..100) in the
// server's record and its plug-in key; Reset reloads the stored number.
// GUI thread only.
#pragma once

#include "RVFramework/RVServerPane.h"

class QLineEdit;
struct RVPluginServerStruct;

namespace icmp {

struct EchoCount;

class CSettingsDlg final : public RVServerPane {
 public:
  static constexpr int kTemplate = 150;
  static constexpr int kCountEdit = 1003;

  explicit CSettingsDlg(win::HWND hostWindow = nullptr);

 protected:
  void OnShowServer(RVPluginServerStruct* entry, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;

 private:
  void ShowCount(int count);

  bool m_loading = false;
  QLineEdit* m_countEdit;
};

}  // namespace icmp
