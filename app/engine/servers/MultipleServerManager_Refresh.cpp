// The refresh cycle: timer ticks, pings and the work after each ping.
//
// A refresh rate whose milliseconds do not fit the timer's int (above about
// 24.8 days) waits INT_MAX ms instead of wrapping, and the interval is never
// below the least rate a setting may hold (10 s). A ping that no worker took
// (the plug-in's Ping gives 0 or less) clears the busy flag, is reported as
// "Plugin Error" / ""%s" could not be pinged." and, on a tick, re-arms the
// timer. ApplyIconSettings fires the icon alert only while the server is
// monitored (only then does it have tray icons); for a busy server it waits for
// the ping-done instead of for the live data a query holds.
#include "RVServices/AL_Timer.h"
#include "servers/CTimerInfoMsg.h"
#include "servers/IManagedData.h"
#include "servers/IManagedPlugin.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "servers/ServerTexts.h"
#include "settings/SettingRules.h"

#include <boost/format.hpp>

#include <algorithm>
#include <climits>
#include <new>

namespace {
constexpr int kMsPerMinute = 60 * 1000;
}

int MultipleServerManager::RefreshIntervalMs(int seconds) {
  // Never below the least rate a setting may hold: an interval of nothing
  // would ping the server without a pause.
  const long long ms = static_cast<long long>(std::max(seconds, SettingRules::kMinRefreshRate)) * 1000;
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

bool MultipleServerManager::ArmTimer(MonitoredServer* entry, const RVHandle& server, int index,
                                     int intervalMs) {
  if (entry->timer) return entry->timer->SetNewTime(intervalMs) == RV_OK;
  CTimerInfoMsg* message = new (std::nothrow) CTimerInfoMsg(server, index);
  if (!message) return false;
  message->Retain();  // ours until the timer holds its own
  AL_Timer* timer = new (std::nothrow) AL_Timer;
  bool ok = timer && timer->Init(intervalMs, m_env->MainWindow(), kRefreshTimerMessage, message) == RV_OK;
  message->Release();
  if (!ok) {
    delete timer;
    return false;
  }
  entry->timer = timer;
  return true;
}

bool MultipleServerManager::BeginRefreshCycle(RVHandle server, int* index) {
  MonitoredServer* entry = EntryAt(*index);
  if (!entry || !entry->settings->IsMonitoring()) return false;
  entry->settings->ReadLock();
  entry->data->BeginRead();
  bool result = false;
  int interval = RefreshIntervalMs(entry->settings->GetRefreshRate());
  if (!ArmTimer(entry, server, *index, interval)) {
    m_env->ReportError(ServerTexts::kMemoryTitle, ServerTexts::kRefreshCycle);
    entry->DeleteTimer();
  } else {
    int delay = 0;
    MonitoringHours hours = entry->settings->GetMonitoringHours();
    if (hours.Contains(m_env->MinuteOfDay(), &delay)) {
      result = entry->timer->Start() == RV_OK;
    } else {
      entry->timer->SetNewTime(delay * kMsPerMinute);
      entry->timer->Start();
      m_env->DisplayIcon(server, false);
    }
  }
  entry->data->EndRead();
  entry->settings->ReadUnlock();
  return result;
}

RVRESULT MultipleServerManager::OnTimerTick(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (!entry->plugin) return RV_PLUGIN_ERROR;
  if (entry->settings->IsMonitoring() && !entry->data->IsBusy()) {
    // The timer fired once; only a ping-done arms it again, so a ping that
    // never started arms it here.
    if (m_suspended || StartPing(entry, server) != RV_OK) BeginRefreshCycle(server, hint);
  }
  return RV_OK;
}

RVRESULT MultipleServerManager::TickServer(RVHandle server, int* hint) {
  RVRESULT rc = OnTimerTick(server, hint);
  return rc == RV_NOT_FOUND ? rc : RV_OK;
}

RVRESULT MultipleServerManager::ServerMoved(RVHandle server, int* hint, bool query) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (entry->data->IsBusy()) {
    entry->movedWhileBusy = true;
    return RV_OK;
  }
  entry->data->ClearResults();
  return query ? TickServer(server, hint) : RV_OK;
}

RVRESULT MultipleServerManager::RefreshNow(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (!entry->plugin) return RV_PLUGIN_ERROR;
  if (!entry->data->IsBusy()) StartPing(entry, server);
  return RV_OK;
}

RVRESULT MultipleServerManager::StartPing(MonitoredServer* entry, RVHandle server) {
  entry->data->SetBusy(true);
  if (entry->plugin->Ping(&server) <= 0) {
    // No worker took it, so no ping-done will clear the flag: the server
    // would stay busy, never pinged again and never deletable.
    entry->data->SetBusy(false);
    const std::wstring name = entry->settings->GetUserSetServerName();
    m_env->ReportError(ServerTexts::kPingErrorTitle, (boost::wformat(ServerTexts::kPingNotStarted) % name).str());
    return RV_FAIL;
  }
  m_env->NotifyPingStarted(&server);
  return RV_OK;
}

RVRESULT MultipleServerManager::OnPingDone(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  IManagedSettings* settings = entry->settings;
  IManagedData* data = entry->data;
  data->SetBusy(false);
  const bool moved = entry->movedWhileBusy;
  entry->movedWhileBusy = false;
  if (entry->iconSettingsPending) ApplyIconSettings(server, hint);
  settings->ReadLock();
  data->BeginUpdate();
  if (settings->IsMonitoring()) {
    entry->newState = data->GetState();
    if (settings->GetBuddyCheck()) {
      if (data->HasUsersTable()) settings->CheckBuddies(data);
      if (!entry->buddyFirstPass && entry->oldState != MonitoredServer::kStateUnknown)
        PlayBuddySounds(entry);
      else
        entry->buddyFirstPass = false;
    } else {
      entry->buddyFirstPass = true;
    }
    for (auto& alert : entry->alerts) alert->Fire(entry->oldState, entry->newState, settings, data);
    // A server moved during this ping is asked again by a tick due at once:
    // the window marks the server idle after this returns, so a ping started
    // here would run unmarked.
    if (BeginRefreshCycle(server, hint) && moved) {
      entry->timer->SetNewTime(0);
      entry->timer->Start();
    }
    entry->oldState = entry->newState;
  } else if (moved) {
    // What this ping found belongs to the old place, and no query follows.
    data->ClearResults();
  }
  if (settings->GetWebOutput() && !data->IsWritingWeb()) m_env->StartWebOutput(settings, data, entry->plugin);
  data->EndUpdate();
  settings->ReadUnlock();
  return RV_OK;
}

RVRESULT MultipleServerManager::PlayBuddySounds(MonitoredServer* entry) {
  IManagedSettings* settings = entry->settings;
  settings->ReadLock();
  if (settings->GetSoundUse()) {
    std::wstring joined = settings->GetSoundBudJoin();
    if (!joined.empty() && settings->IsBuddyJoined()) m_env->PlaySoundFile(joined);
    std::wstring left = settings->GetSoundBudLeft();
    if (!left.empty() && settings->IsBuddyLeft()) m_env->PlaySoundFile(left);
  }
  settings->ReadUnlock();
  return RV_OK;
}
