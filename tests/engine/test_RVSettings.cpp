/*
 * Tests RVSettings, the settings of one server, through the SettingsFixture helpers. NewSettings
 * makes a fresh object, Writing holds the calling thread's write lock for a scope, and
 * OnOtherThread returns what a lambda gives on another thread. RawDword and RawStr read the stored
 * values under KeyOf directly. The tests follow the order a caller needs: take the write lock,
 * change values with range-checked setters, then Save. Save writes only a dirty object, and Load
 * reads a server back by handle, migrates an older layout and gives the lock back when it fails.
 */
#include "SettingsFixture.h"
#include "RVServices/CodingPairs.h"

#include <stdexcept>

namespace {

TEST_F(SettingsTest, NewServerHasTheDefaultsAndIsClean) {
  auto s = NewSettings();
  EXPECT_EQ(s->GetServerAddress(), L"127.0.0.1");
  EXPECT_EQ(s->GetServerPort(), 11111);
  EXPECT_EQ(s->GetUserSetServerName(), L"New Server");
  EXPECT_EQ(s->GetServerType(), L"");
  EXPECT_EQ(s->GetPluginHandle(), "0");
  EXPECT_EQ(s->GetRefreshRate(), 120);
  EXPECT_EQ(s->GetTimeout(), 5);
  EXPECT_EQ(s->GetStartHour(), 12);
  EXPECT_EQ(s->GetStartMinute(), 0);
  EXPECT_FALSE(s->GetStartAmPm());
  EXPECT_EQ(s->GetStopHour(), 12);
  EXPECT_TRUE(s->GetStopAmPm());
  EXPECT_EQ(s->GetWebFTPPort(), 21);
  EXPECT_TRUE(s->GetIconDisplayAlways());
  EXPECT_FALSE(s->GetIconDisplayBuddies());
  EXPECT_EQ(s->GetIconDisplayAboveNum(), 0);
  EXPECT_EQ(s->GetIconDisplayBelowNum(), 1);
  EXPECT_EQ(s->GetEmailNumFailuresBeforeSend(), 1);
  EXPECT_FALSE(s->IsMonitoring());
  EXPECT_FALSE(s->IsDirty());
  // A settings object made on another thread gets a different handle from this one.
  EXPECT_NE(s->GetServerHandle(), OnOtherThread([] { return NewSettings()->GetServerHandle(); }));

  // Clean: Save writes nothing.
  EXPECT_EQ(s->Save(), RV_OK);
  unsigned long port = 0;
  // Code 2 means the value is missing: the clean object stored nothing.
  EXPECT_EQ(RawDword(KeyOf(*s), L"ServerPort", port), 2);
}

TEST_F(SettingsTest, SettersNeedTheWriteLockOfTheCallingThread) {
  auto s = NewSettings();
  EXPECT_EQ(s->SetServerPort(27960), RV_LOCKED);
  EXPECT_EQ(s->SetIconDisplayUp(true), RV_LOCKED);
  EXPECT_EQ(s->SetIconPlugin(L"x.rvi"), RV_LOCKED);
  EXPECT_EQ(s->SetWebTemplateLoc(L"/a"), RV_LOCKED);
  // Under a read lock only.
  s->ReadLock();
  // A read lock alone is not enough to change a value.
  EXPECT_EQ(s->SetServerAddress(L"10.0.0.1"), RV_LOCKED);
  s->ReadUnlock();
  EXPECT_FALSE(s->IsDirty());
  {
    Writing w(*s);
    // Another thread while this one holds the write lock.
    EXPECT_EQ(OnOtherThread([&] { return s->SetServerPort(1); }), RV_LOCKED);
    // SetStartHour answers RV_OUT_OF_RANGE, not RV_LOCKED, on a thread without the write lock,
    // even for an hour such as 3 that the locking thread could set.
    EXPECT_EQ(OnOtherThread([&] { return s->SetStartHour(3); }), RV_OUT_OF_RANGE);
    EXPECT_EQ(s->SetServerPort(27960), RV_OK);
    // Nested write and read locks of the same thread.
    s->WriteLock();
    s->ReadLock();
    EXPECT_EQ(s->SetServerAddress(L"example.org"), RV_OK);
    s->ReadUnlock();
    s->WriteUnlock();
    EXPECT_EQ(s->SetIconDisplayUp(true), RV_OK);
  }
  EXPECT_EQ(s->GetServerPort(), 27960);
  EXPECT_EQ(s->GetServerAddress(), L"example.org");
  EXPECT_TRUE(s->GetIconDisplayUp());
  EXPECT_TRUE(s->IsDirty());
  // Once Writing is gone the setters are refused again, while the dirty flag and the values stay.
  EXPECT_EQ(s->SetServerPort(1), RV_LOCKED);
}

TEST_F(SettingsTest, RangeCheckedSetters) {
  auto s = NewSettings();
  // Out of range without the lock too.
  EXPECT_EQ(s->SetStartHour(12), RV_OUT_OF_RANGE);
  EXPECT_EQ(s->SetRefreshRate(60), RV_OUT_OF_RANGE);
  Writing w(*s);
  // Each case pairs a member-function pointer with a value and its expected result, so one loop
  // drives every setter under the same lock.
  struct Case {
    RVRESULT (RVSettings::*set)(int);
    int value;
    RVRESULT expected;
  };
  const Case cases[] = {
      {&RVSettings::SetStartHour, 0, RV_OUT_OF_RANGE},   {&RVSettings::SetStartHour, 13, RV_OUT_OF_RANGE},
      {&RVSettings::SetStartHour, 1, RV_OK},             {&RVSettings::SetStopHour, 12, RV_OK},
      {&RVSettings::SetStopHour, 13, RV_OUT_OF_RANGE},   {&RVSettings::SetStartMinute, 59, RV_OK},
      {&RVSettings::SetStartMinute, 60, RV_OUT_OF_RANGE}, {&RVSettings::SetStopMinute, -1, RV_OUT_OF_RANGE},
      {&RVSettings::SetRefreshRate, 9, RV_OUT_OF_RANGE}, {&RVSettings::SetRefreshRate, 10, RV_OK},
      {&RVSettings::SetRefreshRate, 86400 * 365, RV_OK},
      // A time-out of 0 or less would end a query at once or never.
      {&RVSettings::SetTimeout, 0, RV_OUT_OF_RANGE},      {&RVSettings::SetTimeout, -5, RV_OUT_OF_RANGE},
      {&RVSettings::SetTimeout, 3601, RV_OUT_OF_RANGE},   {&RVSettings::SetTimeout, 3600, RV_OK},
      {&RVSettings::SetServerPort, -1, RV_OUT_OF_RANGE},  {&RVSettings::SetServerPort, 65536, RV_OUT_OF_RANGE},
      {&RVSettings::SetServerPort, 65535, RV_OK},         {&RVSettings::SetEmailNumFailuresBeforeSend, -1, RV_OUT_OF_RANGE},
      {&RVSettings::SetEmailNumFailuresBeforeSend, 0, RV_OK}, {&RVSettings::SetIconDisplayAboveNum, 9999, RV_OUT_OF_RANGE},
      {&RVSettings::SetIconDisplayAboveNum, 0, RV_OK},    {&RVSettings::SetIconDisplayBelowNum, 0, RV_OUT_OF_RANGE},
      {&RVSettings::SetIconDisplayBelowNum, 9999, RV_OK},
  };
  for (const Case& c : cases) {
    // Streams the value so that a failing case names itself.
    EXPECT_EQ(((*s).*c.set)(c.value), c.expected) << c.value;
  }
  // Each field ends at the last value it accepted, since a refused value leaves the field
  // unchanged.
  EXPECT_EQ(s->GetStartHour(), 1);
  EXPECT_EQ(s->GetRefreshRate(), 86400 * 365);
  EXPECT_EQ(s->GetTimeout(), 3600);
  EXPECT_EQ(s->GetServerPort(), 65535);
}

TEST_F(SettingsTest, WebAddressPathAndFolders) {
  auto s = NewSettings();
  Writing w(*s);
  struct Case {
    const wchar_t* text;
    const wchar_t* address;
    int port;
  };
  // The text is split at its last colon: "a:b:21" gives address "a:b" and port 21. With no colon,
  // or nothing after it, the port is 0. A port such as 70000 or -1 is ignored, so the 40000 set
  // just before stays, while the address is still taken. "12ab" keeps its leading digits, 12.
  const Case cases[] = {
      {L"server:2121", L"server", 2121}, {L"a:b:21", L"a:b", 21},
      {L"server:", L"server", 0},        {L"alone", L"alone", 0},
      {L"big:40000", L"big", 40000},     {L"over:70000", L"over", 40000},
      {L"neg:-1", L"neg", 40000},        {L"junk:12ab", L"junk", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->SetWebFTPAddress(c.text), RV_OK);
    EXPECT_EQ(s->GetWebFTPAddress(), c.address) << c.text;
    EXPECT_EQ(s->GetWebFTPPort(), c.port) << c.text;
  }
  EXPECT_EQ(s->SetWebFTPPath(L"a\\b\\c"), RV_OK);
  // Backslashes become forward slashes.
  EXPECT_EQ(s->GetWebFTPPath(), L"a/b/c");
  EXPECT_EQ(s->SetWebFTPPath(L""), RV_OK);
  EXPECT_EQ(s->GetWebFTPPath(), L"");

  EXPECT_EQ(s->SetWebTemplateLoc(L""), RV_OK);  // both empty is fine
  EXPECT_EQ(s->SetWebFinalLoc(L"/srv/www"), RV_OK);
  // The template and final locations may not be equal; a refused value leaves the old one, as the
  // next check shows.
  EXPECT_EQ(s->SetWebTemplateLoc(L"/srv/www"), RV_FAIL);
  EXPECT_EQ(s->GetWebTemplateLoc(), L"");
  EXPECT_EQ(s->SetWebTemplateLoc(L"/srv/tpl"), RV_OK);
  EXPECT_EQ(s->SetWebFinalLoc(L"/srv/tpl"), RV_FAIL);
  EXPECT_EQ(s->GetWebFinalLoc(), L"/srv/www");
}

TEST_F(SettingsTest, SaveAndLoadRoundTrip) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->SetServerPort(27960);
    s->SetServerAddress(L"game.example");
    s->SetUserSetServerName(L"Friday night");
    s->SetServerType(L"Agate");
    s->SetTimeout(7);
    s->SetStartStopEnable(true);
    s->SetStartHour(9);
    s->SetStopMinute(30);
    s->SetStopAmPm(false);
    s->SetRefreshRate(45);
    s->SetWebEnable(true);
    s->SetWebFTPEnable(true);
    s->SetWebLocalEnable(true);
    s->SetWebFTPLogin(L"uploader");
    s->SetWebFTPPassword(L"s3cret pass");
    s->SetWebFTPAddress(L"ftp.example:40000");
    s->SetWebFTPPath(L"pub\\www");
    s->SetEmailUse(true);
    s->SetEmailNumFailuresBeforeSend(3);
    s->SetIconDisplayAbove(true);
    s->SetIconDisplayAboveNum(12);
    s->SetIconPlugin(L"blue.rvi");
    s->SetMinimizeOnJoin(true);
    s->SetSoundUse(true);
    s->SetSoundBudJoin(L"/snd/bud.wav");
    s->SetBuddiesSearchMethod(BUDDY_SEARCH_EXACT);
    s->SetBuddiesCheckEnabled(true);
  }
  s->StartMonitoring();
  // StartMonitoring made the object dirty, so this save writes the fields.
  ASSERT_EQ(s->Save(), RV_OK);
  EXPECT_TRUE(s->IsDirty());  // stays dirty

  // The FTP port keeps its stored form; the password is never in the clear.
  unsigned long raw = 0;
  ASSERT_EQ(RawDword(KeyOf(*s), L"WebFTPPort", raw), 0);
  // Masked to 32 bits because unsigned long may be wider; the stored form differs from the port
  // number itself.
  EXPECT_EQ(raw & 0xFFFFFFFFul, 0xFFFF9C40ul);
  ASSERT_EQ(RawDword(KeyOf(*s), L"SettingsVersion", raw), 0);
  // Each save records layout 2, which a later load reads as needing no migration.
  EXPECT_EQ(raw, 2ul);
  std::wstring text;
  // The plain string reader throws on a coded value, which shows the password was stored coded.
  EXPECT_THROW(RawStr(KeyOf(*s), L"WebFTPPassword", text), std::invalid_argument);

  auto loaded = NewSettings();
  // Load takes the handle of the saved server and comes back clean.
  ASSERT_EQ(loaded->Load(s->GetServerHandle()), RV_OK);
  EXPECT_FALSE(loaded->IsDirty());
  EXPECT_EQ(loaded->GetServerHandle(), s->GetServerHandle());
  EXPECT_TRUE(loaded->IsMonitoring());
  EXPECT_EQ(loaded->GetServerPort(), 27960);
  EXPECT_EQ(loaded->GetServerAddress(), L"game.example");
  EXPECT_EQ(loaded->GetUserSetServerName(), L"Friday night");
  EXPECT_EQ(loaded->GetServerType(), L"Agate");
  EXPECT_EQ(loaded->GetTimeout(), 7);
  EXPECT_TRUE(loaded->GetStartStopEnable());
  EXPECT_EQ(loaded->GetStartHour(), 9);
  EXPECT_EQ(loaded->GetStopMinute(), 30);
  EXPECT_FALSE(loaded->GetStopAmPm());
  EXPECT_EQ(loaded->GetRefreshRate(), 45);
  EXPECT_TRUE(loaded->GetWebLocalEnable());
  EXPECT_EQ(loaded->GetWebFTPLogin(), L"uploader");
  EXPECT_EQ(loaded->GetWebFTPPassword(), L"s3cret pass");
  // The address and port come back split, as SetWebFTPAddress left them.
  EXPECT_EQ(loaded->GetWebFTPAddress(), L"ftp.example");
  EXPECT_EQ(loaded->GetWebFTPPort(), 40000);
  EXPECT_EQ(loaded->GetWebFTPPath(), L"pub/www");
  EXPECT_TRUE(loaded->GetEmailUse());
  EXPECT_EQ(loaded->GetEmailNumFailuresBeforeSend(), 3);
  EXPECT_TRUE(loaded->GetIconDisplayAbove());
  EXPECT_EQ(loaded->GetIconDisplayAboveNum(), 12);
  EXPECT_EQ(loaded->GetIconPlugin(), L"blue.rvi");
  EXPECT_TRUE(loaded->GetMinimizeOnJoin());
  EXPECT_EQ(loaded->GetSoundBudJoin(), L"/snd/bud.wav");
  EXPECT_EQ(loaded->GetBuddiesSearchMethod(), BUDDY_SEARCH_EXACT);
  EXPECT_TRUE(loaded->GetBuddiesCheckEnabled());
}

