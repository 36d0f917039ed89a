// Export of settings trees to XML files and import back, through libnodestore.so.
#include "RVServices/CNodestore.h"
#include "RVServices/CodedString.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "support/SqlRegistryValue.h"
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_QFRegToolXml {

using namespace win;

namespace {

// Answers the RV_BIN_DIR environment variable, or an empty string when it is unset; the fixture
// points CNodestore at this folder and the export-list test looks for libnodestore.so in it.
std::string BinDir() {
  const char* dir = std::getenv("RV_BIN_DIR");
  return dir ? dir : "";
}

// Each test gets its own TempRegistry in temp, whose folder() holds every XML file a test writes;
// SetUp and TearDown set and reset the library folder around each test.
class Xml : public testing::Test {
 protected:
  // Runs before every test, so each starts from RV_BIN_DIR even when a previous test pointed the
  // library folder elsewhere.
  void SetUp() override { CNodestore::SetLibraryFolder(Utf8ToWide(BinDir())); }
  // Resetting to an empty folder keeps one test's library folder, such as the missing-library
  // test's, from reaching the next test.
  void TearDown() override { CNodestore::SetLibraryFolder(L""); }

  // Paths are built in UTF-8 and widened, because QFRegTool and CNodestore take wide file names.
  std::wstring File(const char* name) const { return Utf8ToWide(temp.folder() + "/" + name); }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next call reads it. It truncates any earlier file of the same name, which
  // the hostile-document test relies on when it reuses one name.
  void Write(const char* name, const std::string& text) const {
    std::ofstream(temp.folder() + "/" + name) << text;
  }
  // Lists the subkeys (keys true) or values of the key reg has open, calling NextKey or NextValue
  // with 0 until one returns nonzero; any nonzero answer ends the list.
  static std::vector<std::wstring> Names(QFRegTool& reg, bool keys) {
    std::vector<std::wstring> names;
    std::wstring name;
    while ((keys ? reg.NextKey(name, 0) : reg.NextValue(name, 0)) == 0) names.push_back(name);
    return names;
  }
  // Reads the stored type of a value straight from HKEY_CURRENT_USER below kRootPath, so a test
  // sees how the import stored it rather than how QFRegTool reads it. The query passes no data
  // buffer, so only type and size come back; 0 is returned when the key cannot be opened.
  static DWORD TypeOf(const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    DWORD type = 0, size = 0;
    std::wstring full = std::wstring(QFRegTool::kRootPath) + L"\\" + path;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, full.c_str(), KEY_READ, &key) == 0) {
      RegQueryValueEx(key, name, &type, nullptr, &size);
      RegCloseKey(key);
    }
    return type;
  }
  // Imports every top-level key of the file below "Servers" under the name
  // "imported-<key>"; the first failure's code, or 0.
  long ImportFile(const std::wstring& file) {
    // The tool must have Servers open before the import begins, so imported keys land below it.
    QFRegTool reg;
    reg.OpenKey(L"Servers");
    long rc = reg.BeginImportFromXML(file.c_str());
    // A failed begin returns its code at once, without EndImportFromXML.
    if (rc != 0) return rc;
    CNodestore* doc = reg.GetXMLImporter();
    wchar_t name[300];
    // Stops at the first failed import or when enumeration answers nonzero; names longer than the
    // 300-character buffer are not handled here.
    for (unsigned long i = 0; rc == 0 && doc->RegEnumKeyW(i, name, 300) == 0; ++i) {
      CNodestore key;
      rc = doc->RegOpenKeyW(name, key);
      // For example, a file key "abc-123" is imported as Servers\imported-abc-123.
      if (rc == 0) rc = reg.ImportFromXML((L"imported-" + std::wstring(name)).c_str(), key);
      // The opened key is closed on every pass, including a failing one.
      key.RegCloseKey();
    }
    // Runs after every successful begin, also when an import failed, so the importer is never left
    // open.
    reg.EndImportFromXML();
    return rc;
  }

  TempRegistry temp;
};

