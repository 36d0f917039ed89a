// Join parameters and buddies of a server's settings.
#include "SettingsFixture.h"
#include "RVServices/CodingPairs.h"

#include "RVServices/RVTable.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

const RVHandle kPluginA("aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa");
const RVHandle kPluginB("bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb");

std::wstring Text(const RVHandle& h) { return HandleText(h); }

TEST_F(SettingsTest, NewSettingsHoldTheTwoBuiltInParameters) {
  auto s = NewSettings();
  // A new object declares only the two built-in parameters, -2 for custom parameters and -1 for
  // the application, both empty and the object clean.
  const JoinParamMap& map = s->GetJoinParamMap();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, JOIN_PARAM_ID_CUSTOM);
  EXPECT_EQ(map.at(-2).name, L"Custom Params");
  EXPECT_FALSE(map.at(-2).required);
  EXPECT_EQ(map.at(-1).name, L"Application");
  EXPECT_EQ(map.at(-1).description, L"Select the application to use to connect.");
  EXPECT_TRUE(map.at(-1).required);
  EXPECT_EQ(s->GetJoinApp(), L"");
  EXPECT_EQ(s->GetJoinCustomParams(), L"");
  // An id that was never declared gives nullptr, not an empty parameter.
  EXPECT_EQ(s->GetJoinParam(1), nullptr);
  EXPECT_FALSE(s->IsDirty());
}

TEST_F(SettingsTest, DeclaringParameters) {
  auto s = NewSettings();
  // Declaring a parameter changes the object and needs the write lock like any setter.
  EXPECT_EQ(s->AddJoinParam(1, L"Name", L"", true, JOIN_PARAM_TYPE_TEXT), RV_LOCKED);
  Writing w(*s);
  s->SetPluginHandle(kPluginA);
  // Ids of 0 and below are refused; -1 and -2 are the built-in parameters.
  EXPECT_EQ(s->AddJoinParam(0, L"Zero", L"", true, JOIN_PARAM_TYPE_TEXT), RV_OUT_OF_RANGE);
  EXPECT_EQ(s->AddJoinParam(-5, L"Neg", L"", true, JOIN_PARAM_TYPE_TEXT), RV_OUT_OF_RANGE);
  EXPECT_EQ(s->AddJoinParamWithDefault(1, L"Name", L"d", L"first", true, JOIN_PARAM_TYPE_TEXT),
            RV_OK);
  // Declaring the same id twice is refused, and the first declaration and its value stay, as the
  // next read shows.
  EXPECT_EQ(s->AddJoinParamWithDefault(1, L"Name", L"d", L"second", true, JOIN_PARAM_TYPE_TEXT),
            RV_OUT_OF_RANGE);
  std::wstring value;
  EXPECT_EQ(s->GetJoinParamValue(1, value), RV_OK);
  EXPECT_EQ(value, L"first");

  struct Case {
    int id;
    const wchar_t* def;
    RVRESULT result;
    const wchar_t* value;
  };
  // A boolean default must be TRUE, FALSE or empty. Empty becomes FALSE, and anything else refuses
  // the whole declaration, so id 504 is not added.
  const Case booleans[] = {
      {501, L"TRUE", RV_OK, L"TRUE"},
      {502, L"", RV_OK, L"FALSE"},
      {503, L"FALSE", RV_OK, L"FALSE"},
      {504, L"yes", RV_OUT_OF_RANGE, nullptr},
  };
  for (const Case& c : booleans) {
    EXPECT_EQ(s->AddJoinParamWithDefault(c.id, L"Opt", L"", c.def, false, JOIN_PARAM_TYPE_BOOLEAN),
              c.result)
        << c.id;
    if (c.value != nullptr) {
      s->GetJoinParamValue(c.id, value);
      EXPECT_EQ(value, c.value) << c.id;
    } else {
      EXPECT_EQ(s->GetJoinParam(c.id), nullptr);
    }
  }
  // Values of a boolean parameter are checked the same way; a refused value leaves TRUE in place.
  EXPECT_EQ(s->SetJoinParamValue(501, L"yes"), RV_OUT_OF_RANGE);
  s->GetJoinParamValue(501, value);
  EXPECT_EQ(value, L"TRUE");
  EXPECT_EQ(s->SetJoinParamValue(501, L"FALSE"), RV_OK);
  EXPECT_EQ(s->SetJoinParamValue(77, L"x"), RV_OUT_OF_RANGE);
  value = L"kept";
  // An unknown id leaves the output string untouched.
  EXPECT_EQ(s->GetJoinParamValue(77, value), RV_OUT_OF_RANGE);
  EXPECT_EQ(value, L"kept");
  EXPECT_EQ(s->GetJoinParamDescription(77, value), RV_OUT_OF_RANGE);

  // Plug-ins extend the descriptions of the built-in ones.
  std::wstring description;
  ASSERT_EQ(s->GetJoinParamDescription(-1, description), RV_OK);
  // The description is replaced whole, so appending means reading it first.
  EXPECT_EQ(s->SetJoinParamDescription(-1, description + L" Choose hl."), RV_OK);
  s->GetJoinParamDescription(-1, description);
  EXPECT_EQ(description, L"Select the application to use to connect. Choose hl.");
  EXPECT_EQ(s->SetJoinApp(L"/usr/games/hl"), RV_OK);
  EXPECT_EQ(s->GetJoinApp(), L"/usr/games/hl");
  EXPECT_EQ(s->SetJoinCustomParams(L"-dev"), RV_OK);
  EXPECT_EQ(s->GetJoinCustomParams(), L"-dev");
}

