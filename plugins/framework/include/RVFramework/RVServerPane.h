// A plug-in pane that edits values of the server the host shows: it holds
// that server by handle (a removed server's record is never touched) and
// turns RVPN_SHOWSERVER, RVPN_APPLY and RVPN_RESET into calls. Also the
// hooks that make and destroy a plug-in's single pane of this kind.
#pragma once

#include "RVFramework/RVPluginPaneBase.h"
#include "RVFramework/RVPluginPaneHolder.h"
#include "RVServices/RVHandle.h"
#include "RVServices/RVResult.h"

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

// The plug-in's one pane of such a kind, and the CreateAdminPane and
// DestroyAdminPane hooks that make and destroy it.
template <class Pane>
RVPluginPaneHolder<Pane>& SinglePane() {
  static RVPluginPaneHolder<Pane> holder;
  return holder;
}

template <class Pane>
int CreateSinglePane() {
  if (SinglePane<Pane>().Create() || !RVPluginPaneHolder<Pane>::CanHavePane()) return 1;
  return RV_OUT_OF_MEMORY;
}

template <class Pane>
int DestroySinglePane() {
  SinglePane<Pane>().Destroy();
  return 1;
}
