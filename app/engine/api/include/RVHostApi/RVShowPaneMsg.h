// The record sent with RVPM_SHOWPANE; lives on the host's stack for the send.
#pragma once

#include "RVHostApi/IRVPluginPane.h"
#include "RVServices/RVHandle.h"

struct RVShowPaneMsg {
  RVHandle* server;
  IRVPluginPane* pane;
};
