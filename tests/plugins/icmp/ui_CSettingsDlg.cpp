// The ping plug-in's "ICMP Settings" pane against a server record in the
// plug-in's map and the settings store.
#include "icmp/CSettingsDlg.h"

#include "icmp/EchoCount.h"
#include "plugins/framework/PluginHostRecorder.h"
#include "support/TempRegistry.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "win/window.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using icmp::CSettingsDlg;
using icmp::EchoCount;

TEST(IcmpSettingsPane, ShowsAppliesClampsAndResetsTheEchoCount) {
  TempRegistry registry;
  EchoCount count;
  RVPluginServerStruct entry(RVHandle("host-1"), L"Servers\\host-1\\B7E1A726-9886-4263-B789-CB32A18B7813");
  entry.session = &count;
  GetServerMap().Insert(entry.handle, &entry);
  PluginHostRecorder host;
  QWidget area;
  CSettingsDlg pane(host.hwnd);
  pane.setParent(&area, Qt::Widget);
  area.show();
  pane.show();
  EXPECT_EQ(*pane.GetName(), L"ICMP Settings");
  EXPECT_EQ(pane.GetButtonMode(), 2);
  EXPECT_FALSE(pane.IsResizable());
  auto* edit = pane.findChild<QLineEdit*>(CSettingsDlg::ControlName(CSettingsDlg::kCountEdit));
  ASSERT_NE(edit, nullptr);

  win::SendMessage(pane.GetWindow(), RVPN_SHOWSERVER, reinterpret_cast<win::WPARAM>(&entry), 2);
  EXPECT_EQ(edit->text(), "4");
  EXPECT_TRUE(host.received.empty());

  struct Case {
    const char* typed;
    int applied;
  } cases[] = {{"7", 7}, {"abc", 1}, {"0", 1}, {"250", 100}, {"100", 100}};
  for (const Case& c : cases) {
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    EXPECT_TRUE(host.Dirty()) << c.typed;
    win::SendMessage(pane.GetWindow(), RVPN_APPLY, 0, 0);
    EXPECT_FALSE(host.applyEnabled);
    EXPECT_EQ(count.value, c.applied) << c.typed;
    EXPECT_EQ(EchoCount::ReadStored(entry.settingsKey, -1), c.applied) << c.typed;
    EXPECT_EQ(edit->text(), QString::number(c.applied));
  }

  edit->clear();
  QTest::keyClicks(edit, "9");
  win::SendMessage(pane.GetWindow(), RVPN_RESET, 0, 0);
  EXPECT_EQ(edit->text(), "100");
  EXPECT_EQ(count.value, 100);
  EXPECT_FALSE(host.resetEnabled);
  GetServerMap().Erase(entry.handle);
}
