// QFRegTool: typed values, reads, enumeration, deletion and copying.
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "support/SqlRegistryValue.h"
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_QFRegTool {

using namespace win;

namespace {

class QFRegToolTest : public testing::Test {
 protected:
  // The raw registry key below the product root.
  HKEY Raw(const std::wstring& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                             (std::wstring(QFRegTool::kRootPath) + L"\\" + path).c_str(),
                             KEY_ALL_ACCESS, &key, nullptr),
              0);
    raws.push_back(key);
    return key;
  }
  static std::string RawData(HKEY key, const wchar_t* name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegQueryValueEx(key, name, type, nullptr, &size) != 0) return "<missing>";
    std::string data(size, '\0');
    RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    return data;
  }
  static void SetRaw(HKEY key, const wchar_t* name, const std::wstring& text,
                     bool terminate = true) {
    std::string bytes = WideToUtf16LE(text);
    if (terminate) bytes.append(2, '\0');
    ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              0);
  }
  static std::vector<std::wstring> All(QFRegTool& reg, bool keys) {
    std::vector<std::wstring> names;
    std::wstring name;
    while ((keys ? reg.NextKey(name, 0) : reg.NextValue(name, 0)) == 0) names.push_back(name);
    return names;
  }
  void TearDown() override {
    for (HKEY k : raws) RegCloseKey(k);
  }

  TempRegistry temp;
  std::vector<HKEY> raws;
};

