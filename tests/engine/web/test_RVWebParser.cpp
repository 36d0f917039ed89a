// The template language: which texts are tags, what each tag writes, the
// escaping and the vertical form, the tables, the style file, and the line
// ends of what is read and written.
#include "engine/web/WebJobFixture.h"

#include "support/ErrorEntries.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <regex>

namespace fs = std::filesystem;
using webtest::Page;

namespace {

class RVWebParserTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    webtest::FillJob(job);
    job.templateFolder = folder.Path().wstring();
    std::ofstream(folder / "CSSTemplate.css", std::ios::binary) << "body{}\n.a{}";
  }
  std::string Line(const std::string& text) { return Page(text, job); }

  TempDir folder{"rvweb"};
  WebJob job;
};

TEST_F(RVWebParserTest, TagsAreReplacedAndEverythingElseIsCopied) {
  const std::string kUsers =
      "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" class=userTable>\r\n"
      "<tr class=headerRowColor>\r\n<td class=userTable>Name</td>\r\n<td class=userTable>Score</td>\r\n</tr>\r\n"
      "<tr class=oddRowColor>\r\n<td class=userTable>&lt;b&gt;Bob&lt;/b&gt;</td>\r\n<td class=userTable>10</td>\r\n</tr>\r\n"
      "<tr class=evenRowColor>\r\n<td class=userTable>Al &amp; Co</td>\r\n<td class=userTable>-1</td>\r\n</tr>\r\n"
      "</table>";
  const std::string kRules =
      "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" class=rulesTable>\r\n"
      "<tr class=headerRowColor>\r\n<td class=rulesTable>Rule</td>\r\n<td class=rulesTable>Value</td>\r\n</tr>\r\n"
      "<tr class=oddRowColor>\r\n<td class=rulesTable>g_gametype</td>\r\n<td class=rulesTable>0</td>\r\n</tr>\r\n"
      "</table>";
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"<INSERT   ServerName>", "A&amp;B"},
      {"<insert\t servername>", "A&amp;B"},
      {"<insert servername >", "<insert servername >"},
      {"< insert servername>", "< insert servername>"},
      {"<insertservername>", "<insertservername>"},
      {"<insert servername vert>", "<insert servername vert>"},
      {"<insert servernamevert>", "A<BR>&amp;<BR>B<BR>"},
      {"<insert SERVERNAMEVERT>", "A<BR>&amp;<BR>B<BR>"},
      {"<insert servertype>", "Quake &lt;3&gt;"},
      {"<insert servertypevert>", "Q<BR>u<BR>a<BR>k<BR>e<BR> <BR>&lt;<BR>3<BR>&gt;<BR>"},
      {"<insert serverport>", "27960"},
      {"<insert serverportvert>", "2<BR>7<BR>9<BR>6<BR>0<BR>"},
      {"<insert serveraddress>", "127.0.0.1"},
      {"<insert auxstat>|<insert auxstatvert>", "q3dm17|q<BR>3<BR>d<BR>m<BR>1<BR>7<BR>"},
      {"<insert totalusers><insert maxusers>", "716"},
      {"<insert totalusersvert>", "<insert totalusersvert>"},
      {"<insert status>", "Up &quot;fine&quot;"},
      {"<insert refreshrate>s", "120s"},
      {"[<insert userstabtitle>|<insert propertiestabtitle>]", "[Players|Rules]"},
      {"<insert userstable>", kUsers},
      {"<insert propertiestable>", kRules},
      {"<insert unknown>", "<insert unknown>"},
      {"x<insert servername", "x<insert servername"},
      {"<<insert servername>>", "<A&amp;B>"},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Line(c.in), c.out + "\r\n") << c.in;
  const std::string wide(256, 'w');
  EXPECT_EQ(Line(wide), wide + "\r\n");
  EXPECT_EQ(Line(""), "");  // an empty template has no line
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(RVWebParserTest, VerticalFormKeepsEntitiesWhole) {
  job.serverName = L"\"q'";
  EXPECT_EQ(Line("<insert servername>"), "&quot;q&#39;\r\n");
  EXPECT_EQ(Line("<insert servernamevert>"), "&quot;<BR>q<BR>&#39;<BR>\r\n");
  job.serverName.clear();
  EXPECT_EQ(Line("[<insert servernamevert>]"), "[]\r\n");
}

