/*
 * Reads an extender's two capability answers while construction has it loaded, then unloads it,
 * and later asks whether it attaches to a given protocol plug-in.
 */
#include "plugins/ServerPluginExtender.h"

#include "RVHostApi/RVCapability.h"
#include "RVHostApi/RVPluginMessages.h"

ServerPluginExtender::ServerPluginExtender(const std::wstring& fileName, const std::wstring& folder)
    : ServerPluginBase(fileName, folder) {
  // A refused library has been reported already, so there is nothing to ask or unload.
  if (!IsLoaded()) return;
  try {
    m_wantsContextMenu = AskCapability(RVCAP_FIXEDPORT);
    m_wantsPing = AskCapability(RVCAP_AUXSTATUS);
  } catch (...) {
    Invalidate();
    ReportInitError(L"An error occured while initializing plugin extender ");
  }
  // Reached after a failed ask too; the first AddServer loads the library again.
  Unload();
}

ServerPluginExtender::~ServerPluginExtender() = default;

bool ServerPluginExtender::AcceptsPlugin(RVHandle* pluginGuid) {
  if (!IsLoaded()) return false;
  try {
    return SendToPlugin(nullptr, RVPM_EXTENDERATTACH, reinterpret_cast<win::WPARAM>(pluginGuid), 0) != 0;
  } catch (...) {
    ReportPluginError();
    return false;
  }
}
