// The record sent with RVPM_CONSOLECOMMAND; lives on the sender's stack for
// the send. The receiver (implemented by the sender) hears each reply line
// and the end of the reply, on the GUI thread, and must stay valid until
// that end.
#pragma once

#include "RVServices/RVHandle.h"

class IAdminResponse;

struct RVConsoleCommandMsg {
  RVHandle* server;
  const wchar_t* command;
  IAdminResponse* receiver;
};
