// The sound and e-mail alerts over a server's real settings and live data:
// which sound each change of state plays, when the down and back-up mails
// go and what they say. (The tray-icon alert runs through the engine
// binding, test_EngineHost.)
#include "alerts/AlertEmail.h"
#include "alerts/AlertSound.h"

#include "RVHostApi/RVServerState.h"
#include "data/RuntimeServerData.h"
#include "engine/ManagerFakes.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "settings/RVSettings.h"
#include "support/TempRegistry.h"
#include "win/sound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Old state for "no check yet". m_last starts here. As the old state it gives no sound, and the
// e-mail alert counts no failure for it, even at a threshold of 1.
constexpr int kUnknown = -1;

struct Mail {
  std::wstring subject;
  std::wstring body;
};

// Each test gets its own registry, settings and live data, which TearDown releases. SetUp writes
// the server's settings under the write lock. The alert's mail callback appends to mails, so each
// mail's subject and body can be read back.
class AlertsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Sounds go to the recording sink, so Played() lists each file in order. TearDown unsets the
    // sink so that no later test records into this fixture's sink.
    win::SetSoundSink(sounds);
    RVSettings* s = Settings();
    s->WriteLock();
    s->SetUserSetServerName(L"Frag Box");
    s->SetServerType(L"Test Valid");
    s->SetServerAddress(L"10.0.0.7");
    s->SetServerPort(27960);
    s->SetSoundUse(true);
    s->SetSoundServerDown(L"/snd/down.wav");
    s->SetSoundServerUp(L"/snd/up.wav");
    s->SetSoundPlayerJoin(L"/snd/join.wav");
    s->SetSoundPlayerLeft(L"/snd/left.wav");
    s->SetEmailUse(true);
    // With 3, the down mail goes at the third down check in a row, not before.
    s->SetEmailNumFailuresBeforeSend(3);
    s->WriteUnlock();
    // Without a plugin, Fire counts nothing and mails nothing.
    email.SetPlugin(&plugin);
  }
  void TearDown() override {
    win::SetSoundSink(nullptr);
    settings->Release();
    data->Release();
  }
  RVSettings* Settings() { return settings->Get(); }
  // Any change to the settings in a test goes through the same write lock as SetUp.
  void Write(const std::function<void(RVSettings*)>& change) {
    Settings()->WriteLock();
    change(Settings());
    Settings()->WriteUnlock();
  }
  // One check that found the server in `state`, through the e-mail alert.
  void Check(int state, const std::wstring& status = L"Server is down") {
    // The live data is updated before Fire, so the mail reads this check's state and status text.
    // m_last then becomes the old state of the next call.
    RuntimeServerData* live = data->Get();
    live->BeginUpdate();
    live->SetState(state);
    live->SetStatusText(status);
    live->EndUpdate();
    email.Fire(m_last, state, settings, data);
    m_last = state;
  }
  std::vector<std::wstring> Subjects() const {
    std::vector<std::wstring> out;
    for (const Mail& m : mails) out.push_back(m.subject);
    return out;
  }

  TempRegistry registry;
  // Raw pointers that TearDown Releases rather than deletes.
  ManagedSettings* settings = new ManagedSettings(new RVSettings);
  ManagedData* data = new ManagedData(new RuntimeServerData);
  std::shared_ptr<win::RecordingSoundSink> sounds = std::make_shared<win::RecordingSoundSink>();
  fakes::Log log;
  fakes::Plugin plugin{&log, "5a1d0c2e-0000-4000-8000-00000000000a"};
  std::vector<Mail> mails;
  AlertEmail email{[this](const std::wstring& s, const std::wstring& b) { mails.push_back({s, b}); }};

 private:
  // Starts at kUnknown, so a test's first Check only sets the baseline.
  int m_last = kUnknown;
};

