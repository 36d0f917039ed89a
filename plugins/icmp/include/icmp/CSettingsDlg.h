// The ping plug-in's "ICMP Settings" pane: the number of echoes per update
// of the selected server. Apply stores it (brought into 1..100) in the
// server's record and its plug-in key; Reset reloads the stored number.
// GUI thread only.
#pragma once

#include "RVFramework/RVPluginPaneBase.h"
#include "RVServices/RVHandle.h"

class QLineEdit;
struct RVPluginServerStruct;

namespace icmp {

struct EchoCount;

class CSettingsDlg final : public RVPluginPaneBase {
 public:
  static constexpr int kTemplate = 150;
  static constexpr int kCountEdit = 1003;
  static constexpr win::LPARAM kLoadSettings = 2;

  explicit CSettingsDlg(win::HWND hostWindow = nullptr);

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  RVPluginServerStruct* Server() const;
  void ShowCount(int count);
  void OnApply();
  void OnReset();

  RVHandle m_server{""};
  bool m_hasServer = false;
  bool m_loading = false;
  QLineEdit* m_countEdit;
};

}  // namespace icmp
