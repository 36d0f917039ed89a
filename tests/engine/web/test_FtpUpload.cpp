// The FTP side's texts: the base URL with its encoded path, the password
// masked in the verbose log, and the log cut into the pieces the error
// window shows.
#include "web/FtpUpload.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpUpload, BaseUrlEncodesEachPathSegment) {
  const struct {
    const wchar_t* address;
    int port;
    const wchar_t* path;
    const char* url;
  } cases[] = {
      {L"ftp.host", 0, L"/pages/", "ftp://ftp.host:21/pages"},
      {L"ftp.host", 2121, L"", "ftp://ftp.host:2121"},
      {L"ftp.host", 21, L"/", "ftp://ftp.host:21"},
      {L"ftp.host", 21, L"a b/c#d?e", "ftp://ftp.host:21/a%20b/c%23d%3Fe"},
      {L"ftp.host", 21, L"//x//y///", "ftp://ftp.host:21/x/y"},
      {L"ftp.host", 65535, L"%41/\u00fc", "ftp://ftp.host:65535/%2541/%C3%BC"},
  };
  for (const auto& c : cases) EXPECT_EQ(FtpUpload::BaseUrl(c.address, c.port, c.path), c.url) << c.url;
}

TEST(FtpUpload, PasswordIsMaskedInTheLog) {
  EXPECT_EQ(FtpUpload::MaskPassword("> USER web\r\n> PASS s3cret:x\r\n< 230 ok\r\n"),
            "> USER web\r\n> PASS ********\r\n< 230 ok\r\n");
  EXPECT_EQ(FtpUpload::MaskPassword("pass lower\n"), "pass ********\n");
  EXPECT_EQ(FtpUpload::MaskPassword("> PASSIVE on\n* PASS in text\n"), "> PASSIVE on\n* PASS in text\n");
}

TEST(FtpUpload, LogIsReportedInLinesOfAtMost499Characters) {
  const std::string longLine(1000, 'x');
  const std::wstring report = FtpUpload::LogForReport("a\r\n" + longLine + "\nb");
  const std::wstring x499(499, L'x');
  EXPECT_EQ(report, L"a\r\n" + x499 + L"\r\n" + x499 + L"\r\n" + L"xx\r\nb");
  EXPECT_EQ(FtpUpload::LogForReport(""), L"");
}

}  // namespace
