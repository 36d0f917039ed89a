// The panes' message window is the layer's (win/qt/widget_window.h), shared
// with the plug-ins' panes.
#pragma once

#include "win/qt/widget_window.h"

using WidgetWindow = win::qt::WidgetWindow;
