// The server manager drives a real plug-in through ManagedPlugin, with the
// host's adapters of settings and live data.
#include "PluginHostFixture.h"

#include "plugins/ManagedPlugin.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"

namespace {

using ManagedPluginTest = PluginHostTest;

TEST_F(ManagedPluginTest, AddsPingsJoinsAndRemovesThroughTheAdapters) {
  auto plugin = Plugin("RVTestValid.rvplugin");
  ManagedPlugin managed(plugin.get());
  EXPECT_EQ(managed.GetDisplayName(), L"Test Valid");
  EXPECT_EQ(managed.GetHandle(), plugin->GetHandle());

  TestServer server(L"bad address");
  server.settings->AddRef();
  server.data->AddRef();
  auto* settings = new ManagedSettings(server.settings);  // each takes one reference
  auto* data = new ManagedData(server.data);
  ASSERT_EQ(managed.AddServer(&server.handle, settings, data, false), RV_OK);
  EXPECT_TRUE(plugin->HasServer(server.handle));
  ASSERT_EQ(managed.Ping(&server.handle), RV_OK);
  ASSERT_TRUE(Pump([&] { return !pingsDone.empty(); }));
  EXPECT_EQ(pingsDone.back().copy, server.handle);
  EXPECT_EQ(managed.Join(&server.handle), 1);
  EXPECT_EQ(managed.RemoveServer(&server.handle), RV_OK);
  EXPECT_FALSE(plugin->HasServer(server.handle));
  settings->Release();
  data->Release();
}

}  // namespace
