// The List pane behind its per-table proxies: each proxy points the shared
// dialog at its own table (and title) when selected, for any server; the
// proxy refuses what it cannot stand for.
#include "ui/UiEngineFixture.h"

#include "list/CPropertiesDlg.h"
#include "list/CPropertiesDlgProxy.h"
#include "panes/ReportList.h"
#include "users/CUsersDlg.h"

#include <QTreeWidget>

#include <stdexcept>

namespace {

class ListTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    pane = std::make_unique<CPropertiesDlg>(&main);
    main.FollowSelection();
    main.widget.show();
    pane->show();
  }
  void TearDown() override {
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    pane.reset();
    UiEngineTest::TearDown();
  }
  // Two tables of the fixture plug-in's server plus a teams table.
  std::shared_ptr<MonitoredServerInfo> ServerWithTables(const std::wstring& name, const std::wstring& rule) {
    auto info = NewServer(name, kValidGuid);
    RuntimeServerData* data = Data(*info);
    data->BeginUpdate();
    data->CreateTable(L"TeamTable");
    data->SetTableName(L"TeamTable", L"Teams");
    data->SetNumCols(L"TeamTable", 1);
    data->SetColHeaderTitle(L"TeamTable", 0, L"Team");
    data->AddRow(L"TeamTable");
    data->SetData(L"TeamTable", 0, 0, L"Red of " + name);
    data->AddRow(L"PropertiesTable");
    data->SetData(L"PropertiesTable", 0, 0, L"mapname");
    data->SetData(L"PropertiesTable", 1, 0, rule);
    data->EndUpdate();
    return info;
  }
  QStringList Row(int r) {
    QStringList out;
    QTreeWidgetItem* item = pane->List()->topLevelItem(r);
    for (int c = 0; item && c < pane->List()->columnCount(); ++c) out << item->text(c);
    return out;
  }
  std::unique_ptr<CPropertiesDlg> pane;
};

TEST_F(ListTest, EachProxyShowsItsOwnTableOfItsServerInTheSharedDialog) {
  auto a = ServerWithTables(L"A", L"q3dm17");
  auto b = ServerWithTables(L"B", L"q3dm6");
  CPropertiesDlgProxy rulesA(L"PropertiesTable", pane.get());
  CPropertiesDlgProxy teamsA(L"TeamTable", pane.get());
  CPropertiesDlgProxy rulesB(L"PropertiesTable", pane.get());
  rulesA.SetTitle(L"Rules");
  teamsA.SetTitle(L"Teams");
  rulesB.SetTitle(L"Rules");
  EXPECT_EQ(*pane->GetName(), L"Rules");  // one title behind all proxies

  RVPaneSelection* selection = RVPaneSelection::GetInstance();
  selection->Select(&teamsA, a);
  EXPECT_EQ(pane->GetTableId(), L"TeamTable");
  EXPECT_EQ(*teamsA.GetName(), L"Teams");  // what the banner shows
  EXPECT_EQ(pane->List()->headerItem()->text(0), "Team");
  EXPECT_EQ(Row(0), QStringList({"Red of A"}));
  EXPECT_EQ(pane->List()->topLevelItem(0)->icon(0).isNull(), true);

  selection->Select(&rulesA, a);
  EXPECT_EQ(*rulesA.GetName(), L"Rules");
  EXPECT_EQ(Row(0), QStringList({"mapname", "q3dm17"}));

  selection->Select(&rulesB, b);
  EXPECT_EQ(pane->GetServer(), b.get());
  EXPECT_EQ(Row(0), QStringList({"mapname", "q3dm6"}));

  // A later result of the shown server is shown in place.
  RuntimeServerData* data = Data(*b);
  data->BeginUpdate();
  data->SetData(L"PropertiesTable", 1, 0, L"q3dm7");
  data->EndUpdate();
  QTreeWidgetItem* before = pane->List()->topLevelItem(0);
  win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(b.get()), RVPN_FLAG_RESULTS);
  EXPECT_EQ(Row(0), QStringList({"mapname", "q3dm7"}));
  EXPECT_EQ(pane->List()->topLevelItem(0), before);

  // A table the server does not have (another plug-in): an empty list.
  CPropertiesDlgProxy gone(L"NoSuchTable", pane.get());
  selection->Select(&gone, b);
  EXPECT_EQ(pane->List()->columnCount(), 0);
  EXPECT_EQ(pane->List()->topLevelItemCount(), 0);
}

TEST_F(ListTest, ProxyRefusesAnEmptyNameAndAnyOtherPane) {
  try {
    CPropertiesDlgProxy proxy(L"", pane.get());
    ADD_FAILURE() << "an empty name was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CPropertiesDlgProxy have a valid table name");
  }
  CUsersDlg other(&main);  // a table pane, but not the list pane
  EXPECT_THROW(CPropertiesDlgProxy(L"PropertiesTable", &other), std::invalid_argument);
  EXPECT_THROW(CPropertiesDlgProxy(L"PropertiesTable", nullptr), std::invalid_argument);
  CPropertiesDlgProxy proxy(L"PropertiesTable", pane.get());
  proxy.SetTableName(L"TeamTable");
  EXPECT_EQ(proxy.GetTableName(), L"TeamTable");
  EXPECT_EQ(proxy.GetOwnerKind(), RV_PANEOWNER_SERVERLIST);
  EXPECT_EQ(proxy.GetButtonMode(), 1);
  EXPECT_TRUE(proxy.IsResizable());
}

}  // namespace