// Writes one server key through QFRegTool and the raw registry, exports it, imports it under a new
// name, and compares every value.
TEST_F(Xml, ExportAndImportRoundTrip) {
  std::wstring longText;
  // Builds 6000 characters cycling through the 50 code points that start at 'A'.
  for (int i = 0; i < 6000; ++i) longText.push_back(static_cast<wchar_t>(L'A' + i % 50));
  // Covers an empty string, a long string, characters outside the BMP (U+1F600 needs a surrogate
  // pair in UTF-16), XML special characters with tabs and line breaks, and a string of spaces
  // only; each must come back exactly.
  const std::wstring texts[] = {
      L"",
      longText,
      L"\u00DCn\u00EFc\u00F8d\u00E9 \u65E5\u672C\u8A9E \u05E2\u05D1\u05E8\u05D9\u05EA \U0001F600",
      L"  tabs\tand\nlines\r\nand <&\"'> ",
      L"   ",
  };
  // The same pair codes the join password on write and decodes it on read, so the test does not
  // depend on its numbers.
  CodingPair join = CodingPairs::Get(CodingUse::JoinPassword);
  {
    // Scoped so that server is gone before the export reads the key.
    QFRegTool server;
    ASSERT_EQ(server.OpenKey(L"Servers\\abc-123"), 0);
    for (std::size_t i = 0; i < std::size(texts); ++i)
      ASSERT_EQ(server.AddStr((L"text" + std::to_wstring(i)).c_str(), texts[i]), 0);
    ASSERT_EQ(server.AddDword(L"ServerPort", 27960), 0);
    // 0xFFFFFFFF checks that the largest DWORD keeps all 32 bits through the text form.
    ASSERT_EQ(server.AddDword(L"Max", 0xFFFFFFFFul), 0);
    // Coded with start 9 and step 9; the read-back must use the same pair.
    ASSERT_EQ(server.AddCodedStr(L"WebFTPPassword", longText + L"\u00E9\U0001F600", 9, 9), 0);
    // An 8-byte REG_QWORD is written straight through the registry API; the import checks further
    // down expect it to be absent from the copy.
    BYTE q[8] = {};
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                           (std::wstring(QFRegTool::kRootPath) + L"\\Servers\\abc-123").c_str(),
                           KEY_ALL_ACCESS, &raw),
              0);
    RegSetValueEx(raw, L"Wide", REG_QWORD, q, 8);
    RegCloseKey(raw);
    // The same tool moves on to the nested JoinParams\plugin key, which was not made beforehand.
    ASSERT_EQ(server.OpenKey(L"Servers\\abc-123\\JoinParams\\plugin"), 0);
    // The value names "2" and "-1" are kept as given and must come back under the same names.
    ASSERT_EQ(server.AddCodedStr(L"2", L"join-pw", join.start, join.step), 0);
    ASSERT_EQ(server.AddStr(L"-1", L"/usr/games/q3"), 0);
  }
  std::wstring file = File("servers.xml");
  {
    QFRegTool exporter, source;
    ASSERT_EQ(exporter.BeginExportToXML(), 0);
    // A second begin while an export is open answers -1 and leaves the first export usable.
    EXPECT_EQ(exporter.BeginExportToXML(), -1);
    ASSERT_NE(exporter.GetXMLExporter(), nullptr);
    ASSERT_EQ(source.OpenKey(L"Servers\\abc-123"), 0);
    // The name given here becomes the top-level key in the file, which ImportFile later turns into
    // "imported-abc-123".
    ASSERT_EQ(exporter.ExportKeyToXML(L"abc-123", source), 0);
    // Ending writes the file and drops the exporter, so GetXMLExporter answers null afterwards.
    ASSERT_EQ(exporter.EndExportToXML(file.c_str()), 0);
    EXPECT_EQ(exporter.GetXMLExporter(), nullptr);
  }
  struct stat st{};
  ASSERT_EQ(stat(WideToUtf8(file).c_str(), &st), 0);
  // Masking with 077 keeps the group and other permission bits; all must be clear.
  EXPECT_EQ(st.st_mode & 077, 0u);  // it holds coded passwords
  std::ifstream in(WideToUtf8(file));
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The plain join password must not appear anywhere in the file text.
  EXPECT_EQ(xml.find("join-pw"), std::string::npos);  // coded values stay coded

  ASSERT_EQ(ImportFile(file), 0);
  QFRegTool copy;
  ASSERT_EQ(copy.OpenKey(L"Servers\\imported-abc-123"), 0);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // Preset so that a failed GetStr shows up as a mismatch with a readable value.
    std::wstring out = L"<missing>";
    EXPECT_EQ(copy.GetStr((L"text" + std::to_wstring(i)).c_str(), out), 0);
    EXPECT_EQ(out, texts[i]) << i;
  }
  unsigned long port = 0, max = 0;
  EXPECT_EQ(copy.GetDword(L"ServerPort", port), 0);
  EXPECT_EQ(port, 27960u);
  EXPECT_EQ(copy.GetDword(L"Max", max), 0);
  EXPECT_EQ(max, 0xFFFFFFFFul);
  std::wstring pw;
  EXPECT_EQ(copy.GetCodedStr(L"WebFTPPassword", pw, 9, 9), 0);
  EXPECT_EQ(pw, longText + L"\u00E9\U0001F600");
  // Coded values come back as REG_BINARY and plain text as REG_SZ, so the import restores the
  // stored types, not just the readable text.
  EXPECT_EQ(TypeOf(L"Servers\\imported-abc-123", L"WebFTPPassword"), REG_BINARY);
  EXPECT_EQ(TypeOf(L"Servers\\imported-abc-123", L"text1"), REG_SZ);
  std::vector<std::wstring> values = Names(copy, false);
  // The raw REG_QWORD "Wide" must not be carried into the copy.
  EXPECT_EQ(std::set<std::wstring>(values.begin(), values.end()).count(L"Wide"), 0u);
  ASSERT_EQ(copy.OpenKey(L"Servers\\imported-abc-123\\JoinParams\\plugin"), 0);
  EXPECT_EQ(copy.GetCodedStr(L"2", pw, join.start, join.step), 0);
  EXPECT_EQ(pw, L"join-pw");
  EXPECT_EQ(copy.GetStr(L"-1", pw), 0);
  EXPECT_EQ(pw, L"/usr/games/q3");
}

