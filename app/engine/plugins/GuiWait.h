// How the GUI thread waits for a ping worker: never blocked for good on a
// worker that may be sending to it. Messages sent to the thread's windows
// are handled while it waits; posted ones stay queued for the message loop.
#pragma once

#include "win/types.h"

// True when `object` was signalled within `milliseconds` (INFINITE allowed).
bool WaitHandlingSentMessages(win::HANDLE object, win::DWORD milliseconds);
