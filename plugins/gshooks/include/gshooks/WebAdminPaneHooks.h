// The pane hooks of a GameSpy plug-in with web administration, for its
// traits: .createAdminPane = gshooks::CreateWebAdminPane,
// .destroyAdminPane = gshooks::DestroyWebAdminPane. The server-added hook
// attaches the pane to each new server.
#pragma once

class CWebAdminDlg;

namespace gshooks {

// RVPM_SETUP: makes the pane (pluginPane) unless there is one. 1, or -3 out
// of memory.
int CreateWebAdminPane();
// Teardown: the pane and its window. 1.
int DestroyWebAdminPane();
// The pane while it exists (tests give it an opener).
CWebAdminDlg* WebAdminPane();

}  // namespace gshooks