// Texts a person wrote into the store with SQL travel through an export and
// an import as they read, beside the program's own plain and coded values:
// whole, and one starting with 'E' taken for no coded value.
TEST_F(Xml, TextsWrittenByHandAreExportedAsTheyRead) {
  // The SQL text below gives é as its UTF-8 bytes C3 A9, so reading it back must produce this wide
  // string.
  const std::wstring url = L"http://ex/\u00E9";
  {
    QFRegTool server;
    ASSERT_EQ(server.OpenKey(L"Servers\\hand"), 0);
    ASSERT_EQ(server.AddStr(L"ownR", L"Rocket"), 0);
    // The program's own coded value, whose plain text starts with 'E', with start 3 and step 4.
    ASSERT_EQ(server.AddCodedStr(L"ownCoded", L"Epw", 3, 4), 0);
    // Each tuple is a value name, a registry type and an SQL expression for WriteWithSql: a
    // REG_BINARY value holding text that starts with 'E', and a REG_SZ value stored as an SQL
    // BLOB.
    for (const auto& [name, type, data] : {std::tuple{L"e", REG_SZ, "'Everything'"},
                                           std::tuple{L"url", REG_SZ, "'http://ex/\xC3\xA9'"},
                                           std::tuple{L"binary", REG_BINARY, "'Echo'"},
                                           std::tuple{L"blob", REG_SZ, "CAST('Rocket' AS BLOB)"}}) {
      std::string error;
      // The SQL error text is printed when the write fails.
      ASSERT_EQ(WriteWithSql(L"Servers\\hand", name, type, data, &error), 0) << error;
    }
    QFRegTool exporter;
    ASSERT_EQ(exporter.BeginExportToXML(), 0);
    ASSERT_EQ(exporter.ExportKeyToXML(L"hand", server), 0);
    ASSERT_EQ(exporter.EndExportToXML(File("hand.xml").c_str()), 0);
  }
  ASSERT_EQ(ImportFile(File("hand.xml")), 0);
  QFRegTool copy;
  ASSERT_EQ(copy.OpenKey(L"Servers\\imported-hand"), 0);
  // Every hand-written value, including the REG_BINARY one and the BLOB one, must read back with
  // GetStr as the text that was written.
  for (const auto& [name, text] : {std::pair{L"e", std::wstring(L"Everything")}, std::pair{L"url", url},
                                   std::pair{L"binary", std::wstring(L"Echo")},
                                   std::pair{L"blob", std::wstring(L"Rocket")},
                                   std::pair{L"ownR", std::wstring(L"Rocket")}}) {
    std::wstring out = L"<missing>";
    // The name is printed as UTF-8 so a failure says which entry went wrong.
    EXPECT_EQ(copy.GetStr(name, out), 0) << WideToUtf8(name);
    EXPECT_EQ(out, text) << WideToUtf8(name);
  }
  std::wstring pw;
  EXPECT_EQ(copy.GetCodedStr(L"ownCoded", pw, 3, 4), 0);
  EXPECT_EQ(pw, L"Epw");
}

// Calls made in the wrong order or on unopened keys answer -1 and leave no file or import behind.
TEST_F(Xml, MisuseAnswersMinusOne) {
  QFRegTool reg, noKey;
  // Ending before any begin answers -1.
  EXPECT_EQ(reg.EndExportToXML(File("none.xml").c_str()), -1);
  EXPECT_EQ(reg.ExportKeyToXML(L"x", noKey), -1);  // no export open
  ASSERT_EQ(reg.BeginExportToXML(), 0);
  // noKey was never opened, so exporting from it fails even with an export open.
  EXPECT_EQ(reg.ExportKeyToXML(L"x", noKey), -1);  // the source has no key open
  // An empty path closes the export with 0 and writes no file.
  EXPECT_EQ(reg.EndExportToXML(L""), 0);           // closed without writing
  EXPECT_FALSE(std::filesystem::exists(temp.folder() + "/none.xml"));

  // A failed begin with an empty path still leaves an importer open, so EndImportFromXML is still
  // needed.
  EXPECT_EQ(reg.BeginImportFromXML(L""), -1);
  EXPECT_NE(reg.GetXMLImporter(), nullptr);  // open until ended
  // A begin while an importer is open answers -1.
  EXPECT_EQ(reg.BeginImportFromXML(File("x.xml").c_str()), -1);
  EXPECT_EQ(reg.EndImportFromXML(), 0);
  EXPECT_EQ(reg.GetXMLImporter(), nullptr);
  // A missing file answers ERROR_FILE_NOT_FOUND, not -1.
  EXPECT_EQ(reg.BeginImportFromXML(File("missing.xml").c_str()), ERROR_FILE_NOT_FOUND);
  CNodestore doc;
  // A doc that was never loaded and an empty name are refused with -1.
  EXPECT_EQ(reg.ImportFromXML(L"", doc), -1);
}

