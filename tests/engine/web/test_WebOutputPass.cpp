// A web output pass into the local folder: which templates become pages and
// how often, the checks that end a pass with their message, the template
// folder met again as the output folder, and a page that cannot be opened.
#include "engine/web/WebServerFixture.h"

#include "win/text.h"

#include <algorithm>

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

TEST_F(WebOutputPassTest, AfterShutdownNoPassStartsAndTheMarkIsGivenBack) {
  passes.Shutdown();
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  EXPECT_EQ(parser.Start(), 0);
  EXPECT_FALSE(data->IsWebParsing());
}

}  // namespace