TEST_F(RVWebParserTest, EscapingNeverEscapesTwice) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {{L"A&B", L"A&amp;B"},
               {L"&amp;", L"&amp;amp;"},
               {L"<a href=\"x\">", L"&lt;a href=&quot;x&quot;&gt;"},
               // A single-quoted attribute is closed by none of them.
               {L"x' onmouseover='alert(1)", L"x&#39; onmouseover=&#39;alert(1)"},
               {L"&#39;", L"&amp;#39;"},
               {L"plain", L"plain"},
               {L"", L""}};
  for (const auto& c : cases) {
    std::wstring text = c.in;
    RVWebParser::EscapeHtml(text);
    EXPECT_EQ(text, c.out);
  }
}

TEST_F(RVWebParserTest, TextOutsideAsciiIsWrittenInTheAnsiCodePage) {
  job.serverName = L"M\u00fcller \u20ac";
  EXPECT_EQ(Line("<insert servername>"), "M\xfcller \x80\r\n");
}

TEST_F(RVWebParserTest, MissingTablesWriteNothing) {
  job.snapshot.tables.clear();
  EXPECT_EQ(Line("[<insert userstable>|<insert propertiestable>|<insert userstabtitle>|<insert propertiestabtitle>]"),
            "[|||]\r\n");
  // No users table named: the first table is the rules table.
  webtest::FillJob(job = WebJob{});
  job.snapshot.usersTableId.clear();
  job.snapshot.tables.erase(job.snapshot.tables.begin() + 1);
  EXPECT_NE(Line("<insert propertiestable>").find("class=rulesTable>\r\n<tr class=headerRowColor>\r\n<td class=rulesTable>Name"),
            std::string::npos);
  EXPECT_EQ(Line("<insert userstable>"), "\r\n");
}

TEST_F(RVWebParserTest, UsersTableWithoutRowsKeepsHeaderAndEnd) {
  job.snapshot.tables[0] = webtest::Table(L"UsersTable", L"Players", {L"Name"}, {});
  EXPECT_EQ(Line("<insert userstable>"),
            "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" class=userTable>\r\n<tr class=headerRowColor>\r\n"
            "<td class=userTable>Name</td>\r\n</tr>\r\n</table>\r\n");
}

TEST_F(RVWebParserTest, PropertiesTitleSkipsTablesWithoutName) {
  job.snapshot.tables.insert(job.snapshot.tables.begin(), webtest::Table(L"TeamTable", L"", {L"Team"}, {}));
  EXPECT_EQ(Line("<insert propertiestabtitle>"), "Rules\r\n");
  // The table itself is the first other table, named or not.
  EXPECT_NE(Line("<insert propertiestable>").find("<td class=rulesTable>Team</td>"), std::string::npos);
}

TEST_F(RVWebParserTest, HeadKeepsItsCaseAndBringsTheStyleFileWithCrLf) {
  EXPECT_EQ(Line("<HeAd><title>"), "<HeAd>body{}\r\n.a{}<title>\r\n");
  EXPECT_TRUE(ErrorEntries().empty());
}

// Only a regular file of at most 16 MB is the style file; anything else
// leaves the "<head>" alone and is reported once, plainly, without ever
// waiting on what the name is.
TEST_F(RVWebParserTest, StyleFileThatCannotBeUsedIsReportedOnceAndLeftOut) {
  const fs::path style = folder / "CSSTemplate.css";
  const std::wstring shown = style.wstring();
  const std::wstring without = L"; the pages were made without it.";
  const struct {
    const char* what;
    std::function<void()> make;
    std::wstring text;
  } cases[] = {
      {"missing", [] {}, L"CSSTemplate.css could not be found in " + job.templateFolder + without},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(style.c_str(), 0600), 0); },
       shown + L" is a named pipe, not a style file" + without},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", style); },
       shown + L" is a device, not a style file" + without},
      {"a folder", [&] { fs::create_directory(style); }, shown + L" is a folder, not a style file" + without},
      {"larger than 16 MB", [&] {
         std::ofstream(style).close();
         fs::resize_file(style, (std::uintmax_t{16} << 20) + 1);
       },
       shown + L" holds more than 16 MB, more than a style file may" + without},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrorLog();
    fs::remove_all(style);
    c.make();
    WebJob fresh;
    fresh.templateFolder = job.templateFolder;
    EXPECT_EQ(Page("<head>a\n<HEAD>b", fresh), "<head>a\r\n<HEAD>b\r\n");
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Web Parser Error");
    EXPECT_EQ(errors[0].text, c.text);
  }
  // 16 MB exactly is still a style file.
  fs::remove_all(style);
  std::ofstream(style).close();
  fs::resize_file(style, std::uintmax_t{16} << 20);
  WebJob fresh;
  fresh.templateFolder = job.templateFolder;
  ClearErrorLog();
  EXPECT_EQ(Page("<head>", fresh).size(), 6 + (std::size_t{16} << 20) + 2);
  EXPECT_TRUE(ErrorEntries().empty());
}