TEST_F(Xml, Layout1DocumentIsMigratedOnImport) {
  // "ftp" scrambled per 8-bit character with the web-upload pair, as layout 1 did.
  CodingPair web = CodingPairs::Get(CodingUse::WebUpload);
  // Each byte of "ftp" has the running key added modulo 256, and the key then moves on through
  // NextKey with the clamped step.
  std::string scrambled;
  int key = web.start;
  for (char c : std::string("ftp")) {
    scrambled.push_back(static_cast<char>((static_cast<unsigned char>(c) + key) & 0xFF));
    key = CodedString::NextKey(key, CodedString::ClampStep(web.step));
  }
  // The document carries no layout attribute and stores the scrambled password as type 1 text.
  Write("old.xml",
        "<nodestore><key name=\"srv\">"
        "<value name=\"ServerAddress\" type=\"1\" data=\"1.2.3.4\"/>"
        "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>"
        "<value name=\"WebFTPPassword\" type=\"1\" data=\"" +
            WideToUtf8(AnsiToWide(scrambled)) +
            "\"/>"
            "</key></nodestore>");
  ASSERT_EQ(ImportFile(File("old.xml")), 0);
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Servers\\imported-srv"), 0);
  std::wstring out;
  EXPECT_EQ(reg.GetStr(L"ServerAddress", out), 0);
  EXPECT_EQ(out, L"1.2.3.4");
  // After the import the password decodes with the web-upload pair, so the old per-byte scrambling
  // was turned into the current coding.
  EXPECT_EQ(reg.GetCodedStr(L"WebFTPPassword", out, web.start, web.step), 0);
  EXPECT_EQ(out, L"ftp");
}

TEST_F(Xml, HostileDocumentsAreRefusedWhole) {
  // 100 nested keys, used as a document deeper than the loader accepts.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<key name=\"k\">";
  for (int i = 0; i < 100; ++i) deep += "</key>";
  struct Case {
    const char* what;
    std::string xml;
    // The cases marked true load as XML but must be refused by the import with
    // ERROR_INVALID_PARAMETER. In the "path" case a good value comes first, so a partial import
    // would show.
    bool loads;  // refused by the loader, else by the import
  } cases[] = {
      {"dtd",
       "<!DOCTYPE n [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
       "<nodestore layout=\"2\"><key name=\"a\"><value name=\"v\" type=\"1\" data=\"&e;\"/>"
       "</key></nodestore>",
       false},
      {"not ours", "<settings><key name=\"a\"/></settings>", false},
      {"bad number",
       "<nodestore layout=\"2\"><key name=\"a\"><value name=\"v\" type=\"4\" "
       "data=\"12x\"/></key></nodestore>",
       false},
      {"too deep", "<nodestore layout=\"2\">" + deep + "</nodestore>", false},
      {"path",
       "<nodestore layout=\"2\"><key name=\"ok\"><value name=\"v\" type=\"1\" data=\"R\"/>"
       "<key name=\"..\\..\\Email\"/></key></nodestore>",
       true},
      {"empty name", "<nodestore layout=\"2\"><key name=\"ok\"><key name=\"\"/></key></nodestore>",
       true},
      {"dot", "<nodestore layout=\"2\"><key name=\"ok\"><key name=\".\"/></key></nodestore>", true},
      {"dot dot", "<nodestore layout=\"2\"><key name=\"ok\"><key name=\"..\"/></key></nodestore>", true},
  };
  for (const Case& c : cases) {
    Write("hostile.xml", c.xml);
    long rc = ImportFile(File("hostile.xml"));
    // Every case must fail, whichever step refuses it.
    EXPECT_NE(rc, 0) << c.what;
    if (c.loads) {
      EXPECT_EQ(rc, ERROR_INVALID_PARAMETER) << c.what;
    }
    QFRegTool servers;
    servers.OpenKey(L"Servers");
    // Nothing may stay below Servers after a refusal, not even the valid parts of a document.
    EXPECT_TRUE(Names(servers, true).empty()) << c.what << ": something was imported";
    QFRegTool root;
    root.OpenKey();
    // The root must still hold only Servers, so no name such as ".." or a backslash path reached a
    // sibling key. It also means each later case starts from the same state.
    EXPECT_EQ(Names(root, true), std::vector<std::wstring>{L"Servers"}) << c.what;
  }
}

TEST_F(Xml, OtherTypesInADocumentAreSkipped) {
  // Type 11 is REG_QWORD and type 3 is REG_BINARY, both given as hex; only the type 1 string may
  // be imported.
  Write("types.xml",
        "<nodestore layout=\"2\"><key name=\"a\">"
        "<value name=\"q\" type=\"11\" hex=\"0102030405060708\"/>"
        "<value name=\"b\" type=\"3\" hex=\"45000000\"/>"
        "<value name=\"s\" type=\"1\" data=\"Rkept\"/></key></nodestore>");
  ASSERT_EQ(ImportFile(File("types.xml")), 0);
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(L"Servers\\imported-a"), 0);
  EXPECT_EQ(Names(reg, false), std::vector<std::wstring>{L"s"});
}

