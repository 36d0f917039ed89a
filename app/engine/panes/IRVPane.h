// The host's pane interface: a plug-in pane's five slots plus a title and
// the kind of owner.
#pragma once

#include "RVHostApi/IRVPluginPane.h"

#include <string>

constexpr int RV_PANEOWNER_HOST = 0;
constexpr int RV_PANEOWNER_SERVERLIST = 1;
constexpr int RV_PANEOWNER_PLUGIN = 2;

class IRVPane : public IRVPluginPane {
 public:
  // A pane with a fixed title throws std::invalid_argument.
  virtual void SetTitle(const std::wstring& title) = 0;
  virtual int GetOwnerKind() = 0;

 protected:
  ~IRVPane() = default;
};
