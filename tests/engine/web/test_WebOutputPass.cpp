// A web output pass into the local folder: which templates become pages and
// how often, the checks that end a pass with their message, the template
// folder met again as the output folder, a page that cannot be opened,
// files that are no regular files or too large, the style file's one read,
// a page's bound, and a quit within a template.
#include "engine/web/WebServerFixture.h"

#include "win/text.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
                       shown("e.html") + L" could not be found.",
                       (pages / "f.htm").wstring() + L" could not be opened for output.",
                   }));
  EXPECT_EQ(ReadFile(pages / "a.html"), "a\r\n");
  for (const char* name : {"b.html", "c.html", "d.html", "e.html"}) EXPECT_FALSE(fs::exists(pages / name)) << name;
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

TEST_F(WebOutputPassTest, PagePastItsBoundIsReported) {
  WriteFile(templates / "CSSTemplate.css", std::string(1 << 20, 's'));
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<head>\n";
  WriteFile(templates / "a.html", text);
  ASSERT_TRUE(RunPass());
  const auto errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, (pages / "a.html").wstring() +
                                L" was cut off at 64 MB, the most a page may hold, and not uploaded (its template "
                                L"copies too much, such as a large CSSTemplate.css at many \"<head>\" tags).");
  EXPECT_LE(fs::file_size(pages / "a.html"), RVWebParser::kMaxPageBytes);
}

// A quit while a pass works through a long template of one line ends the
// pass part way through the page.
TEST_F(WebOutputPassTest, QuitEndsAPassWithinItsTemplate) {
  const std::size_t size = std::size_t{15} << 20;
  WriteFile(templates / "a.html", std::string(size, 'x'));
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  ASSERT_EQ(parser.Start(), 1);
  // The quit comes once the page is being written.
  std::error_code ec;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (fs::file_size(pages / "a.html", ec) == 0 || ec) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  passes.Shutdown();
  EXPECT_FALSE(WebPassSet::PassesLeftRunning());
  EXPECT_FALSE(data->IsWebParsing());
  EXPECT_LT(fs::file_size(pages / "a.html"), size);
}

TEST_F(WebOutputPassTest, AfterShutdownNoPassStartsAndTheMarkIsGivenBack) {
  passes.Shutdown();
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  EXPECT_EQ(parser.Start(), 0);
  EXPECT_FALSE(data->IsWebParsing());
}

}  // namespace