TEST_F(Xml, MissingLibraryFailsEveryCallAndIsReportedPerAttempt) {
  // Shuts down RVError so the log read at the end holds only this test's entries.
  RVError::Shutdown();
  // The temp folder holds no libnodestore.so, so every load must fail.
  CNodestore::SetLibraryFolder(Utf8ToWide(temp.folder()));  // no library there
  // Two passes must give exactly two "LoadLibrary Failed" entries, although three calls fail in
  // each pass.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QFRegTool reg;
    EXPECT_EQ(reg.BeginExportToXML(), -1);
    CNodestore other;  // the same attempt: no second report
    // A new document with no file also fails when the library cannot load.
    EXPECT_EQ(other.RegLoadXML(nullptr), -1);
    EXPECT_EQ(reg.EndExportToXML(File("x.xml").c_str()), -1);
  }
  std::wstring log = RVError::GetInstance()->GetLog();
  const std::wstring entry =
      L":\r\nUnable to Instantiate XML Registry library because nodestore.dll failed to "
      L"instantiate";
  std::size_t first = log.find(L"LoadLibrary Failed");
  ASSERT_NE(first, std::wstring::npos) << log;
  EXPECT_NE(log.find(entry), std::wstring::npos) << log;
  // Searching from just past the first entry finds the second; a search past the second must find
  // none.
  std::size_t second = log.find(L"LoadLibrary Failed", first + 1);
  EXPECT_NE(second, std::wstring::npos) << log;
  EXPECT_EQ(log.find(L"LoadLibrary Failed", second + 1), std::wstring::npos) << log;
  // Shut down again so later tests do not see these entries.
  RVError::Shutdown();
}

// Many keys and values are listed and found from remembered places (so that
// a large file is not read once per index or name); what is found must stay
// what a search from the start would find, through every change.
TEST_F(Xml, ManyKeysAreListedAndFoundAsOneByOneThroughChanges) {
  // 200 keys k0 to k199, each with a DWORD n equal to its index.
  std::string xml = "<nodestore layout=\"2\">";
  for (int i = 0; i < 200; ++i) xml += "<key name=\"k" + std::to_string(i) + "\"><value name=\"n\" type=\"4\" data=\"" +
                                       std::to_string(i) + "\"/></key>";
  // "K7" differs from "k7" only in case, so the lookup must choose between the two.
  xml += "<key name=\"K7\"><value name=\"n\" type=\"4\" data=\"1007\"/></key></nodestore>";  // a second "k7"
  Write("many.xml", xml);
  CNodestore doc;
  ASSERT_EQ(doc.RegLoadXML(File("many.xml").c_str()), 0);
  // Answers -1 when the key is missing, -2 when it exists without a readable n, and otherwise the
  // number.
  const auto number = [&](const wchar_t* name) -> long {
    CNodestore key;
    if (doc.RegOpenKeyW(name, key) != 0) return -1;
    DWORD value = 0;
    unsigned long size = 4;
    const long rc = key.RegQueryValueExW(L"n", nullptr, reinterpret_cast<unsigned char*>(&value), &size);
    key.RegCloseKey();
    return rc == 0 ? static_cast<long>(value) : -2;
  };
  // Lists every top-level key by index until enumeration answers nonzero.
  const auto names = [&] {
    std::vector<std::wstring> out;
    wchar_t name[300];
    for (unsigned long i = 0; doc.RegEnumKeyW(i, name, 300) == 0; ++i) out.emplace_back(name);
    return out;
  };
  std::vector<std::wstring> listed = names();
  // 201 keys in document order, with K7 last.
  ASSERT_EQ(listed.size(), 201u);
  EXPECT_EQ(listed[0], L"k0");
  EXPECT_EQ(listed[199], L"k199");
  EXPECT_EQ(listed[200], L"K7");
  // Out of order, backwards, and again from the start.
  wchar_t name[300];
  ASSERT_EQ(doc.RegEnumKeyW(150, name, 300), 0);
  EXPECT_STREQ(name, L"k150");
  ASSERT_EQ(doc.RegEnumKeyW(3, name, 300), 0);
  EXPECT_STREQ(name, L"k3");
  // Index 201 is one past the end.
  EXPECT_EQ(doc.RegEnumKeyW(201, name, 300), ERROR_NO_MORE_ITEMS);

  // Names match without regard to case, and the first match in document order wins: 7, not 1007.
  EXPECT_EQ(number(L"k7"), 7) << "the first of two equal names";
  EXPECT_EQ(number(L"K150"), 150) << "case ignored";
  EXPECT_EQ(number(L"k200"), -1);

  // A key deleted and one added: the list and the names follow.
  ASSERT_EQ(doc.RegEnumKeyW(100, name, 300), 0);
  CNodestore k100;
  ASSERT_EQ(doc.RegOpenKeyW(L"k100", k100), 0);
  ASSERT_EQ(k100.RegDeleteValueW(L"n"), 0);
  k100.RegCloseKey();
  ASSERT_EQ(doc.RegDeleteKeyW(L"k100"), 0);
  EXPECT_EQ(number(L"k100"), -1);
  ASSERT_EQ(doc.RegEnumKeyW(100, name, 300), 0);
  // With k100 gone, index 100 now names k101.
  EXPECT_STREQ(name, L"k101");
  ASSERT_EQ(doc.RegDeleteKeyW(L"k7"), 0);  // the first "k7" goes
  // Only the first "k7" is deleted, so the name now finds K7 and its 1007.
  EXPECT_EQ(number(L"k7"), 1007);
  CNodestore added;
  ASSERT_EQ(doc.RegCreateKeyExW(L"k300", added, nullptr), 0);
  added.RegCloseKey();
  listed = names();
  // 201 keys, minus k100 and k7, plus k300, gives 200, with k300 last.
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed.back(), L"k300");
  EXPECT_EQ(number(L"k300"), -2) << "found, without a value";
  doc.RegCloseXML();
}

