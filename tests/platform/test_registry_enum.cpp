// Enumeration by index while the key changes: whatever happened between two
// calls (a write through the same or another handle, a rollback, a commit of
// another connection), index i answers the i-th entry of the key as it is
// now, on every handle and thread. Each handle goes on from its last entry
// rather than counting from the first, which must never show a stale order.
// Opening a path likewise takes keys found before on the way only while
// nothing changed them.
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_registry_enum {

using namespace win;

namespace {

long SetDword(HKEY k, const std::wstring& name, DWORD v) {
  return RegSetValueEx(k, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

HKEY CreateKey(HKEY parent, const std::wstring& path) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyEx(parent, path.c_str(), KEY_ALL_ACCESS, &k, nullptr), 0) << WideToUtf8(path);
  return k;
}

void AddKey(HKEY parent, const std::wstring& name) { RegCloseKey(CreateKey(parent, name)); }

// Many keys in one commit, as a load or an import makes them.
bool AddKeysTogether(HKEY parent, const std::vector<std::wstring>& names) {
  RegTransaction batch;
  for (const std::wstring& name : names) AddKey(parent, name);
  return batch.Commit() == 0;
}

std::wstring KeyAt(HKEY k, DWORD index, long* rc = nullptr) {
  wchar_t name[300] = {};
  DWORD length = 300;
  const long result = RegEnumKeyEx(k, index, name, &length);
  if (rc) *rc = result;
  return result == ERROR_SUCCESS ? name : L"(" + std::to_wstring(result) + L")";
}

std::wstring ValueAt(HKEY k, DWORD index) {
  wchar_t name[300] = {};
  DWORD length = 300;
  const long rc = RegEnumValue(k, index, name, &length, nullptr, nullptr, nullptr);
  return rc == ERROR_SUCCESS ? name : L"(" + std::to_wstring(rc) + L")";
}

std::vector<std::wstring> AllKeys(HKEY k) {
  std::vector<std::wstring> names;
  long rc = 0;
  for (DWORD i = 0;; ++i) {
    std::wstring name = KeyAt(k, i, &rc);
    if (rc != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  return names;
}

// A write by another connection, as another process makes it.
void ExecOutside(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 60000);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The value "v" of the key at path below parent, or minus the error.
long ValueOfV(HKEY parent, const wchar_t* path) {
  HKEY k = nullptr;
  long rc = RegOpenKeyEx(parent, path, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return -rc;
  DWORD v = 0, size = 4;
  rc = RegQueryValueEx(k, L"v", nullptr, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? static_cast<long>(v) : -rc;
}

class RegistryEnum : public testing::Test {
 protected:
  void SetUp() override { root = CreateKey(HKEY_CURRENT_USER, L"Enum"); }
  void TearDown() override { RegCloseKey(root); }

  TempRegistry temp;
  HKEY root = nullptr;
};

TEST_F(RegistryEnum, SubkeysAfterAChangeBetweenTwoIndexes) {
  // Keys a c e g i; the enumeration reads indexes 0 and 1 (a, c), something
  // changes, and it goes on at 2: it must find what a fresh count finds.
  struct Case {
    const char* what;
    // key, another handle of it, the store file and the key's folded name
    std::function<void(HKEY, HKEY, const std::string&, const std::string&)> change;
    std::vector<std::wstring> rest;  // from index 2 on
  };
  const std::vector<Case> cases = {
      {"nothing", [](HKEY, HKEY, const std::string&, const std::string&) {}, {L"e", L"g", L"i"}},
      {"an earlier key deleted", [](HKEY k, HKEY, const std::string&, const std::string&) { RegDeleteKey(k, L"a"); }, {L"g", L"i"}},
      {"the last one read deleted", [](HKEY k, HKEY, const std::string&, const std::string&) { RegDeleteKey(k, L"C"); },
       {L"g", L"i"}},
      {"the next one deleted", [](HKEY k, HKEY, const std::string&, const std::string&) { RegDeleteKey(k, L"e"); }, {L"g", L"i"}},
      {"a key added before", [](HKEY k, HKEY, const std::string&, const std::string&) { AddKey(k, L"b"); }, {L"c", L"e", L"g", L"i"}},
      {"a key added after", [](HKEY k, HKEY, const std::string&, const std::string&) { AddKey(k, L"d"); }, {L"d", L"e", L"g", L"i"}},
      {"deleted through another handle", [](HKEY, HKEY other, const std::string&, const std::string&) { RegDeleteKey(other, L"A"); },
       {L"g", L"i"}},
      {"added by another connection",
       [](HKEY, HKEY, const std::string& file, const std::string& fold) {
         ExecOutside(file, "INSERT INTO reg_key(parent, name, fold) SELECT id, 'B', 'B' FROM reg_key WHERE fold = '" +
                               fold + "'");
       },
       {L"c", L"e", L"g", L"i"}},
      {"deleted by another connection",
       [](HKEY, HKEY, const std::string& file, const std::string& fold) {
         ExecOutside(file, "DELETE FROM reg_key WHERE fold = 'A' AND parent IN (SELECT id FROM reg_key WHERE fold = '" +
                               fold + "')");
       },
       {L"g", L"i"}},
      {"a value written", [](HKEY k, HKEY, const std::string&, const std::string&) { SetDword(k, L"v", 1); }, {L"e", L"g", L"i"}},
      {"keys added and deleted below one read",
       [](HKEY k, HKEY, const std::string&, const std::string&) {
         AddKey(k, L"c\\x\\y");
         RegDeleteKey(k, L"c\\x\\y");
       },
       {L"e", L"g", L"i"}},
      {"added below, then one deleted beside",
       [](HKEY k, HKEY, const std::string&, const std::string&) {
         AddKey(k, L"c\\x");
         RegDeleteKey(k, L"a");
       },
       {L"g", L"i"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fold = "CASE" + std::to_string(n++);  // unique below the root key
    HKEY key = CreateKey(root, Utf8ToWide(fold));
    for (const wchar_t* name : {L"i", L"a", L"g", L"c", L"e"}) AddKey(key, name);
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, nullptr, KEY_ALL_ACCESS, &other), 0);
    ASSERT_EQ(KeyAt(key, 0), L"a");
    ASSERT_EQ(KeyAt(key, 1), L"c");
    c.change(key, other, temp.file(), fold);
    std::vector<std::wstring> rest;
    long rc = 0;
    for (DWORD i = 2;; ++i) {
      std::wstring name = KeyAt(key, i, &rc);
      if (rc != ERROR_SUCCESS) break;
      rest.push_back(name);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(rest, c.rest);
    RegCloseKey(other);
    RegCloseKey(key);
  }
}

TEST_F(RegistryEnum, ValuesAfterAChangeBetweenTwoIndexes) {
  struct Case {
    const char* what;
    std::function<void(HKEY key)> change;
    std::vector<std::wstring> rest;  // from index 1 on
  };
  const std::vector<Case> cases = {
      {"nothing", [](HKEY) {}, {L"m", L"a", L"q"}},
      {"the one read rewritten (keeps its place)", [](HKEY k) { SetDword(k, L"Z", 7); }, {L"m", L"a", L"q"}},
      {"the one read deleted", [](HKEY k) { RegDeleteValue(k, L"z"); }, {L"a", L"q"}},
      {"the next deleted", [](HKEY k) { RegDeleteValue(k, L"m"); }, {L"a", L"q"}},
      {"one added (last)", [](HKEY k) { SetDword(k, L"b", 1); }, {L"m", L"a", L"q", L"b"}},
      {"a subkey added", [](HKEY k) { AddKey(k, L"sub"); }, {L"m", L"a", L"q"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = CreateKey(root, L"Values" + std::to_wstring(n++));
    for (const wchar_t* name : {L"z", L"m", L"a", L"q"}) ASSERT_EQ(SetDword(key, name, 0), 0);
    ASSERT_EQ(ValueAt(key, 0), L"z");
    c.change(key);
    std::vector<std::wstring> rest;
    for (DWORD i = 1;; ++i) {
      std::wstring name = ValueAt(key, i);
      if (name.starts_with(L"(")) {
        EXPECT_EQ(name, L"(" + std::to_wstring(ERROR_NO_MORE_ITEMS) + L")");
        break;
      }
      rest.push_back(name);
    }
    EXPECT_EQ(rest, c.rest);
    RegCloseKey(key);
  }
}

TEST_F(RegistryEnum, ARolledBackWriteIsNotSeenAfterwards) {
  HKEY key = CreateKey(root, L"Rollback");
  for (const wchar_t* name : {L"b", L"d", L"f"}) AddKey(key, name);
  {
    RegTransaction dropped;
    ASSERT_EQ(dropped.Status(), 0);
    AddKey(key, L"a");
    AddKey(key, L"c");
    EXPECT_EQ(AllKeys(key), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"f"}));
    ASSERT_EQ(KeyAt(key, 1), L"b");
  }
  EXPECT_EQ(KeyAt(key, 2), L"f");  // a and c are gone: b d f
  {
    RegTransaction outer;
    ASSERT_EQ(KeyAt(key, 0), L"b");
    {
      RegTransaction inner;
      AddKey(key, L"c");
      ASSERT_EQ(KeyAt(key, 1), L"c");
    }  // rolled back alone
    EXPECT_EQ(KeyAt(key, 2), L"f");
    EXPECT_EQ(outer.Commit(), 0);
  }
  RegCloseKey(key);
}

TEST_F(RegistryEnum, OpeningAPathFindsTheKeyAsItIsNow) {
  const std::string file = WideToUtf8(RegStoreFile());
  auto valueAt = [&](const wchar_t* path) { return ValueOfV(root, path); };
  auto make = [&](DWORD v) {
    HKEY k = CreateKey(root, L"Path\\A\\B");
    EXPECT_EQ(SetDword(k, L"v", v), 0);
    RegCloseKey(k);
  };
  make(1);
  ASSERT_EQ(valueAt(L"Path\\A\\B"), 1);
  ASSERT_EQ(RegDeleteKey(root, L"Path\\A\\B"), 0);
  EXPECT_EQ(valueAt(L"path\\a\\b"), -ERROR_FILE_NOT_FOUND);
  make(2);
  EXPECT_EQ(valueAt(L"Path\\A\\B"), 2);
  {
    RegTransaction dropped;
    ASSERT_EQ(dropped.Status(), 0);
    ASSERT_EQ(RegDeleteKey(root, L"Path\\A\\B"), 0);
    make(3);
    EXPECT_EQ(valueAt(L"Path\\A\\B"), 3);
    {
      RegTransaction inner;
      ASSERT_EQ(RegDeleteKey(root, L"Path\\A\\B"), 0);
      make(4);
      EXPECT_EQ(valueAt(L"Path\\A\\B"), 4);
    }  // rolled back alone
    EXPECT_EQ(valueAt(L"Path\\A\\B"), 3);
  }
  EXPECT_EQ(valueAt(L"Path\\A\\B"), 2);
  // Another connection moves the key away and makes an empty one in its place.
  ExecOutside(file,
              "UPDATE reg_key SET name = 'Old', fold = 'OLD' WHERE fold = 'B';"
              "INSERT INTO reg_key(parent, name, fold) SELECT id, 'B', 'B' FROM reg_key WHERE fold = 'A';");
  EXPECT_EQ(valueAt(L"Path\\A\\B"), -ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(valueAt(L"Path\\A\\Old"), 2);

  // A name found missing is found once made, by either; below a handle
  // whose key was deleted since, the key is gone, not the name.
  EXPECT_EQ(valueAt(L"Path\\A\\New"), -ERROR_FILE_NOT_FOUND);
  HKEY made = CreateKey(root, L"Path\\A\\New");
  SetDword(made, L"v", 5);
  RegCloseKey(made);
  EXPECT_EQ(valueAt(L"Path\\A\\New"), 5);
  EXPECT_EQ(valueAt(L"Path\\A\\Outside"), -ERROR_FILE_NOT_FOUND);
  ExecOutside(file, "INSERT INTO reg_key(parent, name, fold) SELECT id, 'Outside', 'OUTSIDE' FROM reg_key WHERE fold = 'A';"
                    "INSERT INTO reg_value(key, name, fold, type, data) SELECT id, 'v', 'V', 4, x'06000000' FROM reg_key "
                    "WHERE fold = 'OUTSIDE';");
  EXPECT_EQ(valueAt(L"Path\\A\\Outside"), 6);
  // Below a key of few children every name is known from one listing of
  // them; below one of many each name is asked for. Either way a child
  // made since is found.
  for (const int children : {3, 40}) {
    const std::wstring parent = L"Kids" + std::to_wstring(children);
    std::vector<std::wstring> names;
    for (int i = 0; i < children; ++i) names.push_back(parent + L"\\Kid" + std::to_wstring(i));
    ASSERT_TRUE(AddKeysTogether(root, names));
    for (const std::wstring& name : names) EXPECT_EQ(valueAt(name.c_str()), -ERROR_FILE_NOT_FOUND) << "no value v";
    EXPECT_EQ(valueAt((parent + L"\\Late").c_str()), -ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(valueAt((parent + L"\\Kid0\\Below").c_str()), -ERROR_FILE_NOT_FOUND);
    HKEY late = CreateKey(root, parent + L"\\Late");
    SetDword(late, L"v", 7);
    RegCloseKey(late);
    EXPECT_EQ(valueAt((parent + L"\\late").c_str()), 7);
    ExecOutside(file, "INSERT INTO reg_key(parent, name, fold) SELECT id, 'Later', 'LATER' FROM reg_key WHERE fold = upper('" +
                          WideToUtf8(parent) + "');"
                          "INSERT INTO reg_value(key, name, fold, type, data) SELECT id, 'v', 'V', 4, x'08000000' FROM "
                          "reg_key WHERE fold = 'LATER';");
    EXPECT_EQ(valueAt((parent + L"\\Later").c_str()), 8);
    ASSERT_EQ(RegDeleteKey(root, (parent + L"\\Kid1").c_str()), 0);
    EXPECT_EQ(valueAt((parent + L"\\Kid1").c_str()), -ERROR_FILE_NOT_FOUND);
    ExecOutside(file, "DELETE FROM reg_key WHERE fold = 'LATER'");
    EXPECT_EQ(valueAt((parent + L"\\Later").c_str()), -ERROR_FILE_NOT_FOUND);
  }

  HKEY leaf = CreateKey(root, L"Path\\Leaf");
  HKEY below = nullptr;
  EXPECT_EQ(RegOpenKeyEx(leaf, L"X", KEY_READ, &below), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegDeleteKey(root, L"Path\\Leaf"), 0);
  EXPECT_EQ(RegOpenKeyEx(leaf, L"X", KEY_READ, &below), ERROR_KEY_DELETED);
  RegCloseKey(leaf);
}

// What a write transaction knows of the store holds while it lasts, since
// no other connection commits meanwhile, and ends with it: committed or
// rolled back, the next one sees another connection's commit.
TEST_F(RegistryEnum, AWriteTransactionsViewEndsWithIt) {
  const std::string file = WideToUtf8(RegStoreFile());
  HKEY made = CreateKey(root, L"Kept\\A\\B");
  ASSERT_EQ(SetDword(made, L"v", 1), 0);
  RegCloseKey(made);
  auto valueAt = [&](const wchar_t* path) { return ValueOfV(root, path); };
  // Another connection puts a new key with value v in B's place.
  auto replace = [&](int v) {
    ExecOutside(file, "DELETE FROM reg_key WHERE fold = 'OLD';"
                      "UPDATE reg_key SET name = 'Old', fold = 'OLD' WHERE fold = 'B';"
                      "INSERT INTO reg_key(parent, name, fold) SELECT id, 'B', 'B' FROM reg_key WHERE fold = 'A';"
                      "INSERT INTO reg_value(key, name, fold, type, data) SELECT id, 'v', 'V', 4, x'0" +
                          std::to_string(v) + "000000' FROM reg_key WHERE fold = 'B';");
  };
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    const long before = valueAt(L"Kept\\A\\B");
    {
      RegTransaction t;
      ASSERT_EQ(t.Status(), 0);
      EXPECT_EQ(valueAt(L"Kept\\A\\B"), before);
      EXPECT_EQ(valueAt(L"Kept\\A\\B"), before);
      if (commit) {
        EXPECT_EQ(t.Commit(), 0);
      }
    }
    replace(commit ? 2 : 3);
    RegTransaction next;
    ASSERT_EQ(next.Status(), 0);
    EXPECT_EQ(valueAt(L"Kept\\A\\B"), commit ? 2 : 3);
  }
}

TEST_F(RegistryEnum, HandlesAndIndexesInAnyOrder) {
  HKEY key = CreateKey(root, L"Handles");
  std::vector<std::wstring> expected;
  for (int i = 0; i < 300; ++i) {
    wchar_t name[8];
    swprintf(name, 8, L"k%03d", i);
    expected.emplace_back(name);
  }
  std::vector<std::wstring> shuffled = expected;
  std::reverse(shuffled.begin(), shuffled.end());
  for (const std::wstring& name : shuffled) AddKey(key, name);

  HKEY second = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, L"Handles", KEY_READ, &second), 0);
  // Two handles interleaved, one forwards and one backwards; each index
  // asked twice, the first time with too small a buffer.
  for (DWORD i = 0; i < 300; ++i) {
    wchar_t small[2];
    DWORD length = 2;
    ASSERT_EQ(RegEnumKeyEx(key, i, small, &length), ERROR_MORE_DATA);
    EXPECT_EQ(length, 4u);
    ASSERT_EQ(KeyAt(key, i), expected[i]);
    ASSERT_EQ(KeyAt(second, 299 - i), expected[299 - i]);
  }
  // Jumps forwards and backwards on one handle.
  for (DWORD i : {5u, 250u, 251u, 3u, 4u, 299u, 0u}) EXPECT_EQ(KeyAt(key, i), expected[i]) << i;
  long rc = 0;
  KeyAt(key, 300, &rc);
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  // A key deleted under its handles: both tell so.
  RegCloseKey(second);
  for (const std::wstring& name : expected) ASSERT_EQ(RegDeleteKey(key, name.c_str()), 0);
  ASSERT_EQ(RegOpenKeyEx(root, L"Handles", KEY_READ, &second), 0);
  ASSERT_EQ(RegDeleteKey(root, L"Handles"), 0);
  KeyAt(key, 0, &rc);
  EXPECT_EQ(rc, ERROR_KEY_DELETED);
  KeyAt(second, 0, &rc);
  EXPECT_EQ(rc, ERROR_KEY_DELETED);
  RegCloseKey(second);
  RegCloseKey(key);
}

TEST_F(RegistryEnum, DeletingWhatIsReadWhileWalkingVisitsEveryKeyOnce) {
  // The server list's load: a key read is sometimes deleted, and the same
  // index then read again for the one that moved into its place.
  HKEY key = CreateKey(root, L"Walk");
  std::vector<std::wstring> all;
  for (int i = 0; i < 1000; ++i) all.push_back(L"s" + std::to_wstring(i));
  ASSERT_TRUE(AddKeysTogether(key, all));
  std::sort(all.begin(), all.end());
  std::vector<std::wstring> seen, kept;
  long rc = 0;
  for (DWORD i = 0;;) {
    std::wstring name = KeyAt(key, i, &rc);
    if (rc != ERROR_SUCCESS) break;
    seen.push_back(name);
    if (seen.size() % 3 == 0) {
      ASSERT_EQ(RegDeleteKey(key, name.c_str()), 0);
    } else {
      kept.push_back(name);
      ++i;
    }
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(seen, all);
  EXPECT_EQ(AllKeys(key), kept);
  RegCloseKey(key);
}

TEST_F(RegistryEnum, ThreadsSharingAHandleEachSeeTheWholeList) {
  HKEY key = CreateKey(root, L"Shared");
  std::vector<std::wstring> added;
  for (int i = 0; i < 2000; ++i) added.push_back(L"n" + std::to_wstring(i * 7919 % 2000));
  ASSERT_TRUE(AddKeysTogether(key, added));
  const std::set<std::wstring> names(added.begin(), added.end());
  const std::vector<std::wstring> expected(names.begin(), names.end());
  HKEY other = CreateKey(root, L"Other");
  std::vector<std::vector<std::wstring>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = AllKeys(key); });
  // Writes elsewhere meanwhile do not disturb them.
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      SetDword(other, L"w" + std::to_wstring(i), 1);
      AddKey(other, L"k" + std::to_wstring(i));
    }
  });
  for (std::thread& t : threads) t.join();
  writer.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
  RegCloseKey(other);
  RegCloseKey(key);
}

}  // namespace

// A mark sees every commit made after it, by this process or another, and
// nothing else: reads, a rolled-back write, a write refused inside a read
// scope (which that scope counts).
TEST_F(RegistryEnum, AStateMarkSeesEveryCommitSinceAndNothingElse) {
  const std::string file = WideToUtf8(RegStoreFile());
  HKEY k = CreateKey(root, L"Marked");
  ASSERT_EQ(SetDword(k, L"v", 1), 0);
  // The process's own count of writes: reads and opening a key that is
  // there write nothing.
  const auto writes = RegWriteCount();
  AllKeys(root);
  RegCloseKey(CreateKey(root, L"Marked"));
  EXPECT_EQ(RegWriteCount(), writes);
  std::thread([&] { EXPECT_EQ(SetDword(k, L"w", 1), 0); }).join();
  EXPECT_GT(RegWriteCount(), writes);
  {
    RegStateMark mark;
    EXPECT_TRUE(mark.Unchanged());
    AllKeys(root);
    {
      RegTransaction dropped;
      ASSERT_EQ(SetDword(k, L"v", 2), 0);
    }
    {
      RegReadTransaction reading;
      const auto before = RegReadTransaction::RefusedWrites();
      EXPECT_EQ(SetDword(k, L"v", 3), ERROR_ACCESS_DENIED);
      EXPECT_EQ(RegReadTransaction::RefusedWrites(), before + 1);
      // Opening a key that is there with the call that would make it writes
      // nothing, and is no refused write; making one is.
      HKEY there = nullptr;
      DWORD disposition = 0;
      EXPECT_EQ(RegCreateKeyEx(root, L"Marked", KEY_ALL_ACCESS, &there, &disposition), 0);
      EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
      RegCloseKey(there);
      EXPECT_EQ(RegReadTransaction::RefusedWrites(), before + 1);
      EXPECT_EQ(RegCreateKeyEx(root, L"Marked\\New", KEY_ALL_ACCESS, &there, nullptr), ERROR_ACCESS_DENIED);
      EXPECT_EQ(RegReadTransaction::RefusedWrites(), before + 2);
    }
    EXPECT_TRUE(mark.Unchanged());
    ASSERT_EQ(SetDword(k, L"v", 4), 0);
    EXPECT_FALSE(mark.Unchanged());
  }
  {
    RegStateMark mark;
    std::thread([&] { EXPECT_EQ(SetDword(k, L"v", 5), 0); }).join();
    EXPECT_FALSE(mark.Unchanged());
  }
  RegStateMark mark;
  ExecOutside(file, "UPDATE reg_value SET data = x'06000000' WHERE fold = 'V'");
  EXPECT_FALSE(mark.Unchanged());
  RegCloseKey(k);
}

}  // namespace test_registry_enum
