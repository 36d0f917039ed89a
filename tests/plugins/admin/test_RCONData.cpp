/*
 * Tests the RCONData session over a FakeConnection and a temporary registry: how it reads its
 * buffer length, remember flag and coded password from its settings key, passes the current
 * password to the connection, keeps a command history, and refuses a command while the connection
 * is busy. The fixture builds one session per call to Make, pointing it at kKey and at the
 * fixture's record field. Store writes the settings beforehand, so it has to run before Make for
 * the session to see them.
 */
#include "admin/RCONData.h"

#include "FakeConnection.h"
#include "PaneRecorder.h"
#include "RecordingResponse.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Session = RCONData<FakeConnection>;

// The settings key the session reads; the first test deletes "7" under "Servers" between rows so
// that each row starts from an empty key.
constexpr const wchar_t* kKey = L"Servers\\7\\{guid}";

class RCONDataTest : public ::testing::Test {
 protected:
  // The server's record points at the fixture's own field, so tests can check that the connection
  // and the pane update receive that address.
  std::unique_ptr<Session> Make() {
    RCONServer server;
    server.record = &record;
    server.settingsKey = kKey;
    return std::make_unique<Session>(nullptr, pane.hwnd, server);
  }
  static std::vector<std::wstring> History(Session& s) {
    return {s.GetHistoryBeginConst(), s.GetHistoryEndConst()};
  }

  TempRegistry registry;
  PaneRecorder pane;
  int record = 0;
};

// A value left empty is not written at all, so the session finds it missing rather than empty.
struct Stored {
  std::optional<std::wstring> bufferLength;
  std::optional<unsigned long> remember;
  std::optional<std::wstring> password;
};

void Store(const Stored& values) {
  QFRegTool reg;
  ASSERT_EQ(0, reg.OpenKey(kKey));
  if (values.bufferLength) reg.AddStr(L"BufferLength", *values.bufferLength);
  if (values.remember) reg.AddDword(L"Remember", *values.remember);
  if (values.password) {
    const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
    // The password is stored coded with the plugin-password pair; the session must decode it with
    // the same pair for the second row to read it back.
    reg.AddCodedStr(L"Password", *values.password, pair.start, pair.step);
  }
  reg.CloseKey();
}

}  // namespace

TEST_F(RCONDataTest, ReadsItsStoredValuesOrTheirDefaults) {
  struct Row {
    Stored stored;
    int maxLines;
    bool remember;
    std::wstring password;
  };
  // No stored values give 45 lines, while a stored length of 5, 2000, -50 or empty gives 12; "
  // 200abc" is read as 200, so leading spaces and trailing text are tolerated.
  const Row rows[] = {
      {{}, 45, false, L""},
      {{L"100", 1, L"pw \"x\""}, 100, true, L"pw \"x\""},
      {{L"5", 0, {}}, 12, false, L""},
      {{L"2000", {}, {}}, 12, false, L""},
      {{L" 200abc", {}, {}}, 200, false, L""},
      {{L"-50", {}, {}}, 12, false, L""},
      {{L"", {}, {}}, 12, false, L""},
  };
  for (const Row& row : rows) {
    {
      QFRegTool reg;
      reg.OpenKey(L"Servers");
      // Clears the previous row's values so that they cannot carry over into this row.
      reg.DeleteFolder(L"7");
    }
    Store(row.stored);
    auto session = Make();
    EXPECT_EQ(row.maxLines, session->GetConsoleBuffer()->GetMaxLines());
    // Starts at the opposite value so the test proves that GetRememberPassword wrote it.
    bool remember = !row.remember;
    session->GetRememberPassword(remember);
    EXPECT_EQ(row.remember, remember);
    EXPECT_EQ(row.password, session->GetPassword());
    EXPECT_EQ(&record, session->GetConnection()->created->record);
  }
}

TEST_F(RCONDataTest, SendsWithTheCurrentPassword) {
  auto session = Make();
  session->SetPassword(L"typed");
  EXPECT_EQ(1, session->SendCommand(L"status"));
  ASSERT_EQ(1u, session->GetConnection()->passwords.size());
  EXPECT_EQ(L"typed", session->GetConnection()->passwords[0]);
  session->SetRememberPassword(true);
  bool remember = false;
  session->GetRememberPassword(remember);
  EXPECT_TRUE(remember);
}

TEST_F(RCONDataTest, HistoryKeepsTenAndSkipsRepeats) {
  auto session = Make();
  auto* connection = session->GetConnection();
  auto send = [&](const std::wstring& command) {
    session->SendCommand(command);
    // Finishing each exchange frees the connection; otherwise the next SendCommand would be
    // refused as busy.
    connection->Finish({});
  };
  for (int i = 0; i < 3; ++i) send(L"a");
  EXPECT_EQ(std::vector<std::wstring>{L"a"}, History(*session));
  send(L"b");
  send(L"a");
  send(L"A");
  // History is newest first and case-sensitive; only a command equal to the previous one is
  // skipped, so a later "a" after "b" is kept.
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"a", L"b", L"a"}), History(*session));
  send(L"");
  // An empty command still enters the history, making five entries.
  EXPECT_EQ(5u, session->GetHistoryCount());
  for (int i = 1; i <= 11; ++i) send(L"c" + std::to_wstring(i));
  const auto history = History(*session);
  // After eleven more commands the history is capped at ten: c1 and all older entries are gone,
  // and c11 comes first.
  ASSERT_EQ(10u, history.size());
  EXPECT_EQ(L"c11", history.front());
  EXPECT_EQ(L"c2", history.back());
  EXPECT_EQ(10u, static_cast<unsigned>(session->GetHistoryEnd() - session->GetHistoryBegin()));
}

TEST_F(RCONDataTest, CommandWhileBusyIsRefused) {
  auto session = Make();
  auto* connection = session->GetConnection();
  RecordingResponse first;
  RecordingResponse second;
  EXPECT_EQ(1, session->SendCommandWithResponse(L"status", &first));
  EXPECT_TRUE(session->IsBusy());

  // The busy refusal returns -4, sends nothing, adds no history entry and updates no pane; its
  // notice goes to the first receiver and the console, not to the second.
  EXPECT_EQ(-4, session->SendCommandWithResponse(L"kick x", &second));
  EXPECT_EQ(1u, connection->sent.size());
  EXPECT_EQ(1u, session->GetHistoryCount());
  EXPECT_EQ(0, pane.updates);
  EXPECT_TRUE(second.lines.empty());
  EXPECT_EQ(std::vector<std::wstring>{L"Message not sent - RCON process busy."}, first.lines);
  std::wstring console;
  session->GetConsoleBuffer()->GetNewLines(console);
  EXPECT_EQ(L"Message not sent - RCON process busy.\r\n", console);

  connection->Finish({L"map: q3dm1"});
  EXPECT_EQ(1, first.completed);
  EXPECT_EQ(0, second.completed);
  EXPECT_EQ(1, pane.updates);
  // On completion the pane gets the record's address as the WPARAM and a flag of 1.
  EXPECT_EQ(reinterpret_cast<win::WPARAM>(&record), pane.lastRecord);
  EXPECT_EQ(1, pane.lastFlag);
  // Two lines: the busy notice and the reply.
  EXPECT_EQ(2u, first.lines.size());

  // A plain SendCommand clears the receiver: the old one hears nothing more.
  EXPECT_EQ(1, session->SendCommand(L"status"));
  connection->Finish({L"again"});
  EXPECT_EQ(1, first.completed);
  // The pane is still updated even though no receiver is left.
  EXPECT_EQ(2, pane.updates);
}