// Keys of a few dozen values, filled in turns as an export or import moves
// between keys: every name is found, case ignored, once, and the lists
// follow a value deleted and set again and a key deleted.
TEST_F(Xml, KeysOfMiddlingListsFindEveryValueThroughChanges) {
  // In the file: the first of two equal names wins.
  std::string xml = "<nodestore layout=\"2\"><key name=\"loaded\">";
  // 30 values v0 to v29 holding their index, then V3 equal to 1003 as a second v3.
  for (int i = 0; i < 30; ++i) xml += "<value name=\"v" + std::to_string(i) + "\" type=\"4\" data=\"" + std::to_string(i) + "\"/>";
  xml += "<value name=\"V3\" type=\"4\" data=\"1003\"/></key></nodestore>";
  Write("middling.xml", xml);
  CNodestore doc;
  ASSERT_EQ(doc.RegLoadXML(File("middling.xml").c_str()), 0);
  // The loaded key and two new keys are filled in turns, switching keys on every value.
  CNodestore keys[3];
  ASSERT_EQ(doc.RegOpenKeyW(L"loaded", keys[0]), 0);
  ASSERT_EQ(doc.RegCreateKeyExW(L"a", keys[1], nullptr), 0);
  ASSERT_EQ(doc.RegCreateKeyExW(L"b", keys[2], nullptr), 0);
  // Each helper stores or reads a 4-byte DWORD; get answers -1 when the value cannot be read.
  const auto set = [](CNodestore& key, const std::wstring& name, DWORD value) {
    return key.RegSetValueExW(name.c_str(), REG_DWORD, reinterpret_cast<const unsigned char*>(&value), 4);
  };
  const auto get = [](CNodestore& key, const std::wstring& name) -> long {
    DWORD value = 0;
    unsigned long size = 4;
    return key.RegQueryValueExW(name.c_str(), nullptr, reinterpret_cast<unsigned char*>(&value), &size) == 0
               ? static_cast<long>(value)
               : -1;
  };
  // Counts values by index until enumeration fails; length is reset on each pass because the call
  // overwrites it.
  const auto count = [](CNodestore& key) {
    unsigned long n = 0;
    for (wchar_t name[64];; ++n) {
      unsigned long length = 64;
      if (key.RegEnumValueW(n, name, &length, nullptr, nullptr, nullptr) != 0) return n;
    }
  };
  // a gets 100 + i and b gets 200 + i for i from 0 to 39, alternating between the keys.
  for (int i = 0; i < 40; ++i)
    for (int k : {1, 2}) ASSERT_EQ(set(keys[k], L"v" + std::to_wstring(i), 100 * k + i), 0);
  // Set again under another case: the same value, no second one.
  for (int i = 0; i < 40; i += 3) ASSERT_EQ(set(keys[1], L"V" + std::to_wstring(i), 500 + i), 0);
  ASSERT_EQ(keys[2].RegDeleteValueW(L"v10"), 0);
  EXPECT_EQ(get(keys[2], L"v10"), -1);
  // Deleting v10 must leave its neighbour v11 at 211.
  EXPECT_EQ(get(keys[2], L"v11"), 211);
  ASSERT_EQ(set(keys[2], L"v10", 7), 0);
  // In the file the first v3 wins: 3, not 1003.
  EXPECT_EQ(get(keys[0], L"v3"), 3) << "the first of two equal names";
  EXPECT_EQ(get(keys[0], L"V29"), 29);
  EXPECT_EQ(get(keys[0], L"v30"), -1);
  for (int i = 0; i < 40; ++i) {
    // For example, i = 4 reads 104 and i = 3 reads 503; in b, v10 reads the 7 set after its
    // deletion.
    EXPECT_EQ(get(keys[1], L"v" + std::to_wstring(i)), i % 3 ? 100 + i : 500 + i) << i;
    EXPECT_EQ(get(keys[2], L"V" + std::to_wstring(i)), i == 10 ? 7 : 200 + i) << i;
  }
  // Each key holds 40 values: the case-variant sets and the re-added v10 made no duplicates.
  EXPECT_EQ(count(keys[1]), 40u);
  EXPECT_EQ(count(keys[2]), 40u);
  // A key deleted and made again starts empty.
  keys[2].RegCloseKey();
  // The key is closed before it is deleted, then made again under the same name.
  ASSERT_EQ(doc.RegDeleteKeyW(L"b"), 0);
  ASSERT_EQ(doc.RegCreateKeyExW(L"b", keys[2], nullptr), 0);
  EXPECT_EQ(get(keys[2], L"v5"), -1);
  EXPECT_EQ(count(keys[2]), 0u);
  // Deleting b leaves a unchanged.
  EXPECT_EQ(get(keys[1], L"v5"), 105);
  for (CNodestore& key : keys) key.RegCloseKey();
  doc.RegCloseXML();
}

