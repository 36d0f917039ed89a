#include "plugins/PluginHostWindow.h"

#include <atomic>

namespace {
// Read by ping workers, written by the GUI thread.
std::atomic<win::HWND> g_hostWindow{nullptr};
}  // namespace

void PluginHostWindow::Set(win::HWND window) { g_hostWindow.store(window); }

win::HWND PluginHostWindow::Get() { return g_hostWindow.load(); }