TEST_F(SettingsTest, LoadFailsOnAMissingMandatoryValue) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->SetServerPort(2302);
    s->SetServerAddress(L"10.1.1.1");
  }
  ASSERT_EQ(s->Save(), RV_OK);
  {
    QFRegTool reg;
    reg.OpenKey(KeyOf(*s));
    // Removes UserSetServerName so that the load finds a mandatory value missing.
    reg.DeleteKey(L"UserSetServerName");
    reg.CloseKey();
  }
  auto loaded = NewSettings();
  EXPECT_EQ(loaded->Load(s->GetServerHandle()), RV_FAIL);
  // Values read before the missing one stay in the object: the load fails part way and does not
  // undo them.
  EXPECT_EQ(loaded->GetServerPort(), 2302);
  EXPECT_EQ(loaded->GetServerAddress(), L"10.1.1.1");
  // The lock was given back.
  EXPECT_EQ(OnOtherThread([&] {
              Writing w(*loaded);
              return loaded->SetServerPort(1);
            }),
            RV_OK);
}

TEST_F(SettingsTest, AValueOfTheWrongKindFailsTheLoadAndReleasesTheLock) {
  auto s = NewSettings();
  { Writing w(*s); s->SetServerPort(1); }
  ASSERT_EQ(s->Save(), RV_OK);
  {
    QFRegTool reg;
    reg.OpenKey(KeyOf(*s));
    // A coded string where a plain one is read makes the load fail.
    reg.AddCodedStr(L"ServerAddress", std::wstring(L"coded"), 5, 3);
    reg.CloseKey();
  }
  auto loaded = NewSettings();
  EXPECT_EQ(loaded->Load(s->GetServerHandle()), RV_FAIL);
  EXPECT_EQ(OnOtherThread([&] {
              Writing w(*loaded);
              return loaded->SetServerPort(2);
            }),
            RV_OK);
  // The other thread's change is visible here, so the object stays usable after the failed load.
  EXPECT_EQ(loaded->GetServerPort(), 2);
}