TEST_F(QFRegToolTest, KeysAreBelowTheProductRoot) {
  QFRegTool reg;
  unsigned long disposition = 0;
  ASSERT_EQ(reg.OpenKey(L"Email", disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(reg.AddDword(L"Port", 25), 0);
  ASSERT_EQ(reg.OpenKey(std::wstring(L"Email"), disposition), 0);  // closes the first
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(reg.OpenKey(disposition), 0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(All(reg, true), std::vector<std::wstring>{L"Email"});
  EXPECT_EQ(reg.CloseKey(), 0);
  EXPECT_EQ(reg.CloseKey(), 0);  // nothing open: 0, nothing reported
  DWORD type = 0;
  EXPECT_EQ(RawData(Raw(L"Email"), L"Port", &type), std::string("\x19\0\0\0", 4));
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(QFRegToolTest, NumbersChangeOutputsOnlyOnSuccess) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"N"), 0);
  int i = 5;
  unsigned long ul = 6;
  bool b = true;
  EXPECT_EQ(reg.GetDword(L"Missing", i), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.GetDword(L"Missing", ul), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.GetDword(L"Missing", b), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(ul, 6u);
  EXPECT_TRUE(b);
  ASSERT_EQ(reg.AddDword(L"Seven", 7), 0);
  ASSERT_EQ(reg.AddDword(L"Minus", static_cast<unsigned long>(-2)), 0);
  ASSERT_EQ(reg.AddDword(L"Zero", 0), 0);
  EXPECT_EQ(reg.GetDword(L"Minus", i), 0);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(reg.GetDword(L"Seven", ul), 0);
  EXPECT_EQ(ul, 7u);
  EXPECT_EQ(reg.GetDword(L"Seven", b), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(reg.GetDword(L"Zero", b), 0);
  EXPECT_FALSE(b);
}

TEST_F(QFRegToolTest, PlainStringsCarryTheirLetter) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"S"), 0);
  ASSERT_EQ(reg.AddStr(L"Empty", L""), 0);
  ASSERT_EQ(reg.AddStr(L"Name", std::wstring(L"Caf\u00E9")), 0);
  DWORD type = 0;
  EXPECT_EQ(RawData(Raw(L"S"), L"Empty", &type), std::string("R\0\0\0", 4));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(RawData(Raw(L"S"), L"Name"), std::string("R\0C\0a\0f\0\xE9\0\0\0", 12));

  std::wstring out = L"x";
  EXPECT_EQ(reg.GetStr(L"Empty", out), 0);
  EXPECT_EQ(out, L"");
  EXPECT_EQ(reg.GetStr(L"Name", out), 0);
  EXPECT_EQ(out, L"Caf\u00E9");
  // Someone else's text without a letter loses its first character.
  SetRaw(Raw(L"S"), L"Foreign", L"Hello");
  EXPECT_EQ(reg.GetStr(L"Foreign", out), 0);
  EXPECT_EQ(out, L"ello");

  // The wrong getter throws and leaves the output alone.
  ASSERT_EQ(reg.AddCodedStr(L"Coded", L"pw", 3, 4), 0);
  out = L"kept";
  try {
    reg.GetStr(L"Coded", out);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Value requires call to GetCodedStr");
  }
  wchar_t buffer[8] = L"kept";
  EXPECT_THROW(reg.GetStr(L"Coded", buffer, 8), std::invalid_argument);
  EXPECT_EQ(out, L"kept");
  EXPECT_STREQ(buffer, L"kept");
  EXPECT_EQ(reg.GetStr(L"Missing", out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, L"kept");
}

// Texts a person wrote into the store with SQL (as the help's command sets
// a value) beside the program's own values. Every string reader gives a
// text written by hand whole, whatever its first character (no type letter
// taken off, none refused as the other kind, nothing unscrambled); the
// program's own values read as they always did. The same from the registry
// and from a snapshot of the key; a copy of the key (Replicate) keeps the
// program's values as they are and makes each hand-written text a plain
// one of the program's, which GetStr reads as before.
TEST_F(QFRegToolTest, TextWrittenByHandReadsWholeAndTheProgramsOwnAsBefore) {
  constexpr const wchar_t* kPlainGetter = L"<needs GetStr>";
  constexpr const wchar_t* kCodedGetter = L"<needs GetCodedStr>";
  struct Case {
    const wchar_t* name;
    std::function<void(QFRegTool&, const wchar_t*)> write;
    std::wstring plain;  // GetStr
    std::wstring coded;  // GetCodedStr with the pair 3, 4
  };
  const auto sql = [](DWORD type, std::string data) {
    return [type, data](QFRegTool&, const wchar_t* name) {
      std::string error;
      ASSERT_EQ(WriteWithSql(L"Hand", name, type, data, &error), 0) << error;
    };
  };
  const auto own = [](const wchar_t* text) {
    return [text](QFRegTool& reg, const wchar_t* name) { ASSERT_EQ(reg.AddStr(name, text), 0); };
  };
  const std::wstring url = L"http://ex/\u00E9";
  const Case cases[] = {
      {L"url", sql(REG_SZ, "'http://ex/\xC3\xA9'"), url, url},
      {L"e", sql(REG_SZ, "'Everything'"), L"Everything", L"Everything"},
      {L"r", sql(REG_SZ, "'Rocket'"), L"Rocket", L"Rocket"},
      {L"one", sql(REG_SZ, "'E'"), L"E", L"E"},
      {L"empty", sql(REG_SZ, "''"), L"", L""},
      {L"blob", sql(REG_SZ, "CAST('Ebb' AS BLOB)"), L"Ebb", L"Ebb"},
      {L"binary", sql(REG_BINARY, "'Echo \xE2\x82\xAC'"), L"Echo \u20AC", L"Echo \u20AC"},
      {L"expand", sql(REG_EXPAND_SZ, "'$HOME/x'"), L"$HOME/x", L"$HOME/x"},
      {L"ownUrl", own(url.c_str()), url, kPlainGetter},
      {L"ownR", own(L"Rocket"), L"Rocket", kPlainGetter},
      {L"ownE", own(L"Everything"), L"Everything", kPlainGetter},
      {L"ownEmpty", own(L""), L"", kPlainGetter},
      {L"ownCoded", [](QFRegTool& reg, const wchar_t* name) { ASSERT_EQ(reg.AddCodedStr(name, L"Epw", 3, 4), 0); },
       kCodedGetter, L"Epw"},
  };
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Hand"), 0);
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(c.write(reg, c.name));

  const auto check = [&cases](QFRegTool& r, const char* how, bool copied = false) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + " " + WideToUtf8(c.name));
      const bool byHand = c.plain == c.coded;  // the program's own read by one getter only
      std::wstring plain = L"kept", coded = L"kept";
      wchar_t buffer[32] = L"kept";
      try {
        EXPECT_EQ(r.GetStr(c.name, plain), 0);
        EXPECT_EQ(r.GetStr(c.name, buffer, 32), 0);
      } catch (const std::invalid_argument&) {
        plain = buffer[0] == L'k' ? kCodedGetter : L"<only one getter threw>";
      }
      EXPECT_EQ(plain, c.plain);
      if (c.plain != kCodedGetter) EXPECT_EQ(std::wstring(buffer), c.plain);
      try {
        EXPECT_EQ(r.GetCodedStr(c.name, coded, 3, 4), 0);
      } catch (const std::invalid_argument&) {
        coded = kPlainGetter;
      }
      EXPECT_EQ(coded, copied && byHand ? kPlainGetter : c.coded);
    }
  };
  check(reg, "read");
  {
    QFRegTool::ValueSnapshot snapshot(reg);
    check(reg, "from a snapshot");
  }
  QFRegTool copy;
  ASSERT_EQ(copy.OpenKey(L"Copy"), 0);
  ASSERT_EQ(copy.Replicate(reg), 1);
  check(copy, "copied", true);

  // The buffer form: a text written by hand has no letter to make room for.
  wchar_t buffer[8] = L"kept";
  EXPECT_EQ(reg.GetStr(L"r", buffer, 7), 0);
  EXPECT_STREQ(buffer, L"Rocket");
  EXPECT_EQ(reg.GetStr(L"r", buffer, 6), ERROR_MORE_DATA);
  EXPECT_EQ(reg.GetStr(L"ownR", buffer, 7), 0);
  EXPECT_STREQ(buffer, L"Rocket");
  EXPECT_EQ(reg.GetStr(L"ownR", buffer, 6), ERROR_MORE_DATA);
}

