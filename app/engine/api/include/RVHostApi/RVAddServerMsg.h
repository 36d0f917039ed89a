// The record sent with RVPM_ADDSERVER. The host allocates it before the send
// and frees it right after; the plug-in keeps none of it but the pointees.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/RVHandle.h"

struct RVAddServerMsg {
  RVHandle* server;
  IRVServerData* data;
  IRVServerSettings* settings;
};
