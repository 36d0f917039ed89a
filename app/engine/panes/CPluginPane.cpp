/*
 * Forwards each pane slot to the wrapped plug-in pane, refuses any title change by throwing, and
 * always reports the plug-in as the pane's owner kind.
 */
#include "panes/CPluginPane.h"

#include <stdexcept>

CPluginPane::CPluginPane(IRVPluginPane* pluginPane, ServerPluginBase* plugin)
    : m_pluginPane(pluginPane), m_plugin(plugin) {}

const std::wstring* CPluginPane::GetName() { return m_pluginPane->GetName(); }
int CPluginPane::GetButtonMode() { return m_pluginPane->GetButtonMode(); }
win::HWND CPluginPane::GetWindow() { return m_pluginPane->GetWindow(); }
bool CPluginPane::IsResizable() { return m_pluginPane->IsResizable(); }
void CPluginPane::Prepare() { m_pluginPane->Prepare(); }

// Throws for every title, so callers of IRVPane::SetTitle must be ready to catch
// std::invalid_argument.
void CPluginPane::SetTitle(const std::wstring&) {
  throw std::invalid_argument("Doesn't accept setting of title");
}

int CPluginPane::GetOwnerKind() { return RV_PANEOWNER_PLUGIN; }