// The style file is read at a pass's first "<head>" and copied from there at
// every later one, of this page and the pass's other pages.
TEST_F(RVWebParserTest, StyleFileIsReadOncePerJob) {
  EXPECT_EQ(Line("<head>"), "<head>body{}\r\n.a{}\r\n");
  std::ofstream(folder / "CSSTemplate.css", std::ios::binary) << "changed{}";
  EXPECT_EQ(Line("<head><head>"), "<head>body{}\r\n.a{}<head>body{}\r\n.a{}\r\n");
  WebJob next;
  next.templateFolder = job.templateFolder;
  EXPECT_EQ(Page("<head>", next), "<head>changed{}\r\n");
}

// A page never grows past 64 MB: a large style file at many "<head>" tags
// (here 100 MB) is cut before the bound.
TEST_F(RVWebParserTest, PageIsCutAtItsBound) {
  std::ofstream(folder / "CSSTemplate.css", std::ios::binary) << std::string(1 << 20, 's');
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<head>\n";
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RVWebParser::ProcessTemplate(text, out, &job), RVWebParser::Outcome::TooLarge);
  std::fflush(out);
  const long size = std::ftell(out);
  std::fclose(out);
  EXPECT_LE(size, static_cast<long>(RVWebParser::kMaxPageBytes));
  EXPECT_GT(size, static_cast<long>(RVWebParser::kMaxPageBytes - (2 << 20)));
}

// A quit is seen between any two pieces written, also within one line: a
// template of one long line stops where it was asked to.
TEST_F(RVWebParserTest, StopIsSeenWithinALine) {
  const std::string text(8 << 20, 'x');
  int asked = 0;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RVWebParser::ProcessTemplate(text, out, &job, [&] { return ++asked > 1000; }),
            RVWebParser::Outcome::Stopped);
  std::fflush(out);
  EXPECT_EQ(std::ftell(out), 1000);
  std::fclose(out);
}

TEST_F(RVWebParserTest, LineEndsAreReadAsLfOrCrLfAndWrittenAsCrLf) {
  EXPECT_EQ(Page("a\r\nb\nc", job), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Page("a\r\n\r\n", job), "a\r\n\r\n");
  // A CR that ends no line is text.
  EXPECT_EQ(Page("a\rb\n", job), "a\rb\r\n");
}

TEST_F(RVWebParserTest, TimeStampAndDateStampAreTheSameAsctimeLine) {
  const std::regex shape(
      R"(([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})\r\n\|\1\r\n\|[^\r\n]*\r\n)");
  // Two reads of the clock may straddle a second; one of three tries will not.
  std::string page;
  bool matched = false;
  for (int i = 0; i < 3 && !matched; ++i)
    matched = std::regex_match(page = Line("<insert timestamp>|<insert datestamp>|<insert timezone>"), shape);
  EXPECT_TRUE(matched) << page;
}

TEST_F(RVWebParserTest, CreditsBlockIsWrittenForEachTag) {
  const std::string page = Line("<insert credits><insert credits>");
  const std::string head = "<STYLE>.QuillfeatherText{color:black;}.QuillfeatherLinkText{color:darkblue;}";
  const auto first = page.find(head);
  ASSERT_EQ(first, 0u) << page;
  EXPECT_NE(page.find(head, 1), std::string::npos);
  EXPECT_NE(page.find("class=QuillfeatherText>This page was generated by Ravensight<br>"), std::string::npos);
  EXPECT_EQ(page.find('\n'), page.size() - 1);
}

}  // namespace