TEST_F(AlertsTest, EachChangeOfStatePlaysItsSound) {
  struct Case {
    int oldState, newState;
    const wchar_t* played;  // null: nothing
  } cases[] = {
      {kUnknown, RV_STATE_DOWN, nullptr},      // the first check after start-up
      {3, RV_STATE_DOWN, L"/snd/down.wav"},
      {5, RV_STATE_UP, L"/snd/down.wav"},      // 5 users to up-without-count counts as down
      {RV_STATE_UP, RV_STATE_DOWN, L"/snd/down.wav"},
      {RV_STATE_DOWN, 3, L"/snd/join.wav"},    // back up with users: joined, not up
      {RV_STATE_DOWN, 0, L"/snd/up.wav"},
      {RV_STATE_DOWN, RV_STATE_UP, L"/snd/up.wav"},
      {2, 5, L"/snd/join.wav"},
      {5, 2, L"/snd/left.wav"},
      {4, 4, nullptr},
      {RV_STATE_DOWN, RV_STATE_DOWN, nullptr},
  };
  AlertSound sound;
  for (const Case& c : cases) {
    // Counting from before means each case checks only what its own Fire added.
    const std::size_t before = sounds->Played().size();
    sound.Fire(c.oldState, c.newState, settings, data);
    const std::vector<std::wstring> played = sounds->Played();
    if (c.played) {
      ASSERT_EQ(played.size(), before + 1) << c.oldState << " -> " << c.newState;
      EXPECT_EQ(played.back(), c.played) << c.oldState << " -> " << c.newState;
    } else {
      EXPECT_EQ(played.size(), before) << c.oldState << " -> " << c.newState;
    }
  }
  // Switched off, or no file chosen: nothing, and no error.
  Write([](RVSettings* s) { s->SetSoundUse(false); });
  sound.Fire(3, RV_STATE_DOWN, settings, data);
  Write([](RVSettings* s) {
    s->SetSoundUse(true);
    s->SetSoundServerDown(L"");
  });
  sound.Fire(3, RV_STATE_DOWN, settings, data);
  // Eight cases above name a sound. The two Fires since then, one switched off and one with no
  // file, added none.
  EXPECT_EQ(sounds->Played().size(), 8u);
}

TEST_F(AlertsTest, DownMailAfterTheThresholdThenOneBackUpMail) {
  // The baseline check. After it, down checks count toward the threshold of 3.
  Check(2, L"Server is up");
  Check(RV_STATE_DOWN);
  Check(RV_STATE_DOWN);
  EXPECT_TRUE(mails.empty());
  Check(RV_STATE_DOWN, L"No reply");
  ASSERT_EQ(Subjects(), std::vector<std::wstring>{L"Server is down"});
  const std::wstring& body = mails[0].body;
  // The date changes from run to run, so only the text before it is compared. The label is 13
  // characters long, so the date starts at stamp + 13.
  const std::size_t stamp = body.find(L"Date/Time:   ");
  ASSERT_NE(stamp, std::wstring::npos);
  EXPECT_EQ(body.substr(0, stamp),
            L"Ravensight has detected that one of the servers it is monitoring is down.\r\n\r\n"
            L"Ravensight attempted to contact the server 3time(s).\r\n\r\n"
            L"Name:        Frag Box\r\n"
            L"Message:     No reply\r\n"
            L"Server Type: Test Valid\r\n"
            L"Address:     10.0.0.7\r\n"
            L"Port:        27960\r\n");
  // asctime's form: "Www Mmm dd hh:mm:ss yyyy\n", nothing after it.
  const std::wstring when = body.substr(stamp + 13);
  // 24 characters of asctime's form plus its newline.
  EXPECT_EQ(when.size(), 25u);
  EXPECT_EQ(when.back(), L'\n');
  // The date line ends in a bare newline, not the CR LF of the other lines.
  EXPECT_EQ(when[when.size() - 2] != L'\r', true);

  // More down checks after the mail send no second down mail.
  Check(RV_STATE_DOWN);
  Check(RV_STATE_DOWN);
  EXPECT_EQ(mails.size(), 1u);
  // The first up check after a down mail sends the back-up mail and resets the count. A later up
  // check sends nothing.
  Check(4, L"Server is up");
  ASSERT_EQ(Subjects(), (std::vector<std::wstring>{L"Server is down", L"Server is back up"}));
  EXPECT_EQ(mails[1].body.substr(0, mails[1].body.find(L"Name:")),
            L"Ravensight has detected that one of the servers previously reported down is now back up.\r\n\r\n");
  EXPECT_EQ(email.GetFailureCount(), 0);
  Check(5, L"Server is up");
  EXPECT_EQ(mails.size(), 2u);
}

