// The registry's behaviour as callers see it: result codes, names, order,
// sizes, deletion, access rights and transactions.
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_registry {

using namespace win;

namespace {

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Test", KEY_ALL_ACCESS, &root, nullptr), 0);
  }
  void TearDown() override {
    for (HKEY k : opened) RegCloseKey(k);
    RegCloseKey(root);
  }

  HKEY Create(const wchar_t* path, HKEY parent = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(parent ? parent : root, path, KEY_ALL_ACCESS, &k, nullptr), 0) << path;
    opened.push_back(k);
    return k;
  }
  static long SetStr(HKEY k, const wchar_t* name, const std::wstring& text) {
    std::string bytes = WideToUtf16LE(text);
    bytes.append(2, '\0');
    return RegSetValueEx(k, name, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
  }
  static long SetDword(HKEY k, const wchar_t* name, DWORD v) {
    return RegSetValueEx(k, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  static std::vector<std::wstring> Keys(HKEY k) {
    std::vector<std::wstring> names;
    wchar_t name[300];
    for (DWORD i = 0; RegEnumKey(k, i, name, 300) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
  }
  static std::vector<std::wstring> Values(HKEY k) {
    std::vector<std::wstring> names;
    wchar_t name[300];
    DWORD length = 300;
    for (DWORD i = 0; RegEnumValue(k, i, name, &length, nullptr, nullptr, nullptr) == 0;
         ++i, length = 300)
      names.push_back(name);
    return names;
  }

  TempRegistry temp;
  HKEY root = nullptr;
  std::vector<HKEY> opened;
};

TEST_F(Registry, ResultCodes) {
  HKEY k = Create(L"Codes");
  ASSERT_EQ(SetStr(k, L"Name", L"Ravensight"), 0);  // 11 units with the terminator
  HKEY none = nullptr;
  BYTE small[4];
  DWORD size = sizeof small, type = 0;
  wchar_t name[8];
  DWORD nameLength = 4;

  EXPECT_EQ(RegOpenKeyEx(root, L"Missing", KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(RegQueryValueEx(k, L"Missing", nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(k, L"Name", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);  // the size it needs, in bytes
  EXPECT_EQ(type, REG_SZ);
  size = 0;
  EXPECT_EQ(RegQueryValueEx(k, L"Name", nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(RegEnumValue(k, 1, name, &nameLength, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKey(k, 0, name, 8), ERROR_NO_MORE_ITEMS);
  Create(L"LongerName", k);
  nameLength = 4;
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &nameLength), ERROR_MORE_DATA);
  EXPECT_EQ(nameLength, 10u);  // its length without terminator
  EXPECT_EQ(
      RegQueryValueEx(reinterpret_cast<HKEY>(std::uintptr_t{7}), L"x", nullptr, nullptr, nullptr),
      ERROR_INVALID_HANDLE);
  std::wstring tooLong(256, L'k');
  for (const wchar_t* bad : {L"a\\\\b", L"\\a", tooLong.c_str()})
    EXPECT_EQ(RegCreateKeyEx(root, bad, KEY_ALL_ACCESS, &none, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(root, std::wstring(255, L'k').c_str(), KEY_ALL_ACCESS, &none, nullptr),
            0);
  RegCloseKey(none);
  EXPECT_EQ(RegCloseKey(none), ERROR_INVALID_HANDLE);  // closed handles stay dead
}

TEST_F(Registry, NamesIgnoreCaseAndKeepIt) {
  HKEY a = Create(L"Servers\\AbC");
  DWORD disposition = 0;
  HKEY b = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, L"SERVERS\\abc", KEY_ALL_ACCESS, &b, &disposition), 0);
  opened.push_back(b);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY servers = Create(L"servers");
  EXPECT_EQ(Keys(servers), std::vector<std::wstring>{L"AbC"});

  ASSERT_EQ(SetDword(a, L"Port", 1), 0);
  ASSERT_EQ(SetDword(b, L"PORT", 2), 0);  // the same value, keeping its first name
  EXPECT_EQ(Values(a), std::vector<std::wstring>{L"Port"});
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueEx(a, L"pOrT", nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
  EXPECT_EQ(v, 2u);

  // Beyond ASCII too, and ".." is a name like any other.
  Create(L"\u00C9mile\\..\\x");
  HKEY e = Create(L"\u00E9MILE");
  EXPECT_EQ(Keys(e), std::vector<std::wstring>{L".."});
  EXPECT_EQ(Keys(Create(L"\u00C9mile\\..")), std::vector<std::wstring>{L"x"});

  // Only letters fold: the characters beside A-Z and a-z keep their names
  // apart, with plain ASCII names as with names beyond it.
  HKEY near = Create(L"Near");
  for (const wchar_t* name : {L"x@", L"x`", L"x[", L"x{", L"x~", L"x\u00E9a@"}) Create(name, near);
  EXPECT_EQ(Keys(near), (std::vector<std::wstring>{L"x@", L"x[", L"x`", L"x{", L"x~", L"x\u00E9a@"}));
  ASSERT_EQ(SetDword(near, L"v[", 1), 0);
  ASSERT_EQ(SetDword(near, L"V{", 2), 0);
  EXPECT_EQ(Values(near), (std::vector<std::wstring>{L"v[", L"V{"}));
  HKEY mixed = nullptr;
  ASSERT_EQ(RegOpenKeyEx(near, L"X\u00C9A@", KEY_READ, &mixed), 0);
  opened.push_back(mixed);
}

TEST_F(Registry, EnumerationOrderShiftsAfterDelete) {
  HKEY k = Create(L"Order");
  for (const wchar_t* name : {L"c", L"A", L"b", L"D"}) Create(name, k);
  EXPECT_EQ(Keys(k), (std::vector<std::wstring>{L"A", L"b", L"c", L"D"}));
  ASSERT_EQ(RegDeleteKey(k, L"B"), 0);
  wchar_t name[16];
  ASSERT_EQ(RegEnumKey(k, 1, name, 16), 0);
  EXPECT_STREQ(name, L"c");  // the next one moved into the freed index

  for (const wchar_t* value : {L"z", L"a", L"m"}) ASSERT_EQ(SetDword(k, value, 0), 0);
  ASSERT_EQ(SetStr(k, L"a", L"rewritten"), 0);  // keeps its place
  EXPECT_EQ(Values(k), (std::vector<std::wstring>{L"z", L"a", L"m"}));
  ASSERT_EQ(RegDeleteValue(k, L"A"), 0);
  EXPECT_EQ(Values(k), (std::vector<std::wstring>{L"z", L"m"}));
  EXPECT_EQ(RegDeleteValue(k, L"a"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, DataIsStoredAsGiven) {
  HKEY k = Create(L"Data");
  struct Case {
    const wchar_t* name;
    std::wstring text;
    DWORD bytes;
  } cases[] = {
      {L"empty", L"", 2},
      {L"ascii", L"Rabc", 10},
      {L"accents", L"R\u00E9t\u00E9", 10},
      {L"astral", L"R\U0001F600", 8},  // a surrogate pair: two units
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetStr(k, c.name, c.text), 0);
    DWORD size = 0, type = 0;
    ASSERT_EQ(RegQueryValueEx(k, c.name, &type, nullptr, &size), 0);
    EXPECT_EQ(size, c.bytes) << c.name;
    std::string back(size, '\0');
    ASSERT_EQ(RegQueryValueEx(k, c.name, &type, reinterpret_cast<BYTE*>(back.data()), &size), 0);
    EXPECT_EQ(Utf16LEToWide(back.substr(0, size - 2)), c.text);
  }
  ASSERT_EQ(SetDword(k, L"n", 0x01020304), 0);
  BYTE raw[4];
  DWORD size = 4, type = 0;
  ASSERT_EQ(RegQueryValueEx(k, L"n", &type, raw, &size), 0);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(raw[0], 0x04);
  EXPECT_EQ(raw[3], 0x01);
  ASSERT_EQ(RegSetValueEx(k, L"nothing", REG_BINARY, nullptr, 0), 0);
  size = 99;
  EXPECT_EQ(RegQueryValueEx(k, L"nothing", &type, raw, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, REG_BINARY);
}

TEST_F(Registry, OnlyLeavesAreDeleted) {
  HKEY parent = Create(L"Tree\\Parent");
  HKEY child = Create(L"Child", parent);
  ASSERT_EQ(SetDword(parent, L"v", 1), 0);
  EXPECT_EQ(RegDeleteKey(root, L"Tree\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Keys(parent), std::vector<std::wstring>{L"Child"});
  EXPECT_EQ(RegDeleteKey(root, L"Tree\\Parent\\Child"), 0);
  EXPECT_EQ(RegDeleteKey(root, L"Tree\\Parent"), 0);
  EXPECT_EQ(RegDeleteKey(root, L"Tree\\Parent"), ERROR_FILE_NOT_FOUND);

  // Handles left on deleted keys fail cleanly, and the values went with the key.
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueEx(parent, L"v", nullptr, reinterpret_cast<BYTE*>(&v), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(child, L"v", 1), ERROR_KEY_DELETED);
  wchar_t name[8];
  EXPECT_EQ(RegEnumKey(parent, 0, name, 8), ERROR_KEY_DELETED);
  // Opening through a deleted key, itself or a path below it, says so; a
  // missing path below a live key is only missing.
  for (const wchar_t* below : {static_cast<const wchar_t*>(nullptr), L"", L"Child", L"Child\\x"}) {
    HKEY through = nullptr;
    EXPECT_EQ(RegOpenKeyEx(parent, below, KEY_READ, &through), ERROR_KEY_DELETED) << (below ? below : L"null");
    EXPECT_EQ(through, nullptr);
  }
  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Test\\Tree\\Parent", KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(root, L"Tree\\Parent\\Child", KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  HKEY again = Create(L"Tree\\Parent");
  EXPECT_TRUE(Values(again).empty());
}

// Every value RegForEachValue shows, copied; none on failure.
struct ValueSeen {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
  bool byHand = false;
};
long ReadAllValues(HKEY key, std::vector<ValueSeen>& out) {
  out.clear();
  const long rc = RegForEachValue(key, [&out](const RegValueView& v) {
    out.push_back({Utf8ToWide(v.name), v.type, std::vector<BYTE>(v.data, v.data + v.size), v.byHand});
  });
  if (rc != ERROR_SUCCESS) out.clear();
  return rc;
}

TEST_F(Registry, ReadValuesGivesEveryValueInOrder) {
  HKEY k = Create(L"All");
  std::vector<ValueSeen> got{{L"stale", 1, {}}};
  ASSERT_EQ(ReadAllValues(k, got), 0);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(SetDword(k, L"z", 7), 0);
  ASSERT_EQ(SetStr(k, L"a", L"text"), 0);
  ASSERT_EQ(RegSetValueEx(k, L"", REG_BINARY, nullptr, 0), 0);
  ASSERT_EQ(SetDword(k, L"Z", 8), 0);  // rewritten in place
  Create(L"All\\Sub");  // subkeys are no values
  ASSERT_EQ(ReadAllValues(k, got), 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, L"z");
  EXPECT_EQ(got[0].type, REG_DWORD);
  EXPECT_EQ(got[0].data, (std::vector<BYTE>{8, 0, 0, 0}));
  EXPECT_EQ(got[1].name, L"a");
  EXPECT_EQ(got[1].type, REG_SZ);
  EXPECT_EQ(got[1].data.size(), 10u);  // UTF-16 with its terminator
  EXPECT_EQ(got[2].name, L"");
  EXPECT_TRUE(got[2].data.empty());

  HKEY gone = Create(L"Gone");
  ASSERT_EQ(SetDword(gone, L"v", 1), 0);
  ASSERT_EQ(RegDeleteKey(root, L"Gone"), 0);
  EXPECT_EQ(ReadAllValues(gone, got), ERROR_KEY_DELETED);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(ReadAllValues(reinterpret_cast<HKEY>(0x1234), got), ERROR_INVALID_HANDLE);
  HKEY writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, L"All", KEY_SET_VALUE, &writeOnly), 0);
  opened.push_back(writeOnly);
  EXPECT_EQ(ReadAllValues(writeOnly, got), ERROR_ACCESS_DENIED);
}

// Values a person wrote into the file with SQL, beside the program's own:
// UTF-8 text reads as the program's text does, through every reader, and
// the readers that can say so tell it apart from the program's own text;
// numbers, binary blobs and blobs that are no such text stay as stored.
TEST_F(Registry, TextWrittenWithSqlReadsAsTheProgramsText) {
  HKEY k = Create(L"Sql");
  ASSERT_EQ(SetStr(k, L"own", L"Rhttp://own/"), 0);
  const auto utf16 = [](const std::wstring& text) {
    std::string bytes = WideToUtf16LE(text);
    bytes.append(2, '\0');
    return bytes;
  };
  struct Case {
    const char* name;
    DWORD type;
    const char* sql;  // the data column
    std::string read;
    bool byHand;  // read as text written by hand
  } cases[] = {
      {"plain", REG_SZ, "'https://dl.example/ravensight/'", utf16(L"https://dl.example/ravensight/"), true},
      {"letter", REG_SZ, "'Rhttp://x/'", utf16(L"Rhttp://x/"), true},
      {"accents", REG_SZ, "'\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80'", utf16(L"\u00E9t\u00E9 \U0001F600"), true},
      {"empty", REG_SZ, "''", utf16(L""), true},
      {"expand", REG_EXPAND_SZ, "'$HOME/x'", utf16(L"$HOME/x"), true},
      {"binaryType", REG_BINARY, "'Rabc'", utf16(L"Rabc"), true},
      {"blob", REG_SZ, "CAST('http://b/' AS BLOB)", utf16(L"http://b/"), true},
      {"oddBlob", REG_SZ, "X'C3A961'", utf16(L"\u00E9a"), true},
      {"notUtf8", REG_SZ, "X'FF41'", std::string("\xFF\x41"), false},
      {"binaryBlob", REG_BINARY, "CAST('abc' AS BLOB)", std::string("abc"), false},
      {"emptyBlob", REG_SZ, "X''", std::string(), false},
      {"dwordText", REG_DWORD, "'5'", std::string("5"), false},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(WideToUtf8(RegStoreFile()).c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 60000);
  for (const Case& c : cases) {
    const std::string sql = std::string("INSERT INTO reg_value(key, name, fold, type, data) SELECT v.id, '") + c.name +
                            "', upper('" + c.name + "'), " + std::to_string(c.type) + ", " + c.sql +
                            " FROM reg_key t JOIN reg_key v ON v.parent = t.id WHERE t.parent = 0 AND t.fold = 'TEST' "
                            "AND v.fold = 'SQL'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_changes(db), 1) << c.name;
  }
  sqlite3_close(db);

  std::vector<ValueSeen> all;
  ASSERT_EQ(ReadAllValues(k, all), 0);
  ASSERT_EQ(all.size(), std::size(cases) + 1);
  EXPECT_EQ(all[0].data.size(), 26u);  // the program's own, as stored
  EXPECT_FALSE(all[0].byHand);
  bool byHand = true;
  DWORD ownSize = 64;
  std::vector<BYTE> own(ownSize);
  ASSERT_EQ(RegQueryValueEx(k, L"own", nullptr, own.data(), &ownSize, &byHand), 0);
  EXPECT_FALSE(byHand);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::wstring name = Utf8ToWide(c.name);
    const std::vector<BYTE> expected(c.read.begin(), c.read.end());
    DWORD type = 0, size = 0;
    byHand = !c.byHand;
    ASSERT_EQ(RegQueryValueEx(k, name.c_str(), &type, nullptr, &size, &byHand), 0);
    EXPECT_EQ(byHand, c.byHand);
    EXPECT_EQ(all[i + 1].byHand, c.byHand);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, expected.size());
    std::vector<BYTE> data(expected.size() + 4, 0xEE);
    if (!expected.empty()) {
      size = static_cast<DWORD>(expected.size() - 1);  // one byte short
      EXPECT_EQ(RegQueryValueEx(k, name.c_str(), &type, data.data(), &size), ERROR_MORE_DATA);
      EXPECT_EQ(size, expected.size());
      EXPECT_EQ(data[0], 0xEE);
    }
    size = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegQueryValueEx(k, name.c_str(), &type, data.data(), &size), 0);
    data.resize(size);
    EXPECT_EQ(data, expected);

    wchar_t seen[32];
    DWORD length = 32;
    data.assign(expected.size() + 4, 0);
    size = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegEnumValue(k, static_cast<DWORD>(i + 1), seen, &length, &type, data.data(), &size), 0);
    EXPECT_EQ(std::wstring(seen), name);
    data.resize(size);
    EXPECT_EQ(data, expected);

    EXPECT_EQ(all[i + 1].name, name);
    EXPECT_EQ(all[i + 1].data, expected);
  }
}

TEST_F(Registry, AccessRights) {
  Create(L"Rights");
  HKEY readOnly = nullptr, sub = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, L"Rights", KEY_READ, &readOnly), 0);
  opened.push_back(readOnly);
  EXPECT_EQ(SetDword(readOnly, L"v", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(readOnly, L"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(readOnly, L"New", KEY_ALL_ACCESS, &sub, nullptr), ERROR_ACCESS_DENIED);
  HKEY writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyEx(root, L"Rights", KEY_WRITE, &writeOnly), 0);
  opened.push_back(writeOnly);
  EXPECT_EQ(SetDword(writeOnly, L"v", 1), 0);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(writeOnly, L"v", nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RegKeyIsWithin(writeOnly, root));
  EXPECT_TRUE(RegKeyIsWithin(root, root));
  EXPECT_FALSE(RegKeyIsWithin(root, writeOnly));
}

// A long run writes ever new keys (a new key gets a new id): what the
// connections keep to tell their own writes from what a read found must not
// grow with them, and each read still sees the write before it.
TEST_F(Registry, WritesToEverNewKeysKeepNoGrowingState) {
  HKEY parent = Create(L"Churn");
  // A thousand keys in each transaction: the store syncs every commit.
  auto churn = [&](DWORD from, DWORD to) {
    for (DWORD batch = from; batch < to; batch += 1000) {
      RegTransaction transaction;
      ASSERT_EQ(transaction.Status(), 0);
      for (DWORD i = batch; i < batch + 1000; ++i) {
        const std::wstring name = L"K" + std::to_wstring(i);
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(parent, name.c_str(), KEY_ALL_ACCESS, &k, nullptr), 0);
        for (DWORD written : {i, i + 1}) {
          ASSERT_EQ(SetDword(k, L"V", written), 0);
          DWORD read = 0, size = sizeof read;
          ASSERT_EQ(RegQueryValueEx(k, L"V", nullptr, reinterpret_cast<BYTE*>(&read), &size), 0);
          ASSERT_EQ(read, written);
        }
        ASSERT_EQ(Keys(parent), std::vector<std::wstring>{name});
        RegCloseKey(k);
        ASSERT_EQ(RegDeleteKey(parent, name.c_str()), 0);
      }
      ASSERT_EQ(transaction.Commit(), 0);
    }
  };
  churn(0, 2000);
  const std::size_t before = mallinfo2().uordblks;
  churn(2000, 22000);
  // Counted per key, the 20,000 keys held over 600 KB.
  EXPECT_LT(mallinfo2().uordblks, before + 256 * 1024);
}

// A transaction that writes more keys than a connection counts one by one
// drops its counts on the way: a handle's place in an enumeration, taken
// before, still does not hold for the order changed after.
TEST_F(Registry, AnEnumerationSeesAChangeAfterATransactionOfManyKeys) {
  HKEY order = Create(L"Order");
  HKEY many = Create(L"Many");
  RegTransaction transaction;
  ASSERT_EQ(transaction.Status(), 0);
  for (const wchar_t* name : {L"X", L"Y", L"Z"}) ASSERT_EQ(SetDword(order, name, 1), 0);
  wchar_t name[16];
  DWORD length = 16;
  ASSERT_EQ(RegEnumValue(order, 1, name, &length, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(std::wstring(name), L"Y");
  for (int i = 0; i < 5000; ++i) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(many, (L"C" + std::to_wstring(i)).c_str(), KEY_ALL_ACCESS, &k, nullptr), 0);
    ASSERT_EQ(SetDword(k, L"V", 1), 0);
    RegCloseKey(k);
  }
  // As many writes to the key as before: counted alone, they would look
  // like the state the handle saw.
  ASSERT_EQ(RegDeleteValue(order, L"X"), 0);
  ASSERT_EQ(SetDword(order, L"Z", 2), 0);
  ASSERT_EQ(SetDword(order, L"Z", 3), 0);
  length = 16;
  ASSERT_EQ(RegEnumValue(order, 1, name, &length, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::wstring(name), L"Z");
  EXPECT_EQ(transaction.Commit(), 0);
}

TEST_F(Registry, TransactionsCommitWholeOrNothing) {
  HKEY k = Create(L"Tx");
  {
    RegTransaction outer;
    ASSERT_EQ(outer.Status(), 0);
    ASSERT_EQ(SetDword(k, L"kept", 1), 0);
    {
      RegTransaction inner;
      ASSERT_EQ(SetDword(k, L"undone", 1), 0);
      Create(L"UndoneKey", k);
    }  // rolled back alone
    // Other threads see nothing before the commit.
    long seen = -1;
    std::thread([&] {
      DWORD size = 0;
      seen = RegQueryValueEx(k, L"kept", nullptr, nullptr, &size);
    }).join();
    EXPECT_EQ(seen, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(outer.Commit(), 0);
  }
  EXPECT_EQ(Values(k), std::vector<std::wstring>{L"kept"});
  EXPECT_TRUE(Keys(k).empty());
  {
    RegTransaction dropped;
    ASSERT_EQ(SetDword(k, L"dropped", 1), 0);
    ASSERT_EQ(RegDeleteValue(k, L"kept"), 0);
  }
  EXPECT_EQ(Values(k), std::vector<std::wstring>{L"kept"});
}

}  // namespace

}  // namespace test_registry
