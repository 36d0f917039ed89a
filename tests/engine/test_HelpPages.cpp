// The help that the build installs beside the program (and beside the test
// programs): whole, self-contained, and naming exactly the template tags
// that the web output replaces.
#include "engine/web/WebJobFixture.h"

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "win/module.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, with no newline translation, so an installed copy and its
// source compare byte for byte; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The help pages of the source tree.
fs::path SourcePages() {
  // With RV_TEST_DATA unset the path starts from the current folder, so the result then depends on
  // where the tests are run from.
  const char* data = std::getenv("RV_TEST_DATA");
  return fs::path(data ? data : ".") / ".." / "app" / "help";
}

// The four entities are undone in this order, with "&amp;" last, so "&amp;lt;" yields "&lt;" and
// not "<". Each search starts again from the beginning of the text.
std::string Unescaped(std::string text) {
  for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), character);
  return text;
}

// Keeps the chosen capture group (group 1 unless stated) of every match. A set is used, so
// repeated values count once and come out sorted.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 1) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[group]);
  return found;
}

}  // namespace

TEST(HelpPages, InstalledBesideTheProgramAndTheTestPrograms) {
  // Fails here when the source help folder is not found, before the loops below compare anything
  // against it.
  ASSERT_TRUE(fs::is_regular_file(SourcePages() / "index.html")) << SourcePages();
  // Both install places are checked: the test programs' folder from BinDir, and the folder of the
  // running program as win::GetProgramFolder reports it.
  for (const fs::path& folder : {fs::path(BinDir()), fs::path(win::WideToUtf8(win::GetProgramFolder()))}) {
    SCOPED_TRACE(folder.string());
    // Every file of the source help folder, not only pages, needs an identical copy under "help"
    // in each folder. An extra installed file goes unnoticed.
    for (const fs::directory_entry& page : fs::directory_iterator(SourcePages())) {
      const fs::path installed = folder / "help" / page.path().filename();
      ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
      EXPECT_EQ(ReadFile(installed), ReadFile(page.path())) << installed;
    }
  }
}

TEST(HelpPages, SelfContainedAndEveryLinkLeadsSomewhere) {
  const fs::path folder = fs::path(BinDir()) / "help";
  // Only .html files are checked for structure and links; any other file in the folder is skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string page = ReadFile(entry.path());
    // rfind with position 0 matches only at the start, so the doctype must be the very first bytes
    // of the file.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    // Nothing is fetched: no scripts, frames, linked style sheets or
    // pictures, no style that names an address.
    for (const char* loads : {"<script", "<link", "<iframe", "<img", "<object", "<embed", "src=", "url(", "@import"})
      EXPECT_EQ(page.find(loads), std::string::npos) << loads;
    // Ids are gathered from the whole page; a link "#x" passes when any element carries id="x".
    const std::set<std::string> ids = Matches(page, std::regex("id=\"([^\"]+)\""));
    for (const std::string& href : Matches(page, std::regex("href=\"([^\"]*)\""))) {
      SCOPED_TRACE(href);
      // True only when the href begins with '#', i.e. a place on this same page.
      if (href.rfind('#', 0) == 0) {
        EXPECT_TRUE(ids.count(href.substr(1))) << "no such place on the page";
      } else {
        // Another page of the help, perhaps with a place on it.
        EXPECT_EQ(href.find(':'), std::string::npos) << "a link out of the help";
        // Only the part before any '#' must be a file of the installed help: "tags.html#head"
        // checks tags.html and not the place on it. An empty href names the folder itself and
        // fails.
        EXPECT_TRUE(fs::is_regular_file(folder / href.substr(0, href.find('#'))));
      }
    }
  }
}

TEST(HelpPages, TheTemplateTagsAreExactlyThoseTheWebOutputReplaces) {
  std::string pages;
  // All files of the folder are joined, not only .html ones, so a tag documented in any of them
  // counts.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(BinDir()) / "help"))
    pages += ReadFile(entry.path());
  std::set<std::string> documented;
  // Only text inside <code class="tag"> counts as documenting a tag. Entities are undone so that
  // "&lt;head&gt;" compares as "<head>".
  for (const std::string& tag : Matches(pages, std::regex("<code class=\"tag\">([^<]*)</code>")))
    documented.insert(Unescaped(tag));
  const std::set<std::string> language = {
      "<head>",
      "<insert credits>",
      "<insert servername>",
      "<insert servernamevert>",
      "<insert serverport>",
      "<insert serverportvert>",
      "<insert serveraddress>",
      "<insert serveraddressvert>",
      "<insert servertype>",
      "<insert servertypevert>",
      "<insert auxstat>",
      "<insert auxstatvert>",
      "<insert totalusers>",
      "<insert maxusers>",
      "<insert status>",
      "<insert userstabtitle>",
      "<insert propertiestabtitle>",
      "<insert timestamp>",
      "<insert datestamp>",
      "<insert timezone>",
      "<insert refreshrate>",
      "<insert userstable>",
      "<insert propertiestable>",
  };
  // Set equality fails both ways: for a tag the help documents that the list lacks, and for a
  // listed tag the help leaves out.
  EXPECT_EQ(documented, language);

  // Each one as written in the help is replaced by the web output.
  TempDir templates{"rvhelp"};
  std::ofstream(templates / "CSSTemplate.css", std::ios::binary) << "body{}";
  WebJob job;
  webtest::FillJob(job);
  // Templates are read from the temporary folder, which holds only the style sheet written above,
  // so installed templates cannot affect the pages rendered here.
  job.templateFolder = templates.Path().wstring();
  for (const std::string& tag : documented) {
    SCOPED_TRACE(tag);
    const std::string page = webtest::Page(tag, job);
    // A tag the web output does not know comes back as itself plus the CR LF line end, so that
    // exact result means it was not replaced.
    EXPECT_NE(page, tag + "\r\n") << "copied unchanged: no tag of the template language";
    EXPECT_FALSE(page.empty());
  }
}