TEST_F(SettingsTest, ChangesOfJoinParametersNeedTheWriteLockOfTheCaller) {
  auto s = NewSettings();
  EXPECT_EQ(s->SetJoinApp(L"x"), RV_LOCKED);
  EXPECT_EQ(s->SetJoinParamDescription(-1, L"x"), RV_LOCKED);
  Writing w(*s);
  // Holding the lock on this thread refuses the other threads, for values and declarations alike.
  EXPECT_EQ(OnOtherThread([&] { return s->SetJoinApp(L"x"); }), RV_LOCKED);
  EXPECT_EQ(OnOtherThread([&] {
              return s->AddJoinParam(1, L"Name", L"", true, JOIN_PARAM_TYPE_TEXT);
            }),
            RV_LOCKED);
  // The refused call on the other thread changed nothing.
  EXPECT_EQ(s->GetJoinApp(), L"");
}

TEST_F(SettingsTest, ParametersAreStoredPerServerAndPlugin) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->SetPluginHandle(kPluginA);
    s->SetJoinApp(L"/games/a");
    s->AddJoinParamWithDefault(1, L"Player", L"", L"Me", true, JOIN_PARAM_TYPE_TEXT);
    s->AddJoinParam(2, L"Password", L"", false, JOIN_PARAM_TYPE_PASSWORD);
    s->SetJoinParamValue(2, L"join secret");
    // Id 10000 is declared and given a value, but the save below does not write it.
    s->AddJoinParam(10000, L"Memory only", L"", false, JOIN_PARAM_TYPE_TEXT);
    s->SetJoinParamValue(10000, L"volatile");
  }
  ASSERT_EQ(s->Save(), RV_OK);

  const std::wstring keyA = KeyOf(*s) + L"\\JoinParams\\" + Text(kPluginA);
  std::wstring text;
  ASSERT_EQ(RawStr(keyA, L"1", text), 0);
  EXPECT_EQ(text, L"Me");
  ASSERT_EQ(RawStr(keyA, L"-1", text), 0);
  EXPECT_EQ(text, L"/games/a");
  // The password is coded with the join-password pair.
  EXPECT_THROW(RawStr(keyA, L"2", text), std::invalid_argument);
  {
    QFRegTool reg;
    reg.OpenKey(keyA);
    EXPECT_EQ(reg.GetCodedStr(L"2", text, CodingPairs::Get(CodingUse::JoinPassword).start, CodingPairs::Get(CodingUse::JoinPassword).step), 0);
    EXPECT_EQ(text, L"join secret");
    EXPECT_EQ(reg.GetStr(L"10000", text), 2);
    reg.CloseKey();
  }

  // After a restart the plug-in declares again and gets the stored values.
  auto loaded = NewSettings();
  ASSERT_EQ(loaded->Load(s->GetServerHandle()), RV_OK);
  Writing w(*loaded);
  // Setting the plug-in handle reads the built-in values stored for that server and plug-in.
  loaded->SetPluginHandle(kPluginA);  // as the server manager assigns the plug-in
  EXPECT_EQ(loaded->GetJoinApp(), L"/games/a");
  // A value changed before the handle is set is the stored one again.
  auto edited = NewSettings();
  ASSERT_EQ(edited->Load(s->GetServerHandle()), RV_OK);
  {
    Writing e(*edited);
    edited->SetJoinApp(L"/games/edited");
    edited->SetPluginHandle(kPluginA);
  }
  // Setting the handle overwrote the unsaved edit with the stored application.
  EXPECT_EQ(edited->GetJoinApp(), L"/games/a");
  // A declaration takes the stored value over its default, so Player reads Me, not Default.
  loaded->AddJoinParamWithDefault(1, L"Player", L"", L"Default", true, JOIN_PARAM_TYPE_TEXT);
  loaded->AddJoinParam(2, L"Password", L"", false, JOIN_PARAM_TYPE_PASSWORD);
  loaded->AddJoinParam(10000, L"Memory only", L"", false, JOIN_PARAM_TYPE_TEXT);
  std::wstring value;
  loaded->GetJoinParamValue(1, value);
  EXPECT_EQ(value, L"Me");
  loaded->GetJoinParamValue(2, value);
  EXPECT_EQ(value, L"join secret");
  loaded->GetJoinParamValue(10000, value);
  // The memory-only id had nothing stored, so it starts empty.
  EXPECT_EQ(value, L"");

  // Another plug-in: the built-in ones as stored for it (nothing), the old
  // plug-in's parameters gone.
  loaded->SetPluginHandle(kPluginB);
  EXPECT_EQ(loaded->GetJoinApp(), L"");
  EXPECT_EQ(loaded->GetJoinParam(1), nullptr);
  EXPECT_EQ(loaded->GetJoinParamMap().size(), 2u);
  // And back.
  loaded->SetPluginHandle(kPluginA);
  EXPECT_EQ(loaded->GetJoinApp(), L"/games/a");
  // No plug-in: nothing changes.
  loaded->SetPluginHandle(RVHandle("0"));
  EXPECT_EQ(loaded->GetJoinApp(), L"/games/a");
}

