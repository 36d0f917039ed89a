/*
 * Tests RCONReply: AppendDatagram adds a datagram's text after its header to a growing reply, and
 * Lines splits the joined reply into wide, non-empty lines.
 */
#include "admin/RCONReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each datagram's text after its header, up to a NUL; short datagrams add
// nothing.
TEST(RCONReply, JoinsTheTextAfterEachHeader) {
  struct Case {
    std::string datagram;
    std::size_t header;
    std::string added;
  };
  // A header of 0 takes the whole datagram, a datagram no longer than its header adds nothing, and
  // text stops at the first NUL.
  const Case cases[] = {
      {"\xff\xff\xff\xffprint\nmap q3dm1\n", 10, "map q3dm1\n"},
      {"\xff\xff\xff\xff" "n" "abc", 5, "abc"},
      {"\xff\xff\xff\xffprint\n", 10, ""},
      {"short", 10, ""},
      {std::string("\xff\xff\xff\xffprint\nab\0cd", 16), 10, "ab"},
      {"text", 0, "text"},
  };
  for (const Case& c : cases) {
    // The prefix shows that the call appends to the reply rather than replacing it.
    std::string reply = "before|";
    RCONReply::AppendDatagram(reply, c.datagram.data(), c.datagram.size(), c.header);
    EXPECT_EQ(reply, "before|" + c.added) << c.datagram;
  }
}

TEST(RCONReply, LinesLeaveOutEmptyOnesAndWidenEightBitText) {
  EXPECT_EQ(RCONReply::Lines("one\n\ntwo\nthree"),
            (std::vector<std::wstring>{L"one", L"two", L"three"}));
  EXPECT_TRUE(RCONReply::Lines("").empty());
  EXPECT_TRUE(RCONReply::Lines("\n\n\n").empty());
  // An eight-bit byte becomes the wide character shown in the expectation, not a replacement.
  EXPECT_EQ(RCONReply::Lines("caf\xe9\n"), (std::vector<std::wstring>{L"caf\u00e9"}));
}

}  // namespace
