/*
 * Holds the web-administration pane, one per loaded plug-in; Create reports out of memory only
 * when making it failed although a pane was possible.
 */
#include "gshooks/WebAdminPaneHooks.h"

#include "RVFramework/RVPluginPaneHolder.h"
#include "RVServices/RVResult.h"
#include "gshooks/CWebAdminDlg.h"

namespace gshooks {

namespace {
RVPluginPaneHolder<CWebAdminDlg> webAdminPane;
}

int CreateWebAdminPane() {
  if (!webAdminPane.Create() && webAdminPane.CanHavePane()) return RV_OUT_OF_MEMORY;
  return 1;
}

int DestroyWebAdminPane() {
  webAdminPane.Destroy();
  return 1;
}

CWebAdminDlg* WebAdminPane() { return webAdminPane.Get(); }

}  // namespace gshooks