TEST_F(AlertsTest, FailuresCountAcrossUpChecksAndResetOnlyWhenSwitchedOff) {
  Check(2);
  // Trace: down gives 1, state 3 leaves the count at 1, and down gives 2. The up check in between
  // resets nothing.
  for (int state : {RV_STATE_DOWN, 3, RV_STATE_DOWN}) Check(state);
  EXPECT_TRUE(mails.empty());
  // The third failure reaches the threshold, and the body says 3.
  Check(RV_STATE_DOWN);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].body.find(L"the server 3time(s)."), std::wstring::npos);

  // Switching e-mail alerts off forgets the count and the mail sent.
  Write([](RVSettings* s) { s->SetEmailUse(false); });
  Check(RV_STATE_DOWN);
  EXPECT_EQ(email.GetFailureCount(), 0);
  EXPECT_FALSE(email.IsDownMailSent());
  Write([](RVSettings* s) { s->SetEmailUse(true); });
  // An up check after switching back on sends no back-up mail, because the switch-off cleared the
  // down mail sent.
  Check(3);
  EXPECT_EQ(mails.size(), 1u);  // no back-up mail: none was pending
}

TEST_F(AlertsTest, ThresholdsOfZeroAndOneMailAtTheFirstDownCheck) {
  for (int threshold : {0, 1}) {
    // A fresh alert on each pass, so its count starts at zero for each threshold.
    AlertEmail alert([this](const std::wstring& s, const std::wstring& b) { mails.push_back({s, b}); });
    alert.SetPlugin(&plugin);
    Write([threshold](RVSettings* s) { s->SetEmailNumFailuresBeforeSend(threshold); });
    mails.clear();
    // Old state 3 is a known state, so this down check counts. Thresholds 0 and 1 both mail at
    // once, saying 1 attempt.
    alert.Fire(3, RV_STATE_DOWN, settings, data);
    ASSERT_EQ(mails.size(), 1u) << threshold;
    EXPECT_NE(mails[0].body.find(L"the server 1time(s)."), std::wstring::npos);
  }
}

TEST_F(AlertsTest, NothingBeforeTheFirstCheckOrWithoutAPlugin) {
  Write([](RVSettings* s) { s->SetEmailNumFailuresBeforeSend(1); });
  email.Fire(kUnknown, RV_STATE_DOWN, settings, data);
  EXPECT_EQ(email.GetFailureCount(), 0);
  email.SetPlugin(nullptr);
  email.Fire(3, RV_STATE_DOWN, settings, data);
  EXPECT_EQ(email.GetFailureCount(), 0);
  EXPECT_TRUE(mails.empty());
}

TEST_F(AlertsTest, APluginWithoutAPortGivesNoPortLine) {
  plugin.usesPort = false;
  Write([](RVSettings* s) { s->SetEmailNumFailuresBeforeSend(1); });
  // Baseline, then one down check mails at threshold 1.
  Check(3);
  Check(RV_STATE_DOWN, L"Unreachable");
  ASSERT_EQ(mails.size(), 1u);
  const std::wstring& body = mails[0].body;
  EXPECT_EQ(body.find(L"Port:"), std::wstring::npos);
  const std::size_t name = body.find(L"Name:"), message = body.find(L"Message:"), type = body.find(L"Server Type:"),
                    address = body.find(L"Address:"), when = body.find(L"Date/Time:");
  // Only the Port line is dropped. The other lines keep their order.
  EXPECT_TRUE(name < message && message < type && type < address && address < when && when != std::wstring::npos);
}

}  // namespace
