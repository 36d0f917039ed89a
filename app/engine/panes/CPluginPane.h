// A plug-in's pane among the host's panes: forwards the pane slots to the
// plug-in's pane and remembers which plug-in attached it. Owned by the
// server's live data; the plug-in's pane itself is not.
#pragma once

#include "panes/IRVPane.h"

class ServerPluginBase;

class CPluginPane final : public IRVPane {
 public:
  CPluginPane(IRVPluginPane* pluginPane, ServerPluginBase* plugin);
  ~CPluginPane() = default;

  const std::wstring* GetName() override;
  int GetButtonMode() override;
  win::HWND GetWindow() override;
  bool IsResizable() override;
  void Prepare() override;
  void SetTitle(const std::wstring& title) override;
  int GetOwnerKind() override;

  IRVPluginPane* GetPluginPane() const { return m_pluginPane; }
  ServerPluginBase* GetPlugin() const { return m_plugin; }

 private:
  IRVPluginPane* m_pluginPane;
  ServerPluginBase* m_plugin;
};