// Loading a server and switching or declaring join parameters only read:
// keys that were never written stay missing, and so does an unknown server.
TEST_F(SettingsTest, ReadingCreatesNoKeys) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->SetServerAddress(L"10.1.1.1");
  }
  ASSERT_EQ(s->Save(), RV_OK);
  const std::wstring server = KeyOf(*s);
  // Uses OpenExistingKey so that the check itself creates no key.
  auto exists = [](const std::wstring& key) {
    QFRegTool reg;
    return reg.OpenExistingKey(key) == 0;
  };
  {
    QFRegTool reg;
    reg.OpenKey(server);
    // Removes the Buddies folder, so a load that wrote it back would show.
    reg.DeleteFolder(L"Buddies");
    reg.CloseKey();
  }
  ASSERT_FALSE(exists(server + L"\\Buddies"));

  auto loaded = NewSettings();
  ASSERT_EQ(loaded->Load(s->GetServerHandle()), RV_OK);
  {
    Writing w(*loaded);
    loaded->SetPluginHandle(kPluginB);
    loaded->AddJoinParamWithDefault(1, L"Player", L"", L"Default", true, JOIN_PARAM_TYPE_TEXT);
  }
  std::wstring value;
  loaded->GetJoinParamValue(1, value);
  // With nothing stored for plug-in B, the declared default is used.
  EXPECT_EQ(value, L"Default");
  EXPECT_FALSE(exists(server + L"\\Buddies"));
  EXPECT_FALSE(exists(server + L"\\JoinParams\\" + Text(kPluginB)));

  auto unknown = NewSettings();
  const RVHandle never("cccccccc-3333-4333-8333-cccccccccccc");
  EXPECT_EQ(unknown->Load(never), RV_FAIL);
  // A failed load of an unknown handle leaves no key behind.
  EXPECT_FALSE(exists(L"Servers\\" + Text(never)));
}