TEST_F(SettingsTest, LayoutOneIsMigratedAndSavedAtOnce) {
  // A key in layout 1: no SettingsVersion, the join values stored beside the other values, and
  // only a few fields.
  const std::wstring key = L"Servers\\6b1f0d55-0000-4000-8000-layoutone001";
  {
    QFRegTool reg;
    reg.OpenKey(key);
    reg.AddDword(L"ServerPort", 27015);
    reg.AddStr(L"ServerAddress", std::wstring(L"old.example"));
    reg.AddStr(L"UserSetServerName", std::wstring(L"Old one"));
    reg.AddStr(L"PluginHandle", std::wstring(L"0"));
    reg.AddStr(L"WebFinalLoc", std::wstring(L"/var/www/old"));
    reg.AddStr(L"JoinApp", std::wstring(L"/games/hl"));
    reg.AddStr(L"JoinParams", std::wstring(L"+connect"));
    reg.CloseKey();
  }
  auto s = NewSettings();
  // Load migrates in memory and saves at once. A stored WebFinalLoc turns WebLocalEnable on,
  // JoinApp and JoinParams become the built-in parameters -1 and -2, and fields not stored keep
  // defaults such as a refresh rate of 120.
  ASSERT_EQ(s->Load(RVHandle("6b1f0d55-0000-4000-8000-layoutone001")), RV_OK);
  EXPECT_TRUE(s->GetWebLocalEnable());
  EXPECT_EQ(s->GetJoinApp(), L"/games/hl");
  EXPECT_EQ(s->GetJoinCustomParams(), L"+connect");
  // The object stays dirty after the migration's own save.
  EXPECT_TRUE(s->IsDirty());
  EXPECT_EQ(s->GetRefreshRate(), 120);

  unsigned long value = 0;
  ASSERT_EQ(RawDword(key, L"SettingsVersion", value), 0);
  EXPECT_EQ(value, 2ul);
  ASSERT_EQ(RawDword(key, L"WebLocalEnable", value), 0);
  EXPECT_EQ(value, 1ul);
  std::wstring text;
  // The built-in parameters move to the JoinParams subkey of plug-in handle "0", the handle stored
  // in PluginHandle.
  ASSERT_EQ(RawStr(key + L"\\JoinParams\\0", L"-1", text), 0);
  EXPECT_EQ(text, L"/games/hl");
  ASSERT_EQ(RawStr(key + L"\\JoinParams\\0", L"-2", text), 0);
  EXPECT_EQ(text, L"+connect");
  // The old values stay where they were.
  EXPECT_EQ(RawStr(key, L"JoinApp", text), 0);

  // Loaded again, it is layout 2 and clean.
  auto again = NewSettings();
  ASSERT_EQ(again->Load(RVHandle("6b1f0d55-0000-4000-8000-layoutone001")), RV_OK);
  // Layout 2 needs no migration, so this load leaves the object clean.
  EXPECT_FALSE(again->IsDirty());
  EXPECT_TRUE(again->GetWebLocalEnable());
}

TEST_F(SettingsTest, MonitoringAndDeletion) {
  auto s = NewSettings();
  EXPECT_EQ(s->StartMonitoring(), RV_OK);
  EXPECT_TRUE(s->IsMonitoring());
  // Starting to monitor marks the object dirty, so the save below writes its fields.
  EXPECT_TRUE(s->IsDirty());
  ASSERT_EQ(s->Save(), RV_OK);
  EXPECT_EQ(s->StopMonitoring(), RV_OK);
  EXPECT_FALSE(s->IsMonitoring());
  unsigned long port = 0;
  ASSERT_EQ(RawDword(KeyOf(*s), L"ServerPort", port), 0);
  EXPECT_EQ(s->DeleteFromRegistry(), RV_OK);
  auto gone = NewSettings();
  // After DeleteFromRegistry the handle no longer loads.
  EXPECT_EQ(gone->Load(s->GetServerHandle()), RV_FAIL);
}

}  // namespace
