// The mail's Date and Message-ID values: the date in the mail format's own
// form at any offset (negative and part-hour ones too), the identifier's
// domain from the sender's address only when it can stand there.
#include "email/MailHeader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

TEST(MailHeader, DateInTheMailFormAtAnyOffset) {
  struct Case {
    std::time_t when;
    long offset;
    const char* text;
  } cases[] = {
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1797283429, -12600, "Mon, 14 Dec 2026 17:53:49 -0330"},
      {951782400, 20700, "Tue, 29 Feb 2000 05:45:00 +0545"},
      {1797283429, 3600, "Mon, 14 Dec 2026 22:23:49 +0100"},
  };
  for (const Case& c : cases) EXPECT_EQ(MailHeader::Date(c.when, c.offset), c.text) << c.when << " " << c.offset;
}

TEST(MailHeader, MessageIdTakesTheSendersDomainWhenItCan) {
  struct Case {
    const char* from;
    const char* domain;
  } cases[] = {
      {"alerts@ravensight.test", "ravensight.test"},
      {"<alerts@ravensight.test>", "ravensight.test"},
      {"Alerts <alerts@mail.ravensight.test>", "mail.ravensight.test"},
      {"alerts", "[127.0.0.1]"},
      {"alerts@", "[127.0.0.1]"},
      {"alerts@bad domain>x", "[127.0.0.1]"},
      {"alerts@a..b", "[127.0.0.1]"},
      {"alerts@host\r\nBcc: x", "[127.0.0.1]"},
  };
  for (const Case& c : cases) {
    const std::string id = MailHeader::MessageId(1797283429, c.from, "[127.0.0.1]");
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(<1797283429\.[0-9a-f]{16}@(.*)>)"))) << id;
    EXPECT_EQ(id.substr(id.find('@') + 1), std::string(c.domain) + ">") << c.from;
  }
  EXPECT_NE(MailHeader::MessageId(0, "a@b", "x"), MailHeader::MessageId(0, "a@b", "x"));
}
