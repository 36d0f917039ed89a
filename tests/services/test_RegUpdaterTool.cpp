// Migration of layout-1 settings: the whole tree at once or not at all.
#include "RVServices/CodedString.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/RegUpdaterTool.h"
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_RegUpdaterTool {

using namespace win;

namespace {

// Under the mailbox plugin's key the Username is scrambled as well, while under kOther, another
// plugin key, it stays plain, as ExpectMigrated checks.
const std::wstring kMailbox = RegUpdaterTool::kMailboxPluginGuid;
const std::wstring kOther = L"294EEAE2-FE0F-11d5-9615-0040333C2E7E";

// How layout 1 scrambled a text: each 8-bit character plus its running key.
std::wstring Layout1(const std::wstring& plain, CodingUse use) {
  // Takes the current start and step for this use and clamps them the way CodedString clamps them,
  // so the result matches what layout 1 stored for that use.
  CodingPair pair = CodingPairs::Get(use);
  int step = CodedString::ClampStep(pair.step);
  int key = CodedString::ClampStart(pair.start);
  std::string bytes = WideToAnsi(plain);
  for (char& c : bytes) {
    // Each byte is added to its key and wrapped by the mask: with key 5, 'a' (97) becomes 102, and
    // any sum past 255 wraps around.
    c = static_cast<char>((static_cast<unsigned char>(c) + key) & 0xFF);
    // A zero byte would end a REG_SZ text early, so every test text must scramble to bytes that
    // are not zero.
    EXPECT_NE(c, 0) << "pick another test text";
    key = CodedString::NextKey(key, step);
  }
  return AnsiToWide(bytes);
}

class Migration : public testing::Test {
 protected:
  void SetUp() override {
    // The 300 x's and the non-ASCII character make a long text that is not pure ASCII.
    // ExpectMigrated compares it in full after the migration.
    longText.assign(300, L'x');
    longText += L"\u00E9nd";
    // A tree as layout 1 left it: texts without letter, passwords scrambled per byte.
    SetText(L"", L"ServerOrder", L"s1,s2");
    SetText(L"Servers\\s1", L"ServerAddress", L"10.0.0.1");
    SetText(L"Servers\\s1", L"WebFTPPassword", Layout1(L"ftp-s3cret", CodingUse::WebUpload));
    SetText(L"Servers\\s1", L"Notes", longText);
    SetDword(L"Servers\\s1", L"ServerPort", 27960);
    SetBinary(L"Servers\\s1", L"Blob");
    SetText(L"Servers\\s1\\" + kOther, L"Password", Layout1(L"rcon-pw", CodingUse::PluginPassword));
    SetText(L"Servers\\s1\\" + kOther, L"Username", L"admin");
    SetText(L"Servers\\s2\\" + kMailbox, L"Username",
            Layout1(L"mail.user", CodingUse::MailboxUsername));
    SetText(L"Servers\\s2\\" + kMailbox, L"Password",
            Layout1(L"p0p-pass", CodingUse::PluginPassword));
    // Poison sits in s2, after s1. The interrupted-migration test makes its write fail so that the
    // run breaks off midway.
    SetText(L"Servers\\s2", L"Poison", L"anything");
  }

  // Paths are relative to QFRegTool::kRootPath, and an empty sub names the root itself.
  static std::wstring Path(const std::wstring& sub) {
    return std::wstring(QFRegTool::kRootPath) + (sub.empty() ? L"" : L"\\" + sub);
  }
  static HKEY Key(const std::wstring& sub) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Path(sub).c_str(), KEY_ALL_ACCESS, &key, nullptr),
              0);
    return key;
  }
  static void SetText(const std::wstring& sub, const wchar_t* name, const std::wstring& text) {
    HKEY key = Key(sub);
    std::string bytes = WideToUtf16LE(text);
    // REG_SZ data carries its terminator: two zero bytes for one UTF-16 zero character, counted in
    // the size.
    bytes.append(2, '\0');
    RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                  static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }
  static void SetDword(const std::wstring& sub, const wchar_t* name, DWORD v) {
    HKEY key = Key(sub);
    RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
  }
  static void SetBinary(const std::wstring& sub, const wchar_t* name) {
    HKEY key = Key(sub);
    const BYTE data[3] = {1, 0, 2};
    RegSetValueEx(key, name, REG_BINARY, data, 3);
    RegCloseKey(key);
  }
  // Queries twice, first for the size and then for the bytes. A missing value gives an empty
  // string, and type, when given, receives the stored type.
  static std::string Raw(const std::wstring& sub, const wchar_t* name, DWORD* type = nullptr) {
    HKEY key = Key(sub);
    DWORD size = 0;
    std::string data;
    if (RegQueryValueEx(key, name, type, nullptr, &size) == 0) {
      data.resize(size);
      RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    return data;
  }
  static std::wstring Str(const std::wstring& sub, const wchar_t* name) {
    QFRegTool reg;
    // Starts as "<missing>", so a read that writes nothing shows up in the failed comparison.
    std::wstring out = L"<missing>";
    reg.OpenKey(sub);
    reg.GetStr(name, out);
    return out;
  }
  static std::wstring Coded(const std::wstring& sub, const wchar_t* name, CodingUse use) {
    QFRegTool reg;
    std::wstring out = L"<missing>";
    reg.OpenKey(sub);
    CodingPair p = CodingPairs::Get(use);
    // Reads with the current start and step for use, so only values in the current coding come
    // back as the plain text.
    reg.GetCodedStr(name, out, p.start, p.step);
    return out;
  }
  static bool HasVersion() {
    QFRegTool reg;
    unsigned long v = 0;
    reg.OpenKey();
    // True only when the root holds RegistryVersion and its value is 2.
    return reg.GetDword(L"RegistryVersion", v) == 0 && v == 2;
  }
  void ExpectMigrated() {
    EXPECT_TRUE(HasVersion());
    EXPECT_EQ(Str(L"", L"ServerOrder"), L"s1,s2");
    EXPECT_EQ(Str(L"Servers\\s1", L"ServerAddress"), L"10.0.0.1");
    EXPECT_EQ(Str(L"Servers\\s1", L"Notes"), longText);
    EXPECT_EQ(Coded(L"Servers\\s1", L"WebFTPPassword", CodingUse::WebUpload), L"ftp-s3cret");
    EXPECT_EQ(Coded(L"Servers\\s1\\" + kOther, L"Password", CodingUse::PluginPassword), L"rcon-pw");
    EXPECT_EQ(Str(L"Servers\\s1\\" + kOther, L"Username"),
              L"admin");  // plain outside the mailbox key
    EXPECT_EQ(Coded(L"Servers\\s2\\" + kMailbox, L"Username", CodingUse::MailboxUsername),
              L"mail.user");
    EXPECT_EQ(Coded(L"Servers\\s2\\" + kMailbox, L"Password", CodingUse::PluginPassword),
              L"p0p-pass");
    DWORD type = 0;
    // These are the four little-endian bytes of the 27960 set in SetUp, still typed REG_DWORD. The
    // migration leaves numbers and binary values untouched.
    EXPECT_EQ(Raw(L"Servers\\s1", L"ServerPort", &type), std::string("\x38\x6d\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(Raw(L"Servers\\s1", L"Blob", &type), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(type, REG_BINARY);
  }

  TempRegistry temp;
  std::wstring longText;
};

TEST_F(Migration, OldLayoutBecomesCurrent) {
  RegUpdaterTool().BringRegistryUpToDate();
  ExpectMigrated();
  // Layout 2 is left alone: a later letterless text stays as it is.
  SetText(L"Servers\\s1", L"Later", L"raw");
  RegUpdaterTool().BringRegistryUpToDate();
  // Str drops the leading letter of a layout-2 text, so the unmarked "raw" reads as "aw". This
  // shows the second run did not rewrite it.
  EXPECT_EQ(Str(L"Servers\\s1", L"Later"), L"aw");
}

TEST_F(Migration, NewInstallationGetsTheVersion) {
  TempRegistry empty;  // a second, empty file
  RegUpdaterTool().BringRegistryUpToDate();
  // Even with nothing to migrate, the root gets the version.
  EXPECT_TRUE(HasVersion());
}

TEST_F(Migration, InterruptedMigrationLeavesTheOldLayoutWhole) {
  // The store fails the write of one value in the middle of the tree.
  RegCloseStore();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(temp.file().c_str(), &db), SQLITE_OK);
  // The trigger aborts any update of a value named Poison, so the migration fails in s2 after it
  // has already passed s1.
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TRIGGER poison BEFORE UPDATE ON reg_value WHEN new.name = 'Poison' "
                   "BEGIN SELECT RAISE(ABORT, 'disk gone'); END;",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);

  RegUpdaterTool().BringRegistryUpToDate();
  // No version is written, and the s1 values below still hold their layout-1 bytes: the changes
  // made before the failure were undone.
  EXPECT_FALSE(HasVersion());
  // s1 came before the failure and is still in layout 1.
  EXPECT_EQ(Raw(L"Servers\\s1", L"ServerAddress"),
            WideToUtf16LE(L"10.0.0.1") + std::string(2, '\0'));
  EXPECT_EQ(Raw(L"Servers\\s1", L"WebFTPPassword"),
            WideToUtf16LE(Layout1(L"ftp-s3cret", CodingUse::WebUpload)) + std::string(2, '\0'));

  // The next start finishes the job.
  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER poison", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // With the trigger gone, the whole migration runs again from layout 1.
  RegUpdaterTool().BringRegistryUpToDate();
  ExpectMigrated();
}

