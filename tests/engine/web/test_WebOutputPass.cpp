// A web output pass into the local folder: which templates become pages and
// how often, the checks that end a pass with their message, the template
// folder met again as the output folder, a page that cannot be opened,
// files that are no regular files or too large (named once), the style
// file's one read, a missing style file told once, pages replaced whole
// (a page past its bound or a quit leaves the last whole page).
#include "engine/web/WebServerFixture.h"

#include "win/text.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdint>

namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::WriteFile;

namespace {

class WebOutputPassTest : public webtest::WebServerTest {};

TEST_F(WebOutputPassTest, EveryTemplateBecomesOnePageFromTheSnapshot) {
  WriteFile(templates / "a.html", "<head><insert servername>\r\n<insert totalusers>/<insert maxusers> "
                                  "<insert auxstat>\n<insert userstable>");
  WriteFile(templates / "b.HTM", "<insert userstabtitle>");
  WriteFile(templates / "c.php", "php");
  WriteFile(templates / "d.txt", "not a template");
  fs::create_directory(templates / "e.html");  // a folder is no template
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(ErrorEntries().empty()) << RVError::GetInstance()->GetLog().size();
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(pages.Path())) made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"a.html", "b.HTM", "c.php"}));
  EXPECT_EQ(ReadFile(pages / "a.html"),
            "<head>p{}Srv &quot;1&quot;\r\n2/8 q3dm6\r\n"
            "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" class=userTable>\r\n<tr class=headerRowColor>\r\n"
            "<td class=userTable>Name</td>\r\n</tr>\r\n<tr class=oddRowColor>\r\n<td class=userTable>&lt;Bob&gt;</td>\r\n"
            "</tr>\r\n</table>\r\n");
  EXPECT_EQ(ReadFile(pages / "b.HTM"), "Players\r\n");
  // A second pass writes the pages afresh, not after the old ones.
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ReadFile(pages / "b.HTM"), "Players\r\n");
}

