/*
 * Binds one table node to the shared List dialog. On Prepare it gives that dialog this node's
 * table and title before the base preparation runs.
 */
#include "list/CPropertiesDlgProxy.h"

#include "list/CPropertiesDlg.h"

#include <stdexcept>

namespace {

CPropertiesDlg* ListDialog(IRVPane* pane) {
  // dynamic_cast yields null for a null pane or for any other pane type, so both cases throw.
  auto* dialog = dynamic_cast<CPropertiesDlg*>(pane);
  if (!dialog) throw std::invalid_argument("CPropertiesDlgProxy wraps only the list pane");
  return dialog;
}

}  // namespace

CPropertiesDlgProxy::CPropertiesDlgProxy(const std::wstring& tableName, IRVPane* pane)
    : RVPaneProxy(pane), m_dialog(ListDialog(pane)), m_tableName(tableName) {
  if (m_tableName.empty()) throw std::invalid_argument("CPropertiesDlgProxy have a valid table name");
}

void CPropertiesDlgProxy::Prepare() {
  m_dialog->SetTableId(m_tableName);
  if (!m_title.empty()) m_dialog->SetTitle(m_title);
  RVPaneProxy::Prepare();
}

void CPropertiesDlgProxy::SetTitle(const std::wstring& title) {
  m_title = title;
  RVPaneProxy::SetTitle(title);
}
