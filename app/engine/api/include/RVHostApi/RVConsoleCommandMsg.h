// The record sent with RVPM_CONSOLECOMMAND; lives on the sender's stack for
// the send. The receiver (implemented by the sender) hears each reply line
// and the end of the reply, on the GUI thread, and must stay valid until
// that end.
//
// RVPM_CONSOLECOMMAND (1043) is ours, for developer tools (rvprobe --rcon): one
// command through a server's remote-console session, the reply lines to an
// IAdminResponse of the sender. The program itself reaches the console through
// the plug-in's Admin pane.
#pragma once

#include "RVServices/RVHandle.h"

class IAdminResponse;

struct RVConsoleCommandMsg {
  RVHandle* server;
  const wchar_t* command;
  IAdminResponse* receiver;
};