TEST_F(QFRegToolTest, LongStringsAreReadWhole) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Long"), 0);
  // 18 characters fill the first read exactly; more need the second.
  for (std::size_t n : {17u, 18u, 19u, 30u, 129u, 5000u}) {
    std::wstring text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<wchar_t>(L'a' + i % 26));
    if (n > 100) text += L"\U0001F600\u00E9";
    ASSERT_EQ(reg.AddStr(L"v", text), 0);
    std::wstring out;
    EXPECT_EQ(reg.GetStr(L"v", out), 0);
    EXPECT_EQ(out, text) << n;
  }
}

// Every read answers the same from a snapshot of the key's values as from
// the registry: kinds, sizes, case, missing values, the wrong getter.
TEST_F(QFRegToolTest, ValueSnapshotReadsAsTheRegistryDoes) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Snap"), 0);
  ASSERT_EQ(reg.AddDword(L"Port", 0xFFFF8000u), 0);
  ASSERT_EQ(reg.AddDword(L"On", 1), 0);
  ASSERT_EQ(reg.AddStr(L"Name", L"Caf\u00E9"), 0);
  ASSERT_EQ(reg.AddStr(L"Empty", L""), 0);
  ASSERT_EQ(reg.AddStr(L"Long", std::wstring(300, L'x') + L"\U0001F600"), 0);
  ASSERT_EQ(reg.AddStr(L"Eighteen", std::wstring(18, L'y')), 0);
  ASSERT_EQ(reg.AddCodedStr(L"Pass", L"secret", 3, 4), 0);
  ASSERT_EQ(reg.AddStr(L"MiXed", L"case"), 0);
  SetRaw(Raw(L"Snap"), L"Foreign", L"Hello");
  SetRaw(Raw(L"Snap"), L"Odd", L"ab", false);  // without its terminator
  SetRaw(Raw(L"Snap"), L"\u017Fign", L"Rlong s");  // may fold to an ASCII name

  auto reads = [](QFRegTool& r) {
    std::vector<std::wstring> got;
    auto note = [&](long rc, const std::wstring& v) { got.push_back(std::to_wstring(rc) + L":" + v); };
    for (const wchar_t* name : {L"Port", L"On", L"Name", L"Missing", L"port"}) {
      unsigned long u = 7;
      int i = 7;
      bool b = false;
      note(r.GetDword(name, u), std::to_wstring(u));
      note(r.GetDword(name, i), std::to_wstring(i));
      note(r.GetDword(name, b), b ? L"t" : L"f");
    }
    for (const wchar_t* name : {L"Name", L"Empty", L"Long", L"Eighteen", L"mixed", L"MIXED", L"Foreign",
                                L"Odd", L"Missing", L"Port", L"SIGN", L"\u017FIGN", L"\u00E9"}) {
      std::wstring out = L"kept";
      note(r.GetStr(name, out), out);
    }
    std::wstring coded = L"kept";
    note(r.GetCodedStr(L"Pass", coded, 3, 4), coded);
    note(r.GetCodedStr(L"pass", coded, 3, 4), coded);
    std::wstring plain = L"kept";
    try {
      r.GetStr(L"Pass", plain);
      note(-1, L"no exception");
    } catch (const std::invalid_argument& e) {
      note(-2, Utf8ToWide(e.what()));
    }
    return got;
  };
  const std::vector<std::wstring> direct = reads(reg);
  {
    QFRegTool::ValueSnapshot snapshot(reg);
    EXPECT_EQ(reads(reg), direct);
  }
  EXPECT_EQ(reads(reg), direct);

  // The values are those of the moment it was made (its caller reads in
  // one state of the store)...
  {
    QFRegTool::ValueSnapshot snapshot(reg);
    SetRaw(Raw(L"Snap"), L"Name", L"Rchanged");
    std::wstring name;
    EXPECT_EQ(reg.GetStr(L"Name", name), 0);
    EXPECT_EQ(name, L"Caf\u00E9");
  }
  {
    // With every name in ASCII, a name it lacks is missing without a query.
    QFRegTool plain;
    ASSERT_EQ(plain.OpenKey(L"Plain"), 0);
    ASSERT_EQ(plain.AddDword(L"A", 1), 0);
    QFRegTool::ValueSnapshot snapshot(plain);
    SetRaw(Raw(L"Plain"), L"Later", L"Rx");
    std::wstring later;
    EXPECT_EQ(plain.GetStr(L"later", later), ERROR_FILE_NOT_FOUND);
    unsigned long a = 0;
    EXPECT_EQ(plain.GetDword(L"a", a), 0);
    EXPECT_EQ(a, 1u);
  }
  // ...and a write through the tool ends it: the new value reads.
  QFRegTool::ValueSnapshot snapshot(reg);
  ASSERT_EQ(reg.AddDword(L"On", 5), 0);
  unsigned long on = 0;
  EXPECT_EQ(reg.GetDword(L"On", on), 0);
  EXPECT_EQ(on, 5u);
  // And so does another key.
  ASSERT_EQ(reg.OpenKey(L"Other"), 0);
  EXPECT_EQ(reg.GetDword(L"On", on), ERROR_FILE_NOT_FOUND);
}