TEST_F(WebOutputPassTest, ChecksEndThePassWithTheirMessage) {
  WriteFile(templates / "a.html", "x");
  const fs::path file = templates / "file";
  WriteFile(file, "");
  const std::wstring missing = (templates / "missing").wstring();
  const struct {
    const char* what;
    bool ftp, local;
    std::wstring templateFolder, localFolder;
    std::wstring text;
  } cases[] = {
      {"no output", false, false, templates.Path().wstring(), pages.Path().wstring(),
       L"Neither the local nor the FTP output was selected for server \"Srv \"1\"\" so web processing could not be "
       L"completed."},
      {"no template folder", false, true, missing, pages.Path().wstring(),
       L"Couldn't find the template path - \r\n" + missing},
      {"template folder is a file", false, true, file.wstring(), pages.Path().wstring(),
       L"Specified path was not a directory - \r\n" + file.wstring()},
      {"no local folder", false, true, templates.Path().wstring(), missing,
       L"Couldn't find the cache path - \r\n" + missing},
      {"local folder is a file", false, true, templates.Path().wstring(), file.wstring(),
       L"Specified path was not a directory - \r\n" + file.wstring()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrorLog();
    Change([&](RVSettings& s) {
      s.SetWebFinalLoc(L"");
      s.SetWebTemplateLoc(c.templateFolder);
      s.SetWebFinalLoc(c.localFolder);
      s.SetWebFTPEnable(c.ftp);
      s.SetWebLocalEnable(c.local);
    });
    ASSERT_TRUE(RunPass());
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Web Parser Error");
    EXPECT_EQ(errors[0].text, c.text);
    EXPECT_FALSE(fs::exists(pages / "a.html"));
  }
}

TEST_F(WebOutputPassTest, TemplateFolderMetAgainAsOutputFolderIsRefusedAndWebOutputTurnedOff) {
  const std::string kTemplate = "<insert servername>";
  WriteFile(templates / "a.html", kTemplate);
  fs::create_directory_symlink(templates.Path(), pages / "link");
  const std::wstring spellings[] = {templates.Path().wstring() + L"/", templates.Path().wstring() + L"/./",
                                    (pages / "link").wstring()};
  for (const std::wstring& local : spellings) {
    SCOPED_TRACE(win::WideToUtf8(local));
    ClearErrorLog();
    Change([&](RVSettings& s) {
      ASSERT_EQ(s.SetWebFinalLoc(local), RV_OK);  // not the same text
      s.SetWebEnable(true);
    });
    ASSERT_TRUE(RunPass());
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Settings Error");
    EXPECT_EQ(errors[0].text,
              L"The Template and Local directories cannot be the same. Automatic web parsing was turned off as a "
              L"precaution.");
    EXPECT_EQ(ReadFile(templates / "a.html"), kTemplate);  // the template is intact
    settings->ReadLock();
    EXPECT_FALSE(settings->GetWebEnable());
    settings->ReadUnlock();
  }
}

TEST_F(WebOutputPassTest, PageThatCannotBeOpenedIsReportedOnceAndTheOthersAreMade) {
  WriteFile(templates / "a.html", "a");
  WriteFile(templates / "b.html", "b");
  WriteFile(templates / "c.htm", "c");
  fs::create_directory(pages / "b.html");  // in the way of the page
  ASSERT_TRUE(RunPass());
  const auto errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Web Parser Error");
  EXPECT_EQ(errors[0].text, (pages / "b.html").wstring() + L" could not be opened for output.");
  EXPECT_EQ(ReadFile(pages / "a.html"), "a\r\n");
  EXPECT_EQ(ReadFile(pages / "c.htm"), "c\r\n");
}

// A template, or a page in the local folder, that is no regular file (a
// named pipe, a link to an endless device) or a template larger than 16 MB
// is refused with its reason, never waited on; the other pages are made.
TEST_F(WebOutputPassTest, FilesThatAreNoRegularFilesOrTooLargeAreRefusedAndTheOthersMade) {
  WriteFile(templates / "a.html", "a");
  ASSERT_EQ(mkfifo((templates / "b.html").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", templates / "c.html");
  std::ofstream(templates / "d.html").close();
  fs::resize_file(templates / "d.html", std::uintmax_t{20} << 30);  // sparse
  fs::create_symlink(templates / "gone", templates / "e.html");
  WriteFile(templates / "f.htm", "f");
  ASSERT_EQ(mkfifo((pages / "f.htm").c_str(), 0600), 0);
  ASSERT_TRUE(RunPass());
  std::vector<std::wstring> texts;
  for (const auto& error : ErrorEntries()) {
    EXPECT_EQ(error.title, L"Web Parser Error");
    texts.push_back(error.text);
  }
  const auto shown = [&](const char* name) { return (templates / name).wstring(); };
  EXPECT_EQ(texts, (std::vector<std::wstring>{
                       shown("b.html") + L" is a named pipe, not a template; no page was made of it.",
                       shown("c.html") + L" is a device, not a template; no page was made of it.",
                       shown("d.html") + L" holds more than 16 MB, more than a template may; no page was made of it.",
                       shown("e.html") + L" is a link to nothing, not a template; no page was made of it.",
                       (pages / "f.htm").wstring() + L" could not be opened for output.",
                   }));
  EXPECT_EQ(ReadFile(pages / "a.html"), "a\r\n");
  for (const char* name : {"b.html", "c.html", "d.html", "e.html"}) EXPECT_FALSE(fs::exists(pages / name)) << name;
  // Named once: the passes after it, at every refresh, say nothing more.
  ClearErrorLog();
  ASSERT_TRUE(RunPass());
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(ErrorEntries().empty());
  EXPECT_EQ(ReadFile(pages / "a.html"), "a\r\n");
}

// The style file is optional: when it is missing or refused, that is told
// once with its folder, and again only after it was there (or its reason
// changed); the pages are made without it each time.
TEST_F(WebOutputPassTest, AStyleFileThatCannotBeUsedIsToldOnceUntilItChanges) {
  const fs::path style = templates / "CSSTemplate.css";
  fs::remove(style);
  WriteFile(templates / "a.html", "<head>x");
  const std::wstring missing = L"CSSTemplate.css could not be found in " + templates.Path().wstring() +
                               L"; the pages were made without it.";
  const std::wstring pipe = style.wstring() + L" is a named pipe, not a style file; the pages were made without it.";
  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<std::wstring> told;
    std::string page;
  } steps[] = {
      {"missing", [] {}, {missing}, "<head>x\r\n"},
      {"still missing", [] {}, {}, "<head>x\r\n"},
      {"still missing again", [] {}, {}, "<head>x\r\n"},
      {"there", [&] { WriteFile(style, "p{}"); }, {}, "<head>p{}x\r\n"},
      {"gone again", [&] { fs::remove(style); }, {missing}, "<head>x\r\n"},
      {"a named pipe now", [&] { ASSERT_EQ(mkfifo(style.c_str(), 0600), 0); }, {pipe}, "<head>x\r\n"},
      {"still a named pipe", [] {}, {}, "<head>x\r\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ClearErrorLog();
    step.change();
    ASSERT_TRUE(RunPass());
    std::vector<std::wstring> told;
    for (const auto& error : ErrorEntries()) told.push_back(error.text);
    EXPECT_EQ(told, step.told);
    EXPECT_EQ(ReadFile(pages / "a.html"), step.page);
  }
}

// Each server's passes keep their own record: one server's told problem does
// not silence another's.
TEST_F(WebOutputPassTest, WhatWasToldIsKeptPerServer) {
  fs::remove(templates / "CSSTemplate.css");
  WriteFile(templates / "a.html", "<head>");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ErrorEntries().size(), 1u);
  SettingsPtr other = NewSettings();
  // A server of its own: its handle (nothing is stored under it).
  other->Load(RVHandle("5a1d0c2e-0000-4000-8000-0000000000ff"));
  {
    Writing w(*other);
    webtest::EnableWebOutput(*other, templates.Path(), pages.Path());
  }
  ClearErrorLog();
  RVWebParser parser(passes);
  parser.SetServer(other.get(), data, nullptr);
  ASSERT_EQ(parser.Start(), 1);
  ASSERT_TRUE(WaitForPasses(std::chrono::seconds(60)));
  EXPECT_EQ(ErrorEntries().size(), 1u);
}

// Every "<head>" of the pass's pages takes the style file from one read.
TEST_F(WebOutputPassTest, StyleFileIsOpenedOncePerPass) {
  const std::string heads = "<head>1\n<head>2\n<head>3";
  WriteFile(templates / "a.html", heads);
  WriteFile(templates / "b.htm", heads);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes too: the system merges an event with the one queued before it
  // when they are the same, so opens alone would count as one.
  ASSERT_GE(inotify_add_watch(watch, (templates / "CSSTemplate.css").c_str(), IN_OPEN | IN_CLOSE), 0);
  const auto opens = [&] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++count;
    return count;
  };
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(opens(), 1);
  EXPECT_EQ(ReadFile(pages / "b.htm"), "<head>p{}1\r\n<head>p{}2\r\n<head>p{}3\r\n");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(opens(), 1);
  close(watch);
  EXPECT_TRUE(ErrorEntries().empty());
}

// The names in the page folder other than the pages: temporaries left.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& pages) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(pages.begin(), pages.end(), name) == pages.end()) left.push_back(name);
  }
  return left;
}

