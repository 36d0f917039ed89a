#include "web/RVWebParser.h"

#include "data/RuntimeServerData.h"
#include "settings/RVSettings.h"
#include "web/WebJob.h"
#include "web/WebOutputPass.h"
#include "web/WebPassSet.h"
#include "win/window.h"

#include <memory>

namespace {

// The display values and tables the tags read, in one short reader bracket.
void TakeSnapshot(RuntimeServerData* data, WebSnapshot& snapshot) {
  data->BeginRead();
  snapshot.auxStatus = data->GetAuxStatus();
  snapshot.numUsers = data->GetNumUsers();
  snapshot.maxUsers = data->GetMaxUsers();
  snapshot.statusText = data->GetStatusText();
  snapshot.usersTableId = data->GetUsersTableId();
  for (ServerTablePair* pair : data->GetTables()) snapshot.tables.push_back(std::make_unique<RVTable>(pair->display));
  data->EndRead();
}

// Web output off for a server whose template and local folders are one, on
// the GUI thread, where the settings are changed.
std::function<void()> TurnOffFor(RVSettings* settings) {
  return [settings] {
    settings->AddRef();
    win::PostToGuiThread([settings] {
      settings->WriteLock();
      settings->SetWebEnable(false);
      settings->WriteUnlock();
      settings->Save();
      settings->Release();
    });
  };
}

}  // namespace

void RVWebParser::SetServer(RVSettings* settings, RuntimeServerData* data, ServerPlugin* plugin) {
  m_settings = settings;
  m_data = data;
  m_plugin = plugin;
}

int RVWebParser::Start() {
  if (!m_settings || !m_data) return 0;
  auto job = std::make_unique<WebJob>();
  job->plugin = m_plugin;
  job->data = m_data;
  RVSettings* s = m_settings;
  s->ReadLock();
  job->localFolder = s->GetWebFinalLoc();
  job->templateFolder = s->GetWebTemplateLoc();
  job->serverName = s->GetUserSetServerName();
  job->reports = m_passes.ReportsOf(s->GetServerHandle());
  job->serverPort = s->GetServerPort();
  job->serverAddress = s->GetServerAddress();
  job->serverType = s->GetServerType();
  job->ftpAddress = s->GetWebFTPAddress();
  job->ftpPath = s->GetWebFTPPath();
  job->ftpLogin = s->GetWebFTPLogin();
  job->ftpPassword = s->GetWebFTPPassword();
  job->ftpPort = s->GetWebFTPPort();
  job->refreshRate = s->GetRefreshRate();
  job->ftpOn = s->GetWebFTPEnable();
  job->localOn = s->GetWebLocalEnable();
  job->ftpLogOn = s->GetWebFTPDebugEnable();
  s->ReadUnlock();

  // Marked and held before the thread exists: from here on no second pass
  // starts and the server is not deleted under the pass.
  m_data->SetWebParsing(true);
  m_data->AddRef();
  s->AddRef();
  RuntimeServerData* data = m_data;
  // The flag, not the set: a pass left running at a quit outlives the set.
  auto pass = [job = std::shared_ptr<WebJob>(std::move(job)), data, s, stop = m_passes.StopFlag()] {
    TakeSnapshot(data, job->snapshot);
    WebOutputPass::Hooks hooks;
    hooks.stop = stop.get();
    hooks.turnWebOutputOff = TurnOffFor(s);
    WebOutputPass::Run(*job, hooks);
    job->snapshot.tables.clear();
    s->Release();
    data->SetWebParsing(false);
    data->Release();
  };
  if (!m_passes.Run(pass)) {
    s->Release();
    m_data->SetWebParsing(false);
    m_data->Release();
    return 0;
  }
  return 1;
}
