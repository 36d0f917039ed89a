// The ping plug-in's "ICMP Settings" pane against a server record in the
// plug-in's map and the settings store.
#include "icmp/CSettingsDlg.h"

#include "icmp/EchoCount.h"
#include "plugins/framework/PluginHostRecorder.h"
#include "support/RegistryFault.h"
#include "support/TempRegistry.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVError.h"
#include "win/window.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using icmp::CSettingsDlg;
using icmp::EchoCount;

TEST(IcmpSettingsPane, ShowsAppliesRefusesAndResetsTheEchoCount) {
  TempRegistry registry;
  EchoCount count;
  // The session pointer ties the pane to `count`, and inserting the entry into the server map lets
  // the pane reach it by handle.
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

  // Showing the server fills the field with the current count, 4, and must not signal the host as
  // dirty.
  win::SendMessage(pane.GetWindow(), RVPN_SHOWSERVER, reinterpret_cast<win::WPARAM>(&entry), 2);
  EXPECT_EQ(edit->text(), "4");
  EXPECT_TRUE(host.received.empty());

  // A count outside 1..100 or no number at all is refused with a word, and
  // nothing of it is stored: neither read as 0 nor brought into range.
  struct Case {
    const char* typed;
    int applied;  // 0: refused
  } cases[] = {{"7", 7},   {"abc", 0}, {"12ab", 0}, {"", 0},      {"0", 0},   {"250", 0},
               {"100", 100}, {"-3", 0}, {" 42 ", 42}, {"4294967297", 0}, {"1", 1}};
  // Tracks the last accepted count, which both the live session and the store must hold after
  // every case, refused or not.
  int stored = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Clears the error log, so each case reads only the errors its own Apply produced.
    RVError::Shutdown();
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    // Typing alone already asks the host to enable Apply.
    EXPECT_TRUE(host.Dirty());
    win::SendMessage(pane.GetWindow(), RVPN_APPLY, 0, 0);
    const std::wstring errors = RVError::GetInstance()->GetLog();
    if (c.applied) {
      stored = c.applied;
      EXPECT_FALSE(host.applyEnabled);
      EXPECT_EQ(errors, L"");
      EXPECT_EQ(edit->text(), QString::number(c.applied));
    } else {
      EXPECT_NE(errors.find(L"Settings Error"), std::wstring::npos);
      EXPECT_NE(errors.find(L"The number of pings \"" + QString::fromUtf8(c.typed).toStdWString() +
                            L"\" was not applied: it is a whole number from 1 to 100."),
                std::wstring::npos)
          << QString::fromStdWString(errors).toStdString();
      // A refused entry is neither cleared nor corrected.
      EXPECT_EQ(edit->text(), QString::fromUtf8(c.typed)) << "the field keeps what was typed";
      EXPECT_TRUE(host.applyEnabled) << "still to be applied";
    }
    // The " 42 " case is trimmed and applied. The "4294967297" case is 2^32+1, which a 32-bit wrap
    // would turn into 1; it is refused and does not overwrite the stored count.
    EXPECT_EQ(count.value, stored);
    EXPECT_EQ(EchoCount::ReadStored(entry.settingsKey, -1), stored);
  }
  RVError::Shutdown();

  // A count the store did not take is told; the ping uses it, Apply stays.
  edit->clear();
  QTest::keyClicks(edit, "12");
  {
    // Registry writes fail only while `broken` is in scope, so the next Apply below succeeds.
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    win::SendMessage(pane.GetWindow(), RVPN_APPLY, 0, 0);
  }
  const std::wstring log = RVError::GetInstance()->GetLog();
  EXPECT_NE(log.find(L"Registry Error"), std::wstring::npos) << QString::fromStdWString(log).toStdString();
  EXPECT_NE(log.find(L"The settings could not be saved."), std::wstring::npos);
  EXPECT_EQ(count.value, 12);
  // The store still holds 1, the last accepted case, while the session already runs with 12.
  EXPECT_EQ(EchoCount::ReadStored(entry.settingsKey, -1), stored);
  EXPECT_TRUE(host.applyEnabled);
  win::SendMessage(pane.GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(EchoCount::ReadStored(entry.settingsKey, -1), 12);
  EXPECT_FALSE(host.applyEnabled);
  RVError::Shutdown();

  edit->clear();
  QTest::keyClicks(edit, "9");
  // Reset restores the applied value, 12, and not the typed 9.
  win::SendMessage(pane.GetWindow(), RVPN_RESET, 0, 0);
  EXPECT_EQ(edit->text(), "12");
  EXPECT_EQ(count.value, 12);
  EXPECT_FALSE(host.resetEnabled);
  // The entry lives on this stack frame, so it must leave the shared map before the test returns.
  GetServerMap().Erase(entry.handle);
}
