/*
 * Tests for the packet buffer that holds one datagram. Assign takes at most kCapacity bytes.
 * ParseTrailer reads the final "\key\queryid.packet" pair and cuts it off, and Text and HasFinal
 * report what came before it. The cases cover the trailer's layout, atoi-like number reading,
 * NULs, a datagram that fills the buffer, and Compact keeping the text while the buffer is reused.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "gamespy1/ReplyPacket.h"

namespace {

using gamespy1::ReplyPacket;
using namespace std::string_literals;

// The trailer is found by its last two backslashes and its last '.', so the key's spelling is
// never checked; 12 bytes is the shortest usable datagram here, and one byte less is rejected.
TEST(ReplyPacket, TrailerIsReadAndCut) {
  struct Case {
    std::string datagram;
    bool usable;
    // The defaults only serve rejected datagrams, whose fields are never checked.
    int queryId = 0;
    int packetNumber = 0;
    std::string text = {};
    bool final = false;
  } cases[] = {
      {"\\hostname\\X\\queryid\\77.2", true, 77, 2, "\\hostname\\X", false},
      // "\final\" after the trailer is cut with it.
      {"\\hostname\\X\\queryid\\77.1\\final\\", true, 77, 1, "\\hostname\\X", true},
      {"\\hostname\\X\\final\\\\queryid\\7.3", true, 7, 3, "\\hostname\\X\\final\\", true},
      // The key is not compared; numbers are read as atoi reads them.
      {"\\a\\b\\whatever\\12x.3y", true, 12, 3, "\\a\\b", false},
      {"\\a\\b\\queryid\\x.y", true, 0, 0, "\\a\\b", false},
      {"\\a\\queryid\\-5.99999999999", true, -5, INT_MAX, "\\a", false},
      {"\\queryid\\1.1", true, 1, 1, "", false},  // 12 bytes
      // A '.' in a value before the trailer's: the last one counts.
      {"\\ver\\1.2\\queryid\\3.4", true, 3, 4, "\\ver\\1.2", false},
      {"\\quryid\\1.1", false},  // 11 bytes
      {"", false},
      {"\\hostname\\X\\queryid\\77", false},  // no '.'
      {"abcdefghijklmnop.1", false},          // no backslash
      {"abcdefghijk\\77.1", false},           // one backslash
      {"\\hostname\\X\\queryid\\77.1\0\0"s, true, 77, 1, "\\hostname\\X", false},
      // Text ends at a NUL inside it.
      {"\\a\\1\0\\b\\2\\queryid\\9.1"s, true, 9, 1, "\\a\\1", false},
  };
  for (const Case& c : cases) {
    ReplyPacket packet;
    packet.Assign(c.datagram);
    ASSERT_EQ(packet.ParseTrailer(), c.usable) << c.datagram;
    // A rejected datagram leaves nothing else to check.
    if (!c.usable) continue;
    EXPECT_EQ(packet.queryId, c.queryId) << c.datagram;
    EXPECT_EQ(packet.packetNumber, c.packetNumber) << c.datagram;
    EXPECT_EQ(packet.Text(), c.text) << c.datagram;
    EXPECT_EQ(packet.HasFinal(), c.final) << c.datagram;
  }
}

TEST(ReplyPacket, FullDatagramKeepsItsLastByte) {
  const std::string trailer = "\\queryid\\5.1";
  // Sized so that with the trailer appended the datagram is exactly kCapacity bytes long.
  std::string datagram(ReplyPacket::kCapacity - trailer.size(), 'a');
  datagram[0] = '\\';
  datagram[1] = 'k';
  datagram[2] = '\\';
  datagram += trailer;
  ASSERT_EQ(datagram.size(), static_cast<std::size_t>(ReplyPacket::kCapacity));

  ReplyPacket packet;
  // Bytes past kCapacity are dropped, so the length stops at the capacity.
  packet.Assign(datagram + "beyond the capacity");
  EXPECT_EQ(packet.length, ReplyPacket::kCapacity);
  ASSERT_TRUE(packet.ParseTrailer());
  EXPECT_EQ(packet.packetNumber, 1);
  // The trailer's last byte, the packet number, is still read at the buffer's end, and the text is
  // everything before the trailer.
  EXPECT_EQ(packet.Text().size(), datagram.size() - trailer.size());

  // A full datagram of dots ends at its last byte too.
  packet.Assign(std::string(ReplyPacket::kCapacity, '.'));
  // A full buffer holding no backslash is rejected.
  EXPECT_FALSE(packet.ParseTrailer());
}

TEST(ReplyPacket, CompactedPacketKeepsItsTextAndTakesAFullDatagramAgain) {
  ReplyPacket packet;
  packet.Assign("\\a\\1\\queryid\\4.2");
  ASSERT_TRUE(packet.ParseTrailer());
  // Compact is called after a successful ParseTrailer; the text and packet number stay readable.
  packet.Compact();
  EXPECT_EQ(packet.Text(), "\\a\\1");
  EXPECT_EQ(packet.packetNumber, 2);

  // 1 leading backslash, kCapacity - 13 bytes of 'b' and the 12-byte trailer add up to exactly
  // kCapacity.
  std::string big(ReplyPacket::kCapacity - 13, 'b');
  packet.Assign("\\" + big + "\\queryid\\1.1");
  // Assign resets the packet number before any trailer is read.
  EXPECT_EQ(packet.packetNumber, 0);
  ASSERT_TRUE(packet.ParseTrailer());
  EXPECT_EQ(packet.Text().size(), big.size() + 1);
}

}  // namespace
