// The pane interface that plug-in panes (and, through IRVPane, the host's
// own panes) implement. Slots in this order; no virtual destructor: the host
// never deletes a plug-in's pane, its plug-in does, through its own type.
#pragma once

#include "win/types.h"

#include <string>

class IRVPluginPane {
 public:
  // The pane's title; valid as long as the pane.
  virtual const std::wstring* GetName() = 0;
  // 1: no Apply/Reset; 2 or 3: Apply and Reset shown.
  virtual int GetButtonMode() = 0;
  virtual win::HWND GetWindow() = 0;
  virtual bool IsResizable() = 0;
  // Called each time the pane becomes the selected one, before it is shown.
  virtual void Prepare() = 0;

 protected:
  ~IRVPluginPane() = default;
};
