/*
 * Forwards every IRVPane call unchanged to the wrapped pane; the constructor rejects null, so the
 * forwarding methods never check m_pane.
 */
#include "panes/RVPaneProxy.h"

#include <stdexcept>

RVPaneProxy::RVPaneProxy(IRVPane* pane) : m_pane(pane) {
  if (!pane) throw std::invalid_argument("RVPaneProxy constructor does not accept NULL");
}

const std::wstring* RVPaneProxy::GetName() { return m_pane->GetName(); }
int RVPaneProxy::GetButtonMode() { return m_pane->GetButtonMode(); }
win::HWND RVPaneProxy::GetWindow() { return m_pane->GetWindow(); }
bool RVPaneProxy::IsResizable() { return m_pane->IsResizable(); }
void RVPaneProxy::Prepare() { m_pane->Prepare(); }
// Exceptions pass through, such as RVHostPane's invalid_argument for a fixed title.
void RVPaneProxy::SetTitle(const std::wstring& title) { m_pane->SetTitle(title); }
int RVPaneProxy::GetOwnerKind() { return m_pane->GetOwnerKind(); }
