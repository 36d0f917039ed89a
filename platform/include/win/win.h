// The whole core of the platform layer (no Qt).
#pragma once

#include "win/instance.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/shutdown.h"
#include "win/socket.h"
#include "win/sound.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/tray.h"
#include "win/types.h"
#include "win/window.h"
#include "win/winsock.h"
