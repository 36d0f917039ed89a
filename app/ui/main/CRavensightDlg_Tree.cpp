// What the main window asks of the server tree.
#include "main/CRavensightDlg.h"

#include "panes/RVPaneSelection.h"

#include <QPushButton>

MonitoredServerInfo* CRavensightDlg::SelectedServer() const { return RVPaneSelection::GetInstance()->GetServer(); }

void CRavensightDlg::CreateTree() {}
void CRavensightDlg::CreateServerPanes() {}
void CRavensightDlg::BuildTrees() {}
void CRavensightDlg::ShowServerTree() {}
void CRavensightDlg::HideTree() {}
void CRavensightDlg::SaveServerOrder() {}
void CRavensightDlg::DestroyServerPanes() {}
void CRavensightDlg::DestroyTree() {}
bool CRavensightDlg::IsServerTabShown() const { return true; }
win::HWND CRavensightDlg::AboutPaneWindow() const { return nullptr; }
void CRavensightDlg::ShowAboutPage() {}
void CRavensightDlg::SelectServerByIconId(int) {}

void CRavensightDlg::EnableApplyReset(bool enable) {
  m_apply->setEnabled(enable);
  m_reset->setEnabled(enable);
}

int CRavensightDlg::ChangeSelectedServerType(ServerPlugin*) { return 0; }

void CRavensightDlg::UpdateServerTitle() {}