TEST_F(SettingsTest, AStoredValueOfTheOtherKindIsStillRead) {
  auto s = NewSettings();
  { Writing w(*s); s->SetPluginHandle(kPluginA); }
  const std::wstring keyA = KeyOf(*s) + L"\\JoinParams\\" + Text(kPluginA);
  // Each stored in the kind the other type is read in.
  auto storeOtherKinds = [&] {
    QFRegTool reg;
    reg.OpenKey(keyA);
    reg.AddStr(L"2", std::wstring(L"plain pw"));
    reg.AddCodedStr(L"1", std::wstring(L"coded name"), CodingPairs::Get(CodingUse::JoinPassword).start,
                    CodingPairs::Get(CodingUse::JoinPassword).step);
    reg.CloseKey();
  };
  storeOtherKinds();
  Writing w(*s);
  s->AddJoinParam(2, L"Password", L"", false, JOIN_PARAM_TYPE_PASSWORD);
  s->AddJoinParam(1, L"Player", L"", true, JOIN_PARAM_TYPE_TEXT);
  std::wstring value;
  s->GetJoinParamValue(2, value);
  // A password stored plain and a text stored coded are both read, so either kind is accepted for
  // either type.
  EXPECT_EQ(value, L"plain pw");
  s->GetJoinParamValue(1, value);
  EXPECT_EQ(value, L"coded name");

  // So they are when read with the server's load, before the plug-in
  // declares them.
  ASSERT_EQ(s->Save(), RV_OK);
  // Stores the other kinds again, so the load reads them whatever the save just wrote.
  storeOtherKinds();
  auto loaded = NewSettings();
  ASSERT_EQ(loaded->Load(s->GetServerHandle()), RV_OK);
  Writing l(*loaded);
  loaded->SetPluginHandle(kPluginA);
  loaded->AddJoinParam(2, L"Password", L"", false, JOIN_PARAM_TYPE_PASSWORD);
  loaded->AddJoinParam(1, L"Player", L"", true, JOIN_PARAM_TYPE_TEXT);
  loaded->AddJoinParamWithDefault(3, L"Team", L"", L"red", false, JOIN_PARAM_TYPE_TEXT);
  loaded->GetJoinParamValue(2, value);
  EXPECT_EQ(value, L"plain pw");
  loaded->GetJoinParamValue(1, value);
  EXPECT_EQ(value, L"coded name");
  loaded->GetJoinParamValue(3, value);
  // Id 3 has nothing stored, so its default red is used.
  EXPECT_EQ(value, L"red");
}

// A players table as the plug-in fills it: one name per row in column 0.
std::unique_ptr<RVTable> Players(const std::vector<std::wstring>& names) {
  auto table = std::make_unique<RVTable>(L"UsersTable");
  table->SetWritable(true);
  table->SetNumCols(2);
  for (size_t r = 0; r < names.size(); ++r) {
    table->AddRow();
    table->SetData(0, static_cast<int>(r), names[r]);
  }
  return table;
}

// Collects each row's icon flag, which CheckBuddies sets for a row that matches a buddy.
std::vector<bool> Icons(const RVTable& table) {
  std::vector<bool> icons;
  for (int r = 0; r < const_cast<RVTable&>(table).GetNumRows(); ++r) {
    icons.push_back(table.GetIcon(r));
  }
  return icons;
}

TEST_F(SettingsTest, BuddyMatchingContainsAndExact) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->AddBuddy(L"bob");
  }
  auto players = Players({L"Bob", L"alice", L"BOBBY", L"xbobx"});
  // The default method is contains and ignores case: the buddy matches the first, third and fourth
  // rows, three players in all.
  s->CheckBuddies(players.get());
  EXPECT_TRUE(s->IsBuddyOnServer());
  // Joined is set because the count rose from zero to three.
  EXPECT_TRUE(s->IsBuddyJoined());
  EXPECT_FALSE(s->IsBuddyLeft());
  EXPECT_EQ(Icons(*players), (std::vector<bool>{true, false, true, true}));

  { Writing w(*s); s->SetBuddiesSearchMethod(BUDDY_SEARCH_EXACT); }
  s->CheckBuddies(players.get());
  // Exact matching still ignores case, so only the first row matches.
  EXPECT_EQ(Icons(*players), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(s->IsBuddyOnServer());
  EXPECT_TRUE(s->IsBuddyLeft());  // three matches before, one now
  EXPECT_FALSE(s->IsBuddyJoined());

  auto empty = Players({});
  s->CheckBuddies(empty.get());
  // An empty table clears OnServer and, with the count falling from one to zero, sets Left.
  EXPECT_FALSE(s->IsBuddyOnServer());
  EXPECT_TRUE(s->IsBuddyLeft());
  s->CheckBuddies(empty.get());
  // Joined and Left compare with the previous check only: a second empty table changes nothing, so
  // both are false.
  EXPECT_FALSE(s->IsBuddyLeft());
  EXPECT_FALSE(s->IsBuddyJoined());

  // Any method value other than 1 means contains; an empty name matches all.
  {
    Writing w(*s);
    s->SetBuddiesSearchMethod(7);
    s->RemoveAllBuddies();
    s->AddBuddy(L"");
  }
  s->CheckBuddies(players.get());
  // The empty name is contained in each name, so all four rows are marked.
  EXPECT_EQ(Icons(*players), (std::vector<bool>{true, true, true, true}));
}

