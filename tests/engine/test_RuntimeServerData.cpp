/*
 * Tests a shared server-data object in which one writer thread fills a working copy between
 * BeginUpdate and EndUpdate, while readers see only the last published copy. The outermost
 * EndUpdate publishes the working values and tables. Setters called outside an update, or from a
 * thread that does not hold it, return RV_LOCKED. Readers bracket reads of several values with
 * BeginRead and EndRead so that a publish cannot land in the middle, and Clear empties both
 * copies. Tables are looked up by string id, unknown ids give RV_OUT_OF_RANGE, and column widths
 * saved under a server key can be restored into a later instance.
 */
#include "data/RuntimeServerData.h"

#include "RVHostApi/RVServerState.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Table id used by most tests; lookups go by this id, so the display name set with SetTableName
// does not change it.
const std::wstring kUsers = L"UsersTable";

// The object is given back through its own Release rather than delete, so every test instance is
// held in a DataPtr.
struct DataDeleter {
  void operator()(RuntimeServerData* d) const { d->Release(); }
};
using DataPtr = std::unique_ptr<RuntimeServerData, DataDeleter>;
DataPtr NewData() { return DataPtr(new RuntimeServerData()); }

// Runs fn on another thread and waits (generously) for its result.
template <typename Fn>
auto OnOtherThread(Fn fn) {
  // std::launch::async forces a new thread, which the thread-ownership tests need; a deferred task
  // would run on the caller, which holds the update.
  auto future = std::async(std::launch::async, fn);
  // The timeout only records a hang as a failure; get() still blocks until the task ends.
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

// Pane stub with fixed answers and a Prepare counter, so a test can see that the wrapper forwards
// each call to it.
class FakePane : public IRVPluginPane {
 public:
  // Returns the address of its own name, so the wrapper's GetName can be checked by pointer
  // identity.
  const std::wstring* GetName() override { return &name; }
  int GetButtonMode() override { return 3; }
  win::HWND GetWindow() override { return nullptr; }
  bool IsResizable() override { return true; }
  void Prepare() override { ++prepared; }
  std::wstring name = L"Admin";
  int prepared = 0;
};

TEST(RuntimeServerData, ValuesArePublishedByEndUpdateOnly) {
  auto data = NewData();
  // No update is open yet, so even the first write is refused.
  EXPECT_EQ(data->SetServerName(L"early"), RV_LOCKED);
  data->BeginUpdate();
  EXPECT_EQ(data->SetServerName(L"alpha"), RV_OK);
  EXPECT_EQ(data->SetMaxUsers(16), RV_OK);
  EXPECT_EQ(data->SetNumUsers(3), RV_OK);
  EXPECT_EQ(data->SetState(3), RV_OK);
  EXPECT_EQ(data->SetAuxStatus(L"dm1"), RV_OK);
  EXPECT_EQ(data->SetTipText(L"tip"), RV_OK);
  EXPECT_EQ(data->SetStatusText(L"3/16 players on dm1"), RV_OK);
  // Readers still see the last publish.
  EXPECT_EQ(data->GetServerName(), L"");
  EXPECT_EQ(data->GetState(), 0);
  data->EndUpdate();
  EXPECT_EQ(data->GetServerName(), L"alpha");
  EXPECT_EQ(data->GetMaxUsers(), 16);
  EXPECT_EQ(data->GetNumUsers(), 3);
  EXPECT_EQ(data->GetAuxStatus(), L"dm1");
  EXPECT_EQ(data->GetTipText(), L"tip");
  EXPECT_EQ(data->GetStatusText(), L"3/16 players on dm1");

  // After EndUpdate the update is closed again, and late writes, SetStateDown included, are
  // refused alike.
  EXPECT_EQ(data->SetServerName(L"late"), RV_LOCKED);
  EXPECT_EQ(data->SetStateDown(), RV_LOCKED);
  // A value not set again is published again.
  data->BeginUpdate();
  EXPECT_EQ(data->SetStateDown(), RV_OK);
  data->EndUpdate();
  EXPECT_EQ(data->GetServerName(), L"alpha");
  EXPECT_EQ(data->GetState(), RV_STATE_DOWN);
  data->BeginUpdate();
  data->SetStateUp();
  data->EndUpdate();
  EXPECT_EQ(data->GetState(), RV_STATE_UP);
}

TEST(RuntimeServerData, OnlyTheThreadWithTheUpdateOpenMayWrite) {
  auto data = NewData();
  data->BeginUpdate();
  ASSERT_EQ(data->CreateTable(kUsers), RV_OK);
  // Each attempt runs on a new thread while this thread holds the update; creating tables and
  // adding rows are guarded the same way as plain values.
  EXPECT_EQ(OnOtherThread([&] { return data->SetServerName(L"intruder"); }), RV_LOCKED);
  EXPECT_EQ(OnOtherThread([&] { return data->AddRow(kUsers); }), RV_LOCKED);
  EXPECT_EQ(OnOtherThread([&] { return data->CreateTable(L"TeamTable"); }), RV_LOCKED);
  // An EndUpdate from a thread without the update changes nothing.
  OnOtherThread([&] {
    data->EndUpdate();
    return 0;
  });
  EXPECT_TRUE(data->IsInUpdate());
  // The owning thread can still write, so the foreign EndUpdate neither closed the update nor
  // published anything.
  EXPECT_EQ(data->SetServerName(L"mine"), RV_OK);
  data->EndUpdate();
  EXPECT_EQ(data->GetServerName(), L"mine");
}

TEST(RuntimeServerData, NestedUpdatesPublishAtTheOutermostEnd) {
  auto data = NewData();
  data->BeginUpdate();
  data->SetServerName(L"outer");
  // A second BeginUpdate from the owning thread is accepted, and the matching inner EndUpdate
  // publishes nothing.
  data->BeginUpdate();
  EXPECT_EQ(data->SetNumUsers(4), RV_OK);
  data->EndUpdate();
  // The outer update is still open: it may go on writing, nothing is shown.
  EXPECT_TRUE(data->IsInUpdate());
  EXPECT_EQ(data->SetMaxUsers(8), RV_OK);
  EXPECT_EQ(data->GetServerName(), L"");
  data->EndUpdate();
  EXPECT_FALSE(data->IsInUpdate());
  EXPECT_EQ(data->GetServerName(), L"outer");
  EXPECT_EQ(data->GetNumUsers(), 4);
  EXPECT_EQ(data->GetMaxUsers(), 8);
  // Another thread can take its turn now.
  EXPECT_EQ(OnOtherThread([&] {
              data->BeginUpdate();
              RVRESULT r = data->SetServerName(L"next");
              data->EndUpdate();
              return r;
            }),
            RV_OK);
  EXPECT_EQ(data->GetServerName(), L"next");
}

TEST(RuntimeServerData, TablesByIdAndName) {
  auto data = NewData();
  EXPECT_EQ(data->CreateTable(kUsers), RV_LOCKED);
  data->BeginUpdate();
  ASSERT_EQ(data->CreateTable(kUsers), RV_OK);
  // Creating an existing id again is refused with RV_OUT_OF_RANGE instead of replacing the table.
  EXPECT_EQ(data->CreateTable(kUsers), RV_OUT_OF_RANGE);
  ASSERT_EQ(data->CreateTable(L"PropertiesTable"), RV_OK);
  ASSERT_EQ(data->CreateTable(L"AnotherTable"), RV_OK);
  EXPECT_EQ(data->SetUsersTableId(kUsers), RV_OK);
  EXPECT_EQ(data->SetTableName(kUsers, L"Players"), RV_OK);
  EXPECT_EQ(data->SetNumCols(kUsers, 2), RV_OK);
  EXPECT_EQ(data->SetColHeaderTitle(kUsers, 0, L"Name"), RV_OK);
  EXPECT_EQ(data->SetColDefaultWidth(kUsers, 0, 150), RV_OK);
  // Copies each column's default width into its header width, which is why header width 0 reads
  // 150 after the publish.
  EXPECT_EQ(data->SetColWidthToDefault(kUsers), RV_OK);
  EXPECT_EQ(data->AddRow(kUsers), RV_OK);
  EXPECT_EQ(data->SetData(kUsers, 0, 0, L"Bob"), RV_OK);
  // The working getters read the unpublished copy and work only inside an update.
  EXPECT_EQ(data->GetWorkingNumRows(kUsers), 1);
  std::wstring text;
  EXPECT_EQ(data->GetWorkingData(kUsers, 0, 0, text), RV_OK);
  EXPECT_EQ(text, L"Bob");
  // Not published yet.
  EXPECT_TRUE(data->HasTable(kUsers));
  EXPECT_EQ(data->GetNumRows(kUsers), 0);
  EXPECT_EQ(data->GetTableName(kUsers), L"");
  data->EndUpdate();

  EXPECT_EQ(data->GetTableName(kUsers), L"Players");
  EXPECT_EQ(data->GetUsersTableId(), kUsers);
  EXPECT_EQ(data->GetNumCols(kUsers), 2);
  EXPECT_EQ(data->GetNumRows(kUsers), 1);
  EXPECT_EQ(data->GetData(kUsers, 0, 0, text), RV_OK);
  EXPECT_EQ(text, L"Bob");
  EXPECT_EQ(data->GetColHeaderTitle(kUsers, 0, text), RV_OK);
  EXPECT_EQ(text, L"Name");
  int width = 0;
  EXPECT_EQ(data->GetColHeaderWidth(kUsers, 0, width), RV_OK);
  EXPECT_EQ(width, 150);
  EXPECT_EQ(data->GetColDefaultWidth(kUsers, 0, width), RV_OK);
  EXPECT_EQ(width, 150);
  // Ids come back in creation order, not sorted.
  EXPECT_EQ(data->GetTableIds(),
            (std::vector<std::wstring>{kUsers, L"PropertiesTable", L"AnotherTable"}));
  // The display and working tables are separate objects, so the writer never edits what readers
  // see.
  EXPECT_NE(data->FindDisplayTable(kUsers), data->FindWorkingTable(kUsers));
  EXPECT_EQ(data->GetDisplayTable(L"nope"), nullptr);

  // Working operations outside an update.
  EXPECT_EQ(data->AddRow(kUsers), RV_LOCKED);
  // The int result carries RV_LOCKED in place of a row count.
  EXPECT_EQ(data->GetWorkingNumRows(kUsers), RV_LOCKED);
  EXPECT_EQ(data->SetUsersTableId(L"PropertiesTable"), RV_LOCKED);
}

TEST(RuntimeServerData, UnknownTableIdIsOutOfRange) {
  auto data = NewData();
  // Each call below fails the same way, and failed getters leave their out-parameters alone, as
  // the last two checks confirm.
  const std::wstring id = L"NoSuchTable";
  std::wstring text = L"kept";
  int width = 7;
  EXPECT_FALSE(data->HasTable(id));
  EXPECT_EQ(data->GetTableName(id), L"");
  EXPECT_EQ(data->GetNumCols(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetNumRows(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetData(id, 0, 0, text), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetColHeaderTitle(id, 0, text), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetColHeaderWidth(id, 0, width), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetColDefaultWidth(id, 0, width), RV_OUT_OF_RANGE);
  // Saving and restoring widths check the table id as well.
  EXPECT_EQ(data->SaveColWidth(id, L"Servers\\x\\TableWidths", id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->RetrieveColWidth(id, L"Servers\\x\\TableWidths", id), RV_OUT_OF_RANGE);
  // The setters are tried inside an update so that RV_LOCKED cannot hide the range check.
  data->BeginUpdate();
  EXPECT_EQ(data->SetTableName(id, L"x"), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetNumCols(id, 2), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetColHeaderTitle(id, 0, L"x"), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetColHeaderWidth(id, 0, 1), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetColDefaultWidth(id, 0, 1), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetColWidthToDefault(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->ResetData(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->AddRow(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->SetData(id, 0, 0, L"x"), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetWorkingNumRows(id), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->GetWorkingData(id, 0, 0, text), RV_OUT_OF_RANGE);
  data->EndUpdate();
  EXPECT_EQ(text, L"kept");
  EXPECT_EQ(width, 7);
}

// The writer fills the values and a table from one number per update; a
// reader on another thread must always see one number throughout.
TEST(RuntimeServerData, ReaderNeverSeesAHalfWrittenPicture) {
  // One table with two columns; column 1 of each row will carry the update's number.
  auto data = NewData();
  data->BeginUpdate();
  data->CreateTable(kUsers);
  data->SetNumCols(kUsers, 2);
  data->EndUpdate();

  constexpr int kUpdates = 400;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader keeps going after the writer ends until it has made at least 10 reads, so a fast
    // writer cannot leave nothing checked.
    while (!done.load() || reads.load() < 10) {
      data->BeginRead();
      std::wstring name = data->GetServerName();
      int users = data->GetNumUsers();
      int rows = data->GetNumRows(kUsers);
      int state = data->GetState();
      // A whole picture has rows, users and state equal, and a name that is that number as text,
      // or empty in the first picture where all are 0. For n = 5 that is 5 rows, 5 users, state 5,
      // name "5", and "5" in column 1 of each row.
      bool same = rows == users && state == users &&
                  name == (users == 0 ? L"" : std::to_wstring(users));
      for (int r = 0; r < rows && same; ++r) {
        std::wstring cell;
        data->GetData(kUsers, 1, r, cell);
        same = cell == name;
      }
      data->EndRead();
      if (!same) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  std::thread writer([&] {
    for (int k = 1; k <= kUpdates; ++k) {
      // n runs from 1 to 23 and wraps: k = 22 gives 23 and k = 23 gives 1, so row counts also
      // shrink and ResetData is exercised.
      int n = k % 23 + 1;
      data->BeginUpdate();
      data->SetServerName(std::to_wstring(n));
      data->SetNumUsers(n);
      data->ResetData(kUsers);
      for (int r = 0; r < n; ++r) {
        data->AddRow(kUsers);
        data->SetData(kUsers, 0, r, L"player");
        data->SetData(kUsers, 1, r, std::to_wstring(n));
      }
      // State is set last, so a reader that saw only part of an update would find it out of step
      // with the rest.
      data->SetState(n);
      data->EndUpdate();
    }
    done.store(true);
  });
  writer.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(reads.load(), 10);
}

TEST(RuntimeServerData, PublishWaitsForTheReaderGroupWhoeverClosesIt) {
  auto data = NewData();
  // The promises order the threads: reader 2 is in before reader 1 leaves, and reader 1 is out
  // before reader 2 leaves.
  std::promise<void> firstIn, secondIn, firstOut;
  // Reader 1 opens the group, reader 2 joins, reader 1 leaves first and
  // reader 2 closes the group (giving back a lock it did not take).
  std::thread first([&] {
    data->BeginRead();
    firstIn.set_value();
    secondIn.get_future().wait();
    data->EndRead();
    firstOut.set_value();
  });
  firstIn.get_future().wait();
  auto endOfSecond = std::async(std::launch::async, [&] {
    data->BeginRead();
    secondIn.set_value();
    firstOut.get_future().wait();
    data->EndRead();
  });
  // Starts once reader 1 holds a read; the publish must not finish until both readers have left.
  data->BeginUpdate();
  data->SetServerName(L"published");
  data->EndUpdate();  // returns once the group has closed
  first.join();
  EXPECT_EQ(endOfSecond.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(data->GetServerName(), L"published");
}

TEST(RuntimeServerData, ClearAndEndUpdateTakeTheLocksInOneOrder) {
  // A writer holds the update while another thread clears: the clear waits
  // for the update, and the writer's publish does not wait for the clear.
  for (int round = 0; round < 50; ++round) {
    auto data = NewData();
    data->BeginUpdate();
    data->CreateTable(kUsers);
    data->SetServerName(L"x");
    auto clear = std::async(std::launch::async, [&] { return data->Clear(); });
    // The yield lets the Clear thread start and block before the publish, which is the order under
    // test.
    std::this_thread::yield();
    data->EndUpdate();
    ASSERT_EQ(clear.wait_for(30s), std::future_status::ready) << "deadlock in round " << round;
    EXPECT_EQ(clear.get(), RV_OK);
    // Clear finished after the publish, so the published table and name are gone.
    EXPECT_FALSE(data->HasTable(kUsers));
    EXPECT_EQ(data->GetServerName(), L"");
  }
}

TEST(RuntimeServerData, ClearEmptiesEverything) {
  auto data = NewData();
  FakePane pane;
  data->BeginUpdate();
  data->CreateTable(kUsers);
  data->SetUsersTableId(kUsers);
  data->SetState(5);
  data->SetServerName(L"n");
  ASSERT_EQ(data->AddPluginPane(&pane), RV_OK);
  data->EndUpdate();
  // The busy and web-parsing flags are set outside any update and are not refused.
  data->SetBusy(true);
  data->SetWebParsing(true);
  EXPECT_EQ(data->Clear(), RV_OK);
  EXPECT_FALSE(data->HasTable(kUsers));
  EXPECT_EQ(data->GetState(), 0);
  EXPECT_EQ(data->GetServerName(), L"");
  EXPECT_EQ(data->GetUsersTableId(), L"");
  EXPECT_TRUE(data->GetPluginPanes().empty());
  EXPECT_TRUE(data->GetTables().empty());
  EXPECT_FALSE(data->IsBusy());
  // A running web pass keeps its mark: no second pass, no deletion under it.
  EXPECT_TRUE(data->IsWebParsing());
  // The working copy was cleared too: the next publish does not bring it back.
  data->BeginUpdate();
  data->EndUpdate();
  EXPECT_EQ(data->GetServerName(), L"");
  // Clear inside an update leaves the update open.
  data->BeginUpdate();
  // Clear called by the owning thread inside its own update does not end it, so the create that
  // follows still succeeds.
  data->Clear();
  EXPECT_EQ(data->CreateTable(kUsers), RV_OK);
  data->EndUpdate();
  EXPECT_TRUE(data->HasTable(kUsers));
}

TEST(RuntimeServerData, BusyAndWebParsingFlags) {
  auto data = NewData();
  EXPECT_FALSE(data->IsBusy());
  // SetBusy returns 1 here for both true and false.
  EXPECT_EQ(data->SetBusy(true), 1);
  EXPECT_TRUE(data->IsBusy());
  EXPECT_EQ(data->SetBusy(false), 1);
  EXPECT_FALSE(data->IsBusy());
  EXPECT_EQ(data->SetWebParsing(true), 1);
  // The flag can be read from another thread.
  EXPECT_TRUE(OnOtherThread([&] { return data->IsWebParsing(); }));
}

TEST(RuntimeServerData, PluginPanesAreWrappedWithThePluginOfTheMessage) {
  auto data = NewData();
  FakePane pane;
  int pluginTag = 0;
  // The address of a local int serves only as a distinct plugin pointer to compare against; this
  // test never calls through it.
  auto* plugin = reinterpret_cast<ServerPluginBase*>(&pluginTag);
  EXPECT_EQ(data->AddPluginPane(&pane), RV_LOCKED);
  data->BeginUpdate();
  // A null pane is refused with RV_OUT_OF_RANGE.
  EXPECT_EQ(data->AddPluginPane(nullptr), RV_OUT_OF_RANGE);
  EXPECT_EQ(data->AddPluginPane(&pane), RV_OK);  // outside a plug-in message
  // Panes added while a plugin is set carry that plugin; with none set, the wrapper's plugin is
  // null.
  data->SetPlugin(plugin);
  EXPECT_EQ(data->AddPluginPane(&pane), RV_OK);
  data->SetPlugin(nullptr);
  data->EndUpdate();
  const auto& panes = data->GetPluginPanes();
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(panes[0]->GetPlugin(), nullptr);
  EXPECT_EQ(panes[1]->GetPlugin(), plugin);
  // The wrapper forwards GetName, GetButtonMode, IsResizable and Prepare to the wrapped pane.
  CPluginPane& wrapper = *panes[1];
  EXPECT_EQ(wrapper.GetName(), &pane.name);
  EXPECT_EQ(wrapper.GetButtonMode(), 3);
  EXPECT_TRUE(wrapper.IsResizable());
  wrapper.Prepare();
  EXPECT_EQ(pane.prepared, 1);
  EXPECT_EQ(wrapper.GetOwnerKind(), RV_PANEOWNER_PLUGIN);
  // SetTitle on a plugin-owned wrapper throws std::invalid_argument.
  EXPECT_THROW(wrapper.SetTitle(L"x"), std::invalid_argument);
}

TEST(RuntimeServerData, ColumnWidthsComeBackAfterARestart) {
  TempRegistry registry;
  // Key under which the widths are saved; both instances must use the same one.
  const std::wstring server = L"0c4f5a7e-width-test";
  // Same setup in both instances: three columns, a default width of 90 for column 2, and headers
  // set to their defaults.
  auto fill = [&](RuntimeServerData& data) {
    data.BeginUpdate();
    data.CreateTable(kUsers);
    data.SetNumCols(kUsers, 3);
    data.SetColDefaultWidth(kUsers, 2, 90);
    data.SetColWidthToDefault(kUsers);
    data.EndUpdate();
  };
  {
    auto data = NewData();
    fill(*data);
    RVTable* shown = data->FindDisplayTable(kUsers);
    // SetWritable brackets the change to the displayed table, as the comment's pane does.
    shown->SetWritable(true);  // as the Users pane does when the user drags
    shown->SetColHeaderWidth(0, 123);
    shown->SetWritable(false);
    // ColumnWidthsStored turns true after SaveColumnWidths, and also after RestoreColumnWidths
    // below.
    EXPECT_FALSE(data->ColumnWidthsStored());
    data->SaveColumnWidths(server);
    EXPECT_TRUE(data->ColumnWidthsStored());  // the quit's save skips it
  }
  // A new instance, created after the first was released, stands for the restart.
  auto data = NewData();
  fill(*data);
  data->BeginUpdate();
  // The restore runs inside an update and is published by EndUpdate: column 0 gets the saved 123
  // and column 2 keeps its default of 90.
  data->RestoreColumnWidths(server);
  data->EndUpdate();
  EXPECT_TRUE(data->ColumnWidthsStored());
  int width = 0;
  data->GetColHeaderWidth(kUsers, 0, width);
  EXPECT_EQ(width, 123);
  data->GetColHeaderWidth(kUsers, 2, width);
  EXPECT_EQ(width, 90);
  // The next publish keeps them while the plug-in leaves the header alone.
  data->BeginUpdate();
  // Publishing a row change leaves the restored header widths in place.
  data->AddRow(kUsers);
  data->EndUpdate();
  data->GetColHeaderWidth(kUsers, 0, width);
  EXPECT_EQ(width, 123);
}

}  // namespace