// A new document (an export's) keeps the content of keys nobody holds open
// out of memory: it saves byte for byte as a loaded document given the same
// calls, and a key opened again, changed or deleted afterwards is whole.
TEST_F(Xml, KeysOfANewDocumentClosedMeanwhileSaveAndReadBackWhole) {
  // The texts hold XML special characters, tabs and line breaks, U+1D11E outside the BMP, a \x01
  // control character, 5000 characters and an empty string.
  const std::wstring texts[] = {L"a&b<c>\"d'\tx\ny\rz", L"\u00DCn\u00EFc\u00F8d\u00E9 \U0001D11E", L"\x01 hex",
                                std::wstring(5000, L'w'), L""};
  const auto text = [](CNodestore& key, const wchar_t* name, const std::wstring& value) {
    // Stored as UTF-16LE plus two zero bytes; the size passed includes the terminator.
    const std::string bytes = WideToUtf16LE(value) + std::string(2, '\0');
    return key.RegSetValueExW(name, REG_SZ, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned long>(bytes.size()));
  };
  const auto number = [](CNodestore& key, const wchar_t* name, DWORD value) {
    return key.RegSetValueExW(name, REG_DWORD, reinterpret_cast<const unsigned char*>(&value), 4);
  };
  // The 20000-byte buffer holds the longest text, 5000 characters × 2 + 2 = 10002 bytes. Two bytes
  // are dropped for the terminator, and under two bytes counts as missing.
  const auto textOf = [](CNodestore& key, const wchar_t* name) {
    unsigned char data[20000];
    unsigned long size = sizeof data;
    if (key.RegQueryValueExW(name, nullptr, data, &size) != 0 || size < 2) return std::wstring(L"<missing>");
    return Utf16LEToWide(std::string(reinterpret_cast<const char*>(data), size - 2));
  };
  // The same calls on a document made new and on one loaded from an empty file.
  const auto fill = [&](CNodestore& doc) {
    CNodestore open;
    // "held" stays open through the whole fill and is written to midway, while every other key is
    // closed after its own values.
    ASSERT_EQ(doc.RegCreateKeyExW(L"held", open, nullptr), 0);  // open at the save
    for (int i = 0; i < 80; ++i) {
      const std::wstring name = L"k" + std::to_wstring(i);
      CNodestore key, deep;
      ASSERT_EQ(doc.RegCreateKeyExW(name.c_str(), key, nullptr), 0);
      for (std::size_t t = 0; t < std::size(texts); ++t)
        ASSERT_EQ(text(key, (L"t" + std::to_wstring(t)).c_str(), texts[t]), 0);
      for (int v = 0; v < 20; ++v) ASSERT_EQ(number(key, (L"n" + std::to_wstring(v)).c_str(), i * 100 + v), 0);
      // Both nested levels are made by one call.
      ASSERT_EQ(key.RegCreateKeyExW(L"JoinParams\\plugin", deep, nullptr), 0);
      ASSERT_EQ(text(deep, L"-1", name), 0);
      deep.RegCloseKey();
      key.RegCloseKey();
      if (i == 40) {
        ASSERT_EQ(number(open, L"set", 1), 0);
      }
    }
    CNodestore empty, again, top;
    ASSERT_EQ(doc.RegCreateKeyExW(L"empty", empty, nullptr), 0);
    empty.RegCloseKey();
    // Opened again after it was closed: changed, and given a key and a value.
    ASSERT_EQ(doc.RegOpenKeyW(L"K5", again), 0);
    EXPECT_EQ(textOf(again, L"t0"), texts[0]);
    // "N3" overwrites the value written as n3; the read-back later expects 7.
    ASSERT_EQ(number(again, L"N3", 7), 0);
    ASSERT_EQ(again.RegDeleteValueW(L"t4"), 0);
    CNodestore added;
    ASSERT_EQ(again.RegCreateKeyExW(L"Buddies", added, nullptr), 0);
    added.RegCloseKey();
    again.RegCloseKey();
    // Deleted from the bottom up, plugin before JoinParams.
    ASSERT_EQ(doc.RegDeleteKeyW(L"k7\\JoinParams\\plugin"), 0);
    ASSERT_EQ(doc.RegDeleteKeyW(L"k7\\JoinParams"), 0);
    // k8 still has JoinParams below it, so its deletion must fail.
    EXPECT_NE(doc.RegDeleteKeyW(L"k8"), 0) << "a key with subkeys stays";
    ASSERT_EQ(doc.RegOpenKeyW(L"k9\\JoinParams\\plugin", again), 0);
    ASSERT_EQ(again.RegDeleteValueW(L"-1"), 0);
    again.RegCloseKey();
    ASSERT_EQ(doc.RegDeleteKeyW(L"k9\\JoinParams\\plugin"), 0);
    ASSERT_EQ(doc.RegDeleteKeyW(L"k9\\JoinParams"), 0);
    ASSERT_EQ(doc.RegOpenKeyW(L"k9", again), 0);
    // k9 is emptied of all values and subkeys before it is deleted.
    for (std::size_t t = 0; t < std::size(texts); ++t) ASSERT_EQ(again.RegDeleteValueW((L"t" + std::to_wstring(t)).c_str()), 0);
    for (int v = 0; v < 20; ++v) ASSERT_EQ(again.RegDeleteValueW((L"n" + std::to_wstring(v)).c_str()), 0);
    again.RegCloseKey();
    ASSERT_EQ(doc.RegDeleteKeyW(L"k9"), 0);
    // A value set on the document's root itself.
    ASSERT_EQ(number(doc, L"onTop", 3), 0);
    open.RegCloseKey();
  };
  Write("empty.xml", "<nodestore layout=\"2\"/>");
  CNodestore made, loaded;
  // A null path makes a new, empty document, where the other one is loaded from an empty file.
  ASSERT_EQ(made.RegLoadXML(nullptr), 0);
  ASSERT_EQ(loaded.RegLoadXML(File("empty.xml").c_str()), 0);
  fill(made);
  fill(loaded);
  ASSERT_EQ(made.RegSaveXML(File("made.xml").c_str()), 0);
  ASSERT_EQ(loaded.RegSaveXML(File("loaded.xml").c_str()), 0);
  const auto read = [this](const char* name) {
    std::ifstream in(temp.folder() + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string saved = read("made.xml");
  // 80 keys with a 5000-character text each already give more than 400000 bytes.
  EXPECT_GT(saved.size(), 500000u);
  // Both documents got the same calls, so their saved files must be identical byte for byte.
  EXPECT_EQ(saved, read("loaded.xml"));

  // Read back from the new document, then saved again unchanged.
  wchar_t name[300];
  std::vector<std::wstring> keys;
  for (unsigned long i = 0; made.RegEnumKeyW(i, name, 300) == 0; ++i) keys.emplace_back(name);
  // held, the 79 remaining k keys and empty make 81. keys[10] is k10 because k9 is gone.
  ASSERT_EQ(keys.size(), 81u);
  EXPECT_EQ(keys.front(), L"held");
  EXPECT_EQ(keys[10], L"k10");
  EXPECT_EQ(keys.back(), L"empty");
  CNodestore k5, plugin;
  ASSERT_EQ(made.RegOpenKeyW(L"k5", k5), 0);
  for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(textOf(k5, (L"t" + std::to_wstring(t)).c_str()), texts[t]) << t;
  EXPECT_EQ(textOf(k5, L"t4"), L"<missing>");
  DWORD n3 = 0;
  unsigned long size = 4;
  // Asked as "n3", it finds the value written as "N3".
  EXPECT_EQ(k5.RegQueryValueExW(L"n3", nullptr, reinterpret_cast<unsigned char*>(&n3), &size), 0);
  EXPECT_EQ(n3, 7u);
  ASSERT_EQ(k5.RegOpenKeyW(L"JoinParams\\plugin", plugin), 0);
  EXPECT_EQ(textOf(plugin, L"-1"), L"k5");
  plugin.RegCloseKey();
  k5.RegCloseKey();
  EXPECT_NE(made.RegOpenKeyW(L"k7\\JoinParams", plugin), 0);
  EXPECT_NE(made.RegOpenKeyW(L"k9", plugin), 0);
  ASSERT_EQ(made.RegSaveXML(File("again.xml").c_str()), 0);
  // Saving again without changes must give the same bytes.
  EXPECT_EQ(read("again.xml"), saved);

  // A key still open when its document is closed: closing it later is no fault.
  CNodestore late;
  // late is still open when its document closes and must still read and close.
  ASSERT_EQ(made.RegOpenKeyW(L"k1", late), 0);
  made.RegCloseXML();
  EXPECT_EQ(textOf(late, L"t1"), texts[1]);
  late.RegCloseKey();
  loaded.RegCloseXML();
}

TEST(Nodestore, ExportsExactlyItsEntryPoints) {
  std::string lib = BinDir() + "/libnodestore.so";
  ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
  // nm lists the dynamic symbols the library defines, one "address type name" line each.
  FILE* nm = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[400];
    // Skips the address, reads the type letter and a name of up to 399 characters; lines without
    // both are ignored.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) exported.insert(name);
  }
  // A nonzero status means nm itself failed, so the list cannot be trusted.
  ASSERT_EQ(pclose(nm), 0) << "nm failed";
  // The sets must be equal, so an extra exported symbol fails as well as a missing one.
  EXPECT_EQ(exported, (std::set<std::string>{"RVRegCloseKey", "RVRegCloseXML", "RVRegCreateKeyEx",
                                             "RVRegDeleteKey", "RVRegDeleteValue", "RVRegEnumKey",
                                             "RVRegEnumValue", "RVRegGetNeedsConversion",
                                             "RVRegLoadXML", "RVRegOpenKey", "RVRegQueryValueEx",
                                             "RVRegSaveXML", "RVRegSetValueEx"}));
}

}  // namespace

}  // namespace test_QFRegToolXml
