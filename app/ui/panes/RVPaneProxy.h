// A pane seen through a proxy: every slot goes to the wrapped pane, so one
// pane object can serve many tree nodes. Deleting a proxy leaves the pane.
#pragma once

#include "panes/IRVPane.h"

class RVPaneProxy : public IRVPane {
 public:
  // Throws std::invalid_argument for a null pane.
  explicit RVPaneProxy(IRVPane* pane);
  virtual ~RVPaneProxy() = default;
  RVPaneProxy(const RVPaneProxy&) = delete;
  RVPaneProxy& operator=(const RVPaneProxy&) = delete;

  const std::wstring* GetName() override;
  int GetButtonMode() override;
  win::HWND GetWindow() override;
  bool IsResizable() override;
  void Prepare() override;
  void SetTitle(const std::wstring& title) override;
  int GetOwnerKind() override;

  IRVPane* GetPane() const { return m_pane; }

 private:
  IRVPane* m_pane;
};