TEST_F(SettingsTest, SwitchingTheBuddyCheckOffClearsTheFlags) {
  auto s = NewSettings();
  {
    Writing w(*s);
    s->SetBuddiesCheckEnabled(true);
    s->AddBuddy(L"carol");
  }
  auto players = Players({L"Carol"});
  s->CheckBuddies(players.get());
  auto none = Players({});
  s->CheckBuddies(none.get());
  ASSERT_TRUE(s->IsBuddyLeft());
  // Turning the check off is a setter too and is refused without the lock, which leaves the flags
  // as they were.
  EXPECT_EQ(s->SetBuddiesCheckEnabled(false), RV_LOCKED);
  EXPECT_TRUE(s->IsBuddyLeft());
  {
    Writing w(*s);
    EXPECT_EQ(s->SetBuddiesCheckEnabled(false), RV_OK);
  }
  // Turning it off under the lock clears all three flags.
  EXPECT_FALSE(s->IsBuddyLeft());
  EXPECT_FALSE(s->IsBuddyJoined());
  EXPECT_FALSE(s->IsBuddyOnServer());
}

TEST_F(SettingsTest, BuddyListIsSavedAsExactlyTheCurrentNames) {
  auto s = NewSettings();
  // AddBuddy needs the write lock like any setter.
  EXPECT_EQ(s->AddBuddy(L"dave"), RV_LOCKED);
  {
    Writing w(*s);
    EXPECT_EQ(OnOtherThread([&] { return s->AddBuddy(L"eve"); }), RV_LOCKED);
    s->AddBuddy(L"dave");
    s->AddBuddy(L"erin");
    s->AddBuddy(L"frank");
  }
  EXPECT_EQ(s->GetBuddyCount(), 3);
  ASSERT_EQ(s->Save(), RV_OK);
  {
    // The Buddies pane applies a new list.
    Writing w(*s);
    // Removing all buddies and then adding the new names is how a new list replaces the old one.
    EXPECT_EQ(s->RemoveAllBuddies(), RV_OK);
    s->AddBuddy(L"erin");
    s->AddBuddy(L"grace");
  }
  ASSERT_EQ(s->Save(), RV_OK);

  auto loaded = NewSettings();
  ASSERT_EQ(loaded->Load(s->GetServerHandle()), RV_OK);
  EXPECT_EQ(loaded->GetBuddyCount(), 2);
  std::vector<std::wstring> names;
  {
    Writing w(*loaded);
    // ResetBuddyPosition needs the write lock; GetNextBuddy then gives 1 while names remain, and
    // the names are sorted before comparing so their order does not matter.
    EXPECT_EQ(loaded->ResetBuddyPosition(), RV_OK);
  }
  std::wstring name;
  while (loaded->GetNextBuddy(name) == 1) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"erin", L"grace"}));
  std::wstring text;
  // The save removed the name no longer in the list; each buddy is stored as a value named after
  // it, with empty text.
  EXPECT_EQ(RawStr(KeyOf(*s) + L"\\Buddies", L"dave", text), 2);
  EXPECT_EQ(RawStr(KeyOf(*s) + L"\\Buddies", L"grace", text), 0);
  EXPECT_EQ(text, L"");
}

}  // namespace

namespace {

TEST_F(SettingsTest, AFailedBuddyWriteFailsTheSave) {
  auto s = NewSettings();
  {
    Writing w(*s);
    // A lone surrogate is no name the store can hold.
    s->AddBuddy(std::wstring(1, static_cast<wchar_t>(0xD800)));
  }
  // The surrogate cannot be written, so the whole save reports RV_FAIL.
  EXPECT_EQ(s->Save(), RV_FAIL);
  // The values before the buddies are written all the same.
  unsigned long port = 0;
  EXPECT_EQ(RawDword(KeyOf(*s), L"ServerPort", port), 0);
  // AddBuddy made the object dirty, so the default port 11111 was written before the buddies.
  EXPECT_EQ(port, 11111ul);
}

}  // namespace
