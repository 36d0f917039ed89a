// The manager over the real settings and live data, saved in a private
// registry: servers added are found again at the next start, deleted ones
// are gone, and the adapters pass the values the manager reads.
#include "servers/ManagedSettings.h"

#include "data/RuntimeServerData.h"
#include "engine/ManagerFakes.h"
#include "servers/ManagedData.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct StoreEnvironment : fakes::Environment {
  IManagedSettings* NewSettings() override { return new ManagedSettings(new RVSettings); }
  IManagedData* NewData() override { return new ManagedData(new RuntimeServerData); }
};

std::vector<std::string> Handles(MultipleServerManager& manager) {
  std::vector<std::string> out;
  for (int i = 0; i < manager.GetCount(); ++i)
    out.push_back(static_cast<const char*>(manager.EntryAt(i)->settings->GetServerHandle()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ManagedSettings, ServersSurviveRestartAndDeleteRemovesThem) {
  TempRegistry registry;
  StoreEnvironment env;
  std::vector<std::string> added;
  RVHandle first;
  {
    MultipleServerManager manager(&env);
    for (int i = 0; i < 2; ++i) {
      MonitoredServerInfo info;
      ASSERT_EQ(manager.AddNewServer(&info), RV_OK);
      added.push_back(static_cast<const char*>(info.handle));
      if (i == 0) first = info.handle;
    }
    RVSettings* settings = static_cast<ManagedSettings*>(manager.EntryAt(0)->settings)->Get();
    settings->WriteLock();
    settings->SetStartStopEnable(true);
    settings->SetStartHour(10);
    settings->SetStartAmPm(false);
    settings->SetStopHour(6);
    settings->SetStopMinute(30);
    settings->SetStopAmPm(true);
    settings->WriteUnlock();
    ASSERT_EQ(settings->Save(), RV_OK);
    EXPECT_EQ(manager.EntryAt(0)->settings->GetIconPlugin(), L"Default.rvicon");
  }
  std::sort(added.begin(), added.end());
  {
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(Handles(manager), added);
    EXPECT_TRUE(env.errors.empty());
    int hint = -1;
    ASSERT_EQ(manager.FindServerIndex(first, &hint), 1);
    MonitoringHours hours = manager.EntryAt(hint)->settings->GetMonitoringHours();
    EXPECT_TRUE(hours.enabled);
    EXPECT_EQ(MonitoringHours::MinuteOfDay(hours.startHour, hours.startMinute, hours.startAm), 22 * 60);
    EXPECT_EQ(MonitoringHours::MinuteOfDay(hours.stopHour, hours.stopMinute, hours.stopAm), 6 * 60 + 30);

    IManagedData* data = manager.EntryAt(hint)->data;
    data->SetBusy(true);
    EXPECT_EQ(manager.DeleteServer(first, &hint), RV_LOCKED);
    data->SetBusy(false);
    EXPECT_EQ(manager.DeleteServer(first, &hint), RV_OK);
  }
  MultipleServerManager manager(&env);
  ASSERT_EQ(manager.LoadServers(), RV_OK);
  std::vector<std::string> left = added;
  left.erase(std::find(left.begin(), left.end(), std::string(static_cast<const char*>(first))));
  EXPECT_EQ(Handles(manager), left);
}

}  // namespace