TEST_F(QFRegToolTest, ValueSnapshotWithoutAKeyChangesNothing) {
  QFRegTool reg;
  QFRegTool::ValueSnapshot snapshot(reg);
  unsigned long v = 3;
  EXPECT_EQ(reg.GetDword(L"x", v), ERROR_INVALID_HANDLE);
  EXPECT_EQ(v, 3u);
}

TEST_F(QFRegToolTest, BufferFormIsAlwaysTerminated) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Buf"), 0);
  ASSERT_EQ(reg.AddStr(L"abcd", L"abcd"), 0);
  ASSERT_EQ(reg.AddStr(L"long", L"abcdefgh"), 0);
  SetRaw(Raw(L"Buf"), L"unterminated", L"Rabcd", false);  // 5 units, no zero unit

  wchar_t buffer[8];
  std::wmemset(buffer, L'X', 8);
  EXPECT_EQ(reg.GetStr(L"abcd", buffer, 5), 0);
  EXPECT_STREQ(buffer, L"abcd");
  std::wmemset(buffer, L'X', 8);
  EXPECT_EQ(reg.GetStr(L"unterminated", buffer, 4), 0);
  EXPECT_STREQ(buffer, L"abc");  // cut to fit with its terminator
  EXPECT_EQ(buffer[4], L'X');    // nothing written past the length
  std::wmemset(buffer, L'X', 8);
  EXPECT_EQ(reg.GetStr(L"long", buffer, 5), ERROR_MORE_DATA);
  EXPECT_EQ(buffer[0], L'X');
}