// A page past its bound is not published: the last whole page stays where a
// web server may be serving it, and is told once.
TEST_F(WebOutputPassTest, PagePastItsBoundIsNotPublishedAndThePreviousPageStays) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<head>\n";
  WriteFile(templates / "a.html", text);
  ASSERT_TRUE(RunPass());
  const std::string whole = ReadFile(pages / "a.html");
  ASSERT_EQ(whole.size(), 100 * std::string("<head>p{}\r\n").size());

  WriteFile(templates / "CSSTemplate.css", std::string(1 << 20, 's'));
  for (int pass = 0; pass < 2; ++pass) {
    ClearErrorLog();
    ASSERT_TRUE(RunPass());
    const auto errors = ErrorEntries();
    if (pass == 0) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].text, (pages / "a.html").wstring() +
                                    L" would hold more than 64 MB, the most a page may hold, so it was neither written "
                                    L"nor uploaded and the previous page stays (its template copies too much, such as "
                                    L"a large CSSTemplate.css at many \"<head>\" tags).");
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(ReadFile(pages / "a.html"), whole);
    EXPECT_EQ(Leftovers(pages.Path(), {"a.html"}), std::vector<std::string>{});
  }
}

// A page is replaced whole: a link in its place is followed (the file it
// names gets the page, the link stays), and the page keeps its permissions.
TEST_F(WebOutputPassTest, APageIsReplacedWholeThroughALinkAndKeepsItsPermissions) {
  WriteFile(templates / "a.html", "<insert servername>");
  WriteFile(templates / "b.html", "b");
  TempDir served{"rvserved"};
  WriteFile(served / "a.html", "old");
  fs::create_symlink(served / "a.html", pages / "a.html");
  WriteFile(pages / "b.html", "old");
  fs::permissions(pages / "b.html", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(ErrorEntries().empty());
  EXPECT_TRUE(fs::is_symlink(pages / "a.html"));
  EXPECT_EQ(ReadFile(served / "a.html"), "Srv &quot;1&quot;\r\n");
  EXPECT_EQ(ReadFile(pages / "b.html"), "b\r\n");
  EXPECT_EQ(fs::status(pages / "b.html").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(Leftovers(pages.Path(), {"a.html", "b.html"}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(served.Path(), {"a.html"}), std::vector<std::string>{});
}

// A quit while a pass works through a long template of one line ends the
// pass part way through the page, and the last whole page stays.
TEST_F(WebOutputPassTest, QuitEndsAPassWithinItsTemplateAndLeavesTheLastWholePage) {
  WriteFile(pages / "a.html", "the last whole page");
  const std::size_t size = std::size_t{15} << 20;
  WriteFile(templates / "a.html", std::string(size, 'x'));
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  ASSERT_EQ(parser.Start(), 1);
  // The quit comes once the page is being written (into its temporary).
  const auto writing = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pages.Path(), ec))
      if (entry.path().filename() != "a.html" && fs::file_size(entry.path(), ec) > 0 && !ec) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!writing()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  passes.Shutdown();
  EXPECT_FALSE(WebPassSet::PassesLeftRunning());
  EXPECT_FALSE(data->IsWebParsing());
  EXPECT_EQ(ReadFile(pages / "a.html"), "the last whole page");
  EXPECT_EQ(Leftovers(pages.Path(), {"a.html"}), std::vector<std::string>{});
}

TEST_F(WebOutputPassTest, AfterShutdownNoPassStartsAndTheMarkIsGivenBack) {
  passes.Shutdown();
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  EXPECT_EQ(parser.Start(), 0);
  EXPECT_FALSE(data->IsWebParsing());
}

}  // namespace