TEST_F(Migration, KeyMigrationByVersion) {
  HKEY s1 = Key(L"Servers\\s1");
  RegUpdaterTool updater;
  std::string before = Raw(L"Servers\\s1", L"ServerAddress");
  // Only versions 1 and 2 are accepted. Any other version returns -1 and changes nothing.
  EXPECT_EQ(updater.BringKeyUpToDate(s1, 3), -1);
  EXPECT_EQ(updater.BringKeyUpToDate(s1, 0), -1);
  // Version 2 is current, so the key is left as it is.
  EXPECT_EQ(updater.BringKeyUpToDate(s1, 2), 0);
  EXPECT_EQ(Raw(L"Servers\\s1", L"ServerAddress"), before);
  // Version 1 migrates just the given key: s2 keeps its raw value and the root gets no version.
  EXPECT_EQ(updater.BringKeyUpToDate(s1, 1), 0);
  EXPECT_EQ(Str(L"Servers\\s1", L"ServerAddress"), L"10.0.0.1");
  EXPECT_EQ(Coded(L"Servers\\s1", L"WebFTPPassword", CodingUse::WebUpload), L"ftp-s3cret");
  EXPECT_EQ(Raw(L"Servers\\s2", L"Poison"), WideToUtf16LE(L"anything") + std::string(2, '\0'));
  EXPECT_FALSE(HasVersion());
  RegCloseKey(s1);
}

}  // namespace

}  // namespace test_RegUpdaterTool