TEST_F(QFRegToolTest, EnumerationStepsAndResets) {
  QFRegTool servers;
  ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
  for (const wchar_t* s : {L"s1", L"s2", L"s3"}) Raw(std::wstring(L"Servers\\") + s);

  std::wstring name;
  EXPECT_EQ(All(servers, true), (std::vector<std::wstring>{L"s1", L"s2", L"s3"}));
  EXPECT_EQ(servers.NextKey(name, 0), 0);  // after 259 a new walk starts at the first
  EXPECT_EQ(name, L"s1");
  EXPECT_EQ(servers.NextKey(name, 0), 0);
  EXPECT_EQ(servers.NextKey(name, 1), 0);  // 1 reads the last name again
  EXPECT_EQ(name, L"s2");
  EXPECT_EQ(servers.NextKey(name, -1), 0);  // -1 starts over
  EXPECT_EQ(name, L"s1");

  // Deleting the key just read and stepping back two, as the server list does.
  EXPECT_EQ(servers.NextKey(name, 0), 0);
  EXPECT_EQ(name, L"s2");
  EXPECT_EQ(servers.DeleteFolder(L"s2"), 1);
  EXPECT_EQ(servers.NextKey(name, 2), 0);
  EXPECT_EQ(name, L"s1");
  EXPECT_EQ(servers.NextKey(name, 0), 0);
  EXPECT_EQ(name, L"s3");
  // Stepping back from the first key does not end the walk.
  EXPECT_EQ(servers.NextKey(name, -1), 0);
  EXPECT_EQ(name, L"s1");
  EXPECT_EQ(servers.DeleteFolder(L"s1"), 1);
  EXPECT_EQ(servers.NextKey(name, 2), 0);
  EXPECT_EQ(name, L"s3");
  name = L"x";
  EXPECT_EQ(servers.NextKey(name, 0), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(name, L"");

  QFRegTool closed;
  EXPECT_NE(closed.NextValue(name, 0), 0);
  EXPECT_EQ(name, L"");
}

TEST_F(QFRegToolTest, NestedEnumerationsKeepTheirOwnPlace) {
  // The server list walks its keys while each server's settings walk their
  // buddies and join parameters.
  for (int s = 0; s < 3; ++s) {
    QFRegTool server;
    std::wstring base = L"Servers\\srv" + std::to_wstring(s);
    ASSERT_EQ(server.OpenKey(base + L"\\Buddies"), 0);
    for (const wchar_t* buddy : {L"ann", L"bob", L"cy", L"dee"}) server.AddStr(buddy, L"");
    ASSERT_EQ(server.OpenKey(base + L"\\JoinParams"), 0);
    for (const wchar_t* p : {L"p1", L"p2"}) Raw(base + L"\\JoinParams\\" + p);
  }
  QFRegTool list;
  ASSERT_EQ(list.OpenKey(L"Servers"), 0);
  std::vector<std::wstring> seen;
  std::wstring server;
  while (list.NextKey(server, 0) == 0) {
    QFRegTool buddies, params;
    ASSERT_EQ(buddies.OpenKey(L"Servers\\" + server + L"\\Buddies"), 0);
    ASSERT_EQ(params.OpenKey(L"Servers\\" + server + L"\\JoinParams"), 0);
    EXPECT_EQ(All(buddies, false).size(), 4u);
    EXPECT_EQ(All(params, true).size(), 2u);
    seen.push_back(server);
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"srv0", L"srv1", L"srv2"}));
}

