// SMTP replies read from bytes in every split, bounded; the keyword search
// of EHLO replies; line ends, dot stuffing and envelope addresses.
#include "email/SmtpReply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each chunk size from one byte up to the whole stream is tried, so the end of the three-line
// reply lands at every position inside a chunk. With chunk 1 each byte arrives alone; with the
// largest, the reply and the next one come in a single Feed.
TEST(SmtpReplyReader, WholeRepliesComeOutTheSameInEverySplit) {
  const std::string multi = "250-peer.example\r\n250-SIZE 100\r\n250 AUTH PLAIN LOGIN\r\n";
  const std::string next = "220 next\r\n";
  const std::string wire = multi + next;
  for (std::size_t chunk = 1; chunk <= wire.size(); ++chunk) {
    SmtpReplyReader reader;
    std::size_t at = 0;
    // Feeding stops as soon as the state leaves Incomplete, so the last chunk may already hold
    // bytes of the next reply. The reader must keep them apart from Text() for the check after
    // Next.
    while (at < wire.size() && reader.GetState() == SmtpReplyReader::State::Incomplete) {
      reader.Feed(std::string_view(wire).substr(at, chunk));
      at += chunk;
    }
    ASSERT_EQ(reader.GetState(), SmtpReplyReader::State::Complete) << "chunk " << chunk;
    EXPECT_EQ(reader.Text(), multi) << "chunk " << chunk;
    EXPECT_EQ(reader.Code(), 250);
    EXPECT_EQ(reader.FirstLine(), "250-peer.example\r\n");
    // What came after the reply is the start of the next one.
    reader.Next();
    // If the bytes already fed held all of the next reply, Next alone completes it. Otherwise the
    // rest of the stream is fed now. With chunk 1 feeding stopped just after the first reply's
    // last line feed, so all of "220 next" comes here.
    if (reader.GetState() != SmtpReplyReader::State::Complete) reader.Feed(std::string_view(wire).substr(at));
    EXPECT_EQ(reader.Text(), next) << "chunk " << chunk;
  }
}

// The code is read from the line's leading digits: "2x0" stops after the 2 and "garbage" gives 0.
// A hyphen line already reports its code while the reply stays Incomplete, but a line with no end
// yet reports none. A bare line feed ends a line as well.
TEST(SmtpReplyReader, LineShapes) {
  struct Case {
    std::string bytes;
    SmtpReplyReader::State state;
    int code;
  } cases[] = {
      {"220 ready\r\n", SmtpReplyReader::State::Complete, 220},
      {"354\r\n", SmtpReplyReader::State::Complete, 354},
      {"250 bare line feed\n", SmtpReplyReader::State::Complete, 250},
      {"250-more to come\r\n", SmtpReplyReader::State::Incomplete, 250},
      {"250 no line end yet", SmtpReplyReader::State::Incomplete, 0},
      {"garbage\r\n", SmtpReplyReader::State::Complete, 0},
      {"2x0 odd\r\n", SmtpReplyReader::State::Complete, 2},
  };
  for (const Case& c : cases) {
    SmtpReplyReader reader;
    EXPECT_EQ(reader.Feed(c.bytes), c.state) << c.bytes;
    EXPECT_EQ(reader.Code(), c.code) << c.bytes;
  }
}

// 5000 lines of 66 bytes each ("250-", 60 x's, CRLF) make 330000 bytes. The loop ends on the first
// state other than Incomplete, so a Complete would fail here. What the reader keeps must stay
// within kMaxReply.
TEST(SmtpReplyReader, AnEndlessReplyIsRefusedAtItsBound) {
  SmtpReplyReader lines;
  const std::string line = "250-" + std::string(60, 'x') + "\r\n";
  SmtpReplyReader::State state = SmtpReplyReader::State::Incomplete;
  for (int i = 0; i < 5000 && state == SmtpReplyReader::State::Incomplete; ++i) state = lines.Feed(line);
  EXPECT_EQ(state, SmtpReplyReader::State::TooLong);
  EXPECT_LE(lines.Text().size(), SmtpReplyReader::kMaxReply);

  // 5000 pieces of 64 bytes, 320000 in all, with no line end: the bound holds inside a single line
  // too.
  SmtpReplyReader oneLine;  // no line end ever comes
  state = SmtpReplyReader::State::Incomplete;
  for (int i = 0; i < 5000 && state == SmtpReplyReader::State::Incomplete; ++i) state = oneLine.Feed(std::string(64, 'y'));
  EXPECT_EQ(state, SmtpReplyReader::State::TooLong);
}

// The keyword must be the first word after a reply line's code and separator, matched in any case,
// and end at a space or the line end. The words after it go to `rest`. "AUTH=LOGIN", "STARTTLSX"
// and an AUTH in the middle of the text do not count.
TEST(Smtp, FindKeywordInAnyLineOfTheReply) {
  std::string rest;
  EXPECT_TRUE(smtp::FindKeyword("250-peer\r\n250-AUTH LOGIN PLAIN\r\n250 SIZE\r\n", "AUTH", &rest));
  EXPECT_EQ(rest, "LOGIN PLAIN");
  // As the last line, and in lower case.
  EXPECT_TRUE(smtp::FindKeyword("250-peer\r\n250 auth CRAM-MD5\r\n", "AUTH", &rest));
  EXPECT_EQ(rest, "CRAM-MD5");
  EXPECT_TRUE(smtp::FindKeyword("250-peer\r\n250-STARTTLS\r\n250 HELP\r\n", "STARTTLS"));
  // Not a keyword of its own, or not in a reply line.
  EXPECT_FALSE(smtp::FindKeyword("250-peer\r\n250-AUTH=LOGIN\r\n250 HELP\r\n", "AUTH"));
  EXPECT_FALSE(smtp::FindKeyword("250-peer\r\n250 STARTTLSX\r\n", "STARTTLS"));
  EXPECT_FALSE(smtp::FindKeyword("250-peer says AUTH PLAIN\r\n250 HELP\r\n", "AUTH"));
}

// Each lone LF, lone CR and CRLF becomes one CRLF, so "\r\r\n\n" gives three line ends. Each line
// that starts with a dot gets one more, while dots inside a line stay. A bare address gets angle
// brackets; text that already holds them is left as it is.
TEST(Smtp, LineEndsDotsAndAddresses) {
  EXPECT_EQ(smtp::FixLineEnds("\nfirst\rsecond\r\nthird\n"), "\r\nfirst\r\nsecond\r\nthird\r\n");
  EXPECT_EQ(smtp::FixLineEnds("\r\r\n\n"), "\r\n\r\n\r\n");
  EXPECT_EQ(smtp::StuffDots(".start\r\n.\r\nmid.dle\r\n..two\r\n"), "..start\r\n..\r\nmid.dle\r\n...two\r\n");
  EXPECT_EQ(smtp::EnvelopeAddress("a@b.test"), "<a@b.test>");
  EXPECT_EQ(smtp::EnvelopeAddress("<a@b.test>"), "<a@b.test>");
  EXPECT_EQ(smtp::EnvelopeAddress("Alerts <a@b.test>"), "Alerts <a@b.test>");
}

}  // namespace
