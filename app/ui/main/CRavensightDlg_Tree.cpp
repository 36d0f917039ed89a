// What the main window asks of the server tree, and the operations the tree
// and the panes call on the main window (IMainWindow).
#include "main/CRavensightDlg.h"

#include "main/ProgressStrip.h"
#include "panes/RVPaneSelection.h"
#include "servers/MultipleServerManager.h"
#include "tree/CRavensightTreeDlg.h"

#include <QPushButton>
#include <QVBoxLayout>

// The selection is read from the shared RVPaneSelection, not from the tree, so it answers even
// when no tree exists.
MonitoredServerInfo* CRavensightDlg::SelectedServer() const { return RVPaneSelection::GetInstance()->GetServer(); }

void CRavensightDlg::CreateTree() {
  // A second call keeps the existing tree; after DestroyTree a call builds a new one.
  if (m_tree) return;
  m_tree = std::make_unique<CRavensightTreeDlg>(this, m_treeArea);
  m_treeLayout->addWidget(m_tree.get());
  m_tree->show();
}

void CRavensightDlg::CreateServerPanes() {
  if (m_tree) m_tree->CreateServerPanes();
}

void CRavensightDlg::BuildTrees() {
  if (!m_tree) return;
  m_tree->BuildSettingsTree();
  m_tree->BuildServerTree();
}

void CRavensightDlg::ShowServerTree() {
  if (m_tree) m_tree->ShowServerTree(true);
}

void CRavensightDlg::HideTree() {
  if (m_tree) m_tree->hide();
}

void CRavensightDlg::SaveServerOrder() {
  if (m_tree) m_tree->SaveServerOrder();
}

void CRavensightDlg::DestroyServerPanes() {
  if (m_tree) m_tree->DestroyServerPanes();
}

void CRavensightDlg::DestroyTree() {
  if (!m_tree) return;
  // After the reset m_tree is null, so each forwarder here does nothing until CreateTree runs
  // again.
  m_tree->hide();
  m_tree.reset();
}

bool CRavensightDlg::IsServerTabShown() const {
  // With no tree, the server tab counts as shown.
  return !m_tree || m_tree->GetCurrentTab() == CRavensightTreeDlg::kServerTab;
}

// Null when no tree exists.
win::HWND CRavensightDlg::AboutPaneWindow() const { return m_tree ? m_tree->GetAboutWindow() : nullptr; }

void CRavensightDlg::ShowAboutPage() {
  // Leaving a pane with unapplied edits asks first, as any other change of
  // pane does; a cancelled question keeps the pane.
  if (CheckUnsavedChanges()) return;
  // Only reached when CheckUnsavedChanges returned 0.
  if (m_tree) m_tree->ShowAboutPage();
}

void CRavensightDlg::SelectServerByIconId(int iconId) {
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  RVHandle server;
  int index = -1;
  // The index from the lookup is not used; an icon id that matches no server, or a missing manager
  // or tree, selects nothing.
  if (m_tree && manager && manager->FindServerByIconId(iconId, &server, &index)) m_tree->SelectServer(server);
}

void CRavensightDlg::EnsureSelectionVisible() {
  if (m_tree) m_tree->EnsureSelectionVisible();
}

void CRavensightDlg::EnableApplyReset(bool enable) {
  // Unlike the tree forwarders, this has no null check: both buttons must already exist.
  m_apply->setEnabled(enable);
  m_reset->setEnabled(enable);
}

int CRavensightDlg::ChangeSelectedServerType(ServerPlugin* plugin) {
  // 0 when no tree exists.
  return m_tree ? m_tree->ChangeSelectedServerType(plugin) : 0;
}

void CRavensightDlg::UpdateServerTitle() {
  if (m_tree) m_tree->UpdateSelectedServerTitle();
}

QTreeWidgetItem* CRavensightDlg::AddServerToTree(std::shared_ptr<MonitoredServerInfo> info) {
  // The info is moved into the tree; with no tree the result is null, so callers must check it.
  return m_tree ? m_tree->AddServerNode(std::move(info)) : nullptr;
}

void CRavensightDlg::BeginAddingServers() {
  if (m_tree) m_tree->BeginAddingServers();
}

void CRavensightDlg::EndAddingServers() {
  if (m_tree) m_tree->EndAddingServers();
}

void CRavensightDlg::AddServerChildren(QTreeWidgetItem* node, IManagedPlugin* plugin) {
  if (m_tree) m_tree->AddServerChildren(node, plugin);
}