TEST_F(QFRegToolTest, DeletionsReportWhatTheRegistryAnswered) {
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Del"), 0);
  reg.AddDword(L"v", 1);
  Raw(L"Del\\Tree\\A\\Deep");
  Raw(L"Del\\Tree\\B");
  reg.AddStr(L"w", L"x");

  EXPECT_EQ(reg.DeleteKey(L"v"), 1);
  EXPECT_EQ(reg.DeleteKey(L"v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.DeleteFolder(L"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.DeleteFolder(L"Tree"), 1);
  EXPECT_TRUE(All(reg, true).empty());

  Raw(L"Del\\Again\\Sub");
  EXPECT_EQ(reg.DeleteContents(), 0);
  EXPECT_TRUE(All(reg, true).empty());
  EXPECT_TRUE(All(reg, false).empty());

  QFRegTool none;
  EXPECT_EQ(none.DeleteKey(L"v"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(none.DeleteFolder(L"Tree"), ERROR_INVALID_HANDLE);
}

TEST_F(QFRegToolTest, ReplicateCopiesTheTreeAllOrNothing) {
  QFRegTool source, target;
  ASSERT_EQ(source.OpenKey(L"From"), 0);
  source.AddDword(L"n", 42);
  source.AddStr(L"s", L"text");
  source.AddCodedStr(L"c", L"pw", 5, 6);
  BYTE q[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RegSetValueEx(Raw(L"From"), L"q", REG_QWORD, q, 8);  // not a kind of ours: skipped
  Raw(L"From\\Sub\\Leaf");
  QFRegTool leaf;
  ASSERT_EQ(leaf.OpenKey(L"From\\Sub\\Leaf"), 0);
  leaf.AddStr(L"deep", L"yes");

  ASSERT_EQ(target.OpenKey(L"To"), 0);
  target.AddStr(L"old", L"gone");
  EXPECT_EQ(target.Replicate(source), 1);
  EXPECT_EQ(All(target, false), (std::vector<std::wstring>{L"n", L"s", L"c"}));
  std::wstring out;
  EXPECT_EQ(target.GetCodedStr(L"c", out, 5, 6), 0);
  EXPECT_EQ(out, L"pw");
  ASSERT_EQ(leaf.OpenKey(L"To\\Sub\\Leaf"), 0);
  EXPECT_EQ(leaf.GetStr(L"deep", out), 0);
  EXPECT_EQ(out, L"yes");

  // Into itself or below itself: refused, nothing touched.
  QFRegTool inside;
  ASSERT_EQ(inside.OpenKey(L"From\\Sub"), 0);
  EXPECT_EQ(inside.Replicate(source), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(source.Replicate(source), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(All(source, false).size(), 4u);
  EXPECT_EQ(All(inside, true), std::vector<std::wstring>{L"Leaf"});

  // A target deleted under the tool fails and says so.
  QFRegTool gone;
  ASSERT_EQ(gone.OpenKey(L"Gone"), 0);
  QFRegTool root;
  ASSERT_EQ(root.OpenKey(), 0);
  ASSERT_EQ(root.DeleteFolder(L"Gone"), 1);
  EXPECT_EQ(gone.Replicate(source), ERROR_KEY_DELETED);
}

// A tool whose current key is not a key at all.
class BrokenTool : public QFRegTool {
 public:
  void Break() { SetCurrentKey(reinterpret_cast<HKEY>(std::uintptr_t{12345})); }
};

TEST_F(QFRegToolTest, CloseFailureIsReported) {
  RVError::Shutdown();
  BrokenTool reg;
  reg.Break();
  EXPECT_EQ(reg.CloseKey(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg.CloseKey(), 0);  // forgotten anyway
  std::wstring log = RVError::GetInstance()->GetLog();
  EXPECT_NE(log.find(L"There was an error closing the registry"), std::wstring::npos) << log;
  EXPECT_NE(log.find(L"The handle is invalid."), std::wstring::npos) << log;
  RVError::Shutdown();
}

}  // namespace

}  // namespace test_QFRegTool
