// The program's quit leaves the servers' memory to the process's end
// (LeftToExit): it must save what a quit that frees everything saves, and
// stop what runs, so that nothing the kept objects hold outlives the quit.
#include "ui/main/ProgramFixture.h"

#include "host/LeftToExit.h"
#include "RVServices/RVTable.h"
#include "data/RuntimeServerData.h"
#include "main/MainWindowMessages.h"
#include "support/ThreadCount.h"
#include "tree/PaneNode.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace {

// Every key below "Servers" (its path) and each of its values, as stored.
std::set<std::string> StoredServers(const std::string& file) {
  std::set<std::string> lines;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return lines;
  }
  const char* query =
      "WITH RECURSIVE k(id, path) AS ("
      " SELECT id, name FROM reg_key WHERE parent = (SELECT min(id) FROM reg_key WHERE fold = 'SERVERS')"
      " UNION ALL SELECT c.id, k.path || '\\' || c.name FROM reg_key c JOIN k ON c.parent = k.id)"
      " SELECT k.path || '|' || ifnull(v.name, '') || '|' || ifnull(hex(v.data), '')"
      " FROM k LEFT JOIN reg_value v ON v.key = k.id";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW)
      lines.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return lines;
}

class QuitLeavingMemoryTest : public ProgramTest {
 protected:
  static constexpr int kServers = 120;
  static constexpr int kMonitored = 3;

  void TearDown() override {
    LeftToExit::SetEnabled(false);
    ProgramTest::TearDown();
  }
  void Start() {
    dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
    ASSERT_TRUE(dialog);
    hwnd = dialog->GetHwnd();
  }
  // As the program quits at a termination: the window's quit, then the
  // ordered shutdown.
  void Quit() {
    win::SendMessage(hwnd, mainwnd::WM_RV_TERMINATE, 0, 0);
    ProgramStartup::Shutdown(dialog, nullptr);
  }
};

TEST_F(QuitLeavingMemoryTest, SavesWhatAFreeingQuitSavesAndLeavesNothingRunning) {
  // Servers of a plug-in whose servers each hold a session with a window;
  // a few monitored, so that workers and refresh timers run.
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  for (int i = 0; i < kServers; ++i) {
    MonitoredServerInfo info;
    ASSERT_EQ(manager->AddNewServer(&info, RVHandle(kEpidoteGuid)), RV_OK);
    RVSettings* settings = SettingsOf(&info);
    settings->WriteLock();
    settings->SetUserSetServerName(L"S" + std::to_wstring(i));
    settings->SetServerAddress(L"127.0.0.1");
    settings->SetServerPort(9);
    settings->WriteUnlock();
    ASSERT_EQ(settings->Save(), RV_OK);
  }
  for (int i = 0; i < kMonitored; ++i) {
    int hint = i;
    ASSERT_EQ(manager->StartMonitoring(manager->EntryAt(i)->settings->GetServerHandle(), &hint), RV_OK);
    ASSERT_EQ(manager->EntryAt(i)->settings->Save(), RV_OK);
  }
  Quit();

  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "memory left to the process's end" : "memory freed");
    const std::set<std::string> before = StoredServers(registry.file());
    ASSERT_GE(before.size(), static_cast<std::size_t>(kServers));
    const int threadsBefore = ThreadCount();
    LeftToExit::SetEnabled(leave);
    const std::size_t keptBefore = LeftToExit::KeptCount();
    Start();
    manager = MultipleServerManager::GetInstance();
    ASSERT_EQ(manager->GetCount(), kServers);
    ASSERT_EQ(dialog->Tree()->ServerTree()->topLevelItemCount(), kServers);
    // The monitored servers' workers run.
    ASSERT_GE(ThreadCount(), threadsBefore + kMonitored);
    // A width the user dragged, which only the quit saves.
    PaneNode* node = PaneNode::From(dialog->Tree()->ServerTree()->topLevelItem(0));
    ASSERT_NE(node, nullptr);
    RuntimeServerData* data = DataOf(node->Proxy()->GetServer());
    ASSERT_NE(data, nullptr);
    const std::wstring table = data->GetUsersTableId();
    ASSERT_FALSE(table.empty());
    RVTable* shown = data->FindDisplayTable(table);
    ASSERT_NE(shown, nullptr);
    const int width = leave ? 211 : 187;
    shown->SetWritable(true);
    shown->SetColHeaderWidth(0, width);
    shown->SetWritable(false);
    Quit();

    EXPECT_EQ(LeftToExit::KeptCount() > keptBefore, leave);
    const std::set<std::string> after = StoredServers(registry.file());
    std::vector<std::string> lost;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    // Only the dragged width may have changed.
    for (const std::string& line : lost) EXPECT_NE(line.find("TableWidths"), std::string::npos) << line;
    char stored[16];
    std::snprintf(stored, sizeof stored, "|width0|%02X000000", width);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const std::string& line) {
      return line.find("TableWidths") != std::string::npos && line.find(stored) != std::string::npos;
    })) << "the dragged width was not saved";
    // The workers of the monitored servers and their timers ended with the quit.
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threadsBefore; }, std::chrono::seconds(10)))
        << ThreadCount() << " threads, " << threadsBefore << " before the start";
  }
}

}  // namespace
