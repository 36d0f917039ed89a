// A plug-in pane that edits values of the server the host shows: it holds
// that server by handle (a removed server's record is never touched) and
// turns RVPN_SHOWSERVER, RVPN_APPLY and RVPN_RESET into calls. Also the
// hooks that make and destroy a plug-in's single pane of this kind.
#pragma once

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginPaneBase.h"
#include "RVServices/RVHandle.h"
#include "RVServices/RVResult.h"

#include <QApplication>
#include <QPointer>

#include <new>

struct RVPluginServerStruct;

class RVServerPane : public RVPluginPaneBase {
 public:
  // The show flag that asks the pane to load the server's values.
  static constexpr win::LPARAM kLoadSettings = 2;

  using RVPluginPaneBase::RVPluginPaneBase;

 protected:
  // The shown server's record while it is in the plug-in's map, else null.
  RVPluginServerStruct* Server() const;
  // After the server was taken (null: none); flags as the host sent them.
  virtual void OnShowServer(RVPluginServerStruct* entry, win::LPARAM flags) = 0;
  virtual void OnApply() = 0;
  virtual void OnReset() = 0;

  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  RVHandle m_server{""};
  bool m_hasServer = false;
};

namespace rvpane {
// The host's main window may take the pane with it before teardown.
extern QPointer<RVServerPane> singlePane;
int DestroySinglePane();
}  // namespace rvpane

// The CreateAdminPane hook of a plug-in with one such pane; a host without
// widgets (a command-line tool) gets none.
template <class Pane>
int CreateSinglePane() {
  if (rvpane::singlePane || !qobject_cast<QApplication*>(QCoreApplication::instance())) return 1;
  auto* pane = new (std::nothrow) Pane();
  if (!pane) return RV_OUT_OF_MEMORY;
  rvpane::singlePane = pane;
  pluginPane = pane;
  return 1;
}

// The DestroyAdminPane hook that goes with it.
inline int DestroySinglePane() { return rvpane::DestroySinglePane(); }
