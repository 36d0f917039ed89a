// What a plug-in may rely on of the host's per-server ping record: it starts
// with the server's handle. The pointer the ping export receives, and the
// wParam of RVHM_PINGDONE, is the address of this handle and so of the
// record; the handle stays valid until the host has handled RVHM_PINGDONE.
#pragma once

#include "RVServices/RVHandle.h"

struct PingThreadContextHead {
  explicit PingThreadContextHead(const RVHandle& server) : handle(server) {}
  RVHandle handle;
};
