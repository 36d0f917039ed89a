/*
 * Tests for the POP3 check: a LineAssembler that cuts the server's bytes into whole lines, a
 * Pop3Dialogue that answers each reply line with the next command and fills mailbox rows, and the
 * header readers that turn From, Subject and Date lines into row text. Exchange drives them as a
 * connection would. It feeds bytes to the assembler, takes whole lines while the dialogue is not
 * finished, hands each to OnLine, and keeps any command TakeCommand then returns. kThreeMessages
 * scripts the server for a whole check of three messages, one reply per string.
 */
#include "mail/LineAssembler.h"
#include "mail/MailHeaders.h"
#include "mail/Pop3Dialogue.h"
#include "RVServices/RVTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_Pop3Dialogue {

using namespace mail;

namespace {

// Feeds the server's bytes, in the pieces given, through the assembler into
// the dialogue, and collects the commands it sends.
struct Exchange {
  Pop3Dialogue dialogue;
  LineAssembler lines;
  std::vector<std::string> commands;

  // The dialogue is begun before any byte arrives, so the greeting fed first already finds it
  // waiting. The defaults give a plain login with no TLS.
  explicit Exchange(std::string user = "al", std::string password = "pw", Pop3Tls tls = Pop3Tls::Never) {
    dialogue.Begin(std::move(user), std::move(password), tls);
  }
  void Feed(const std::string& bytes) {
    lines.Feed(bytes);
    std::string line;
    // IsFinished is tested before Next, so lines after the end stay in the assembler and never
    // reach a finished dialogue.
    while (!dialogue.IsFinished() && lines.Next(line)) {
      dialogue.OnLine(line);
      // Some lines call for no command, such as the rows of a LIST reply; TakeCommand then gives
      // an empty string, which is not recorded.
      std::string command = dialogue.TakeCommand();
      if (!command.empty()) commands.push_back(command);
    }
  }
};

// The replies answer, in turn, the greeting, USER, PASS, STAT, LIST, three TOP commands and QUIT.
// The third Subject has no blank after its colon.
const char* kThreeMessages[] = {
    "+OK ready\r\n",
    "+OK\r\n",
    "+OK logged in\r\n",
    "+OK 3 4711\r\n",
    "+OK scan listing\r\n1 100\r\n2 200\r\n3 4411\r\n.\r\n",
    "+OK\r\nFrom: \"Ann Lee\" <ann@example.org>\r\nSubject: One\r\nDate: Mon, 1 Jan 2024\r\n\r\n.\r\n",
    "+OK\r\nfrom: <bob@example.org>\r\nSUBJECT: Two\r\n..dotted: x\r\n\r\n.\r\n",
    "+OK\r\nFrom: =?iso-8859-1?q?J=F6rg?= <jorg@example.org>\r\nSubject:Three\r\n\r\n.\r\n",
    "+OK bye\r\n",
};

}  // namespace

// The pieces split "30" and the CR from its LF, and Next gives nothing until a line end has
// arrived. The last line shows that a bare LF also ends a line.
TEST(LineAssembler, HandsOutWholeLinesWhateverTheReadsAre) {
  LineAssembler lines;
  std::string line;
  lines.Feed("+OK 2 3");
  EXPECT_FALSE(lines.Next(line));
  lines.Feed("0\r");
  EXPECT_FALSE(lines.Next(line));
  lines.Feed("\n+OK bye\r\nbare\n");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "+OK 2 30");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "+OK bye");
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "bare");
  EXPECT_FALSE(lines.Next(line));
}

// Three times kMaxLine bytes arrive in 700-byte pieces. The line is cut to kMaxLine, the rest up
// to its CRLF is dropped, and "next" still comes out whole.
TEST(LineAssembler, AnOverlongLineKeepsItsStartAndTheNextLineIsWhole) {
  LineAssembler lines;
  const std::string longLine(LineAssembler::kMaxLine * 3, 'x');
  for (std::size_t at = 0; at < longLine.size(); at += 700) lines.Feed(longLine.substr(at, 700));
  lines.Feed("\r\nnext\r\n");
  std::string line;
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, std::string(LineAssembler::kMaxLine, 'x'));
  ASSERT_TRUE(lines.Next(line));
  EXPECT_EQ(line, "next");
}

// STAT's size is kept as the server's text, "4711". Each row takes its size from its LIST line,
// and From gives the display name, or the address when there is none.
TEST(Pop3Dialogue, AWholeCheckSendsTheCommandsInOrderAndFillsTheRows) {
  Exchange exchange("al", "secret");
  for (const char* reply : kThreeMessages) exchange.Feed(reply);
  EXPECT_EQ(exchange.commands, (std::vector<std::string>{"USER al\r\n", "PASS secret\r\n", "STAT\r\n", "LIST\r\n",
                                                        "TOP 1 0\r\n", "TOP 2 0\r\n", "TOP 3 0\r\n", "QUIT\r\n"}));
  ASSERT_TRUE(exchange.dialogue.IsFinished());
  EXPECT_FALSE(exchange.dialogue.Failed());
  EXPECT_EQ(exchange.dialogue.MessageCount(), 3);
  EXPECT_EQ(exchange.dialogue.MailboxSize(), "4711");
  const auto& rows = exchange.dialogue.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].from, "Ann Lee");
  EXPECT_EQ(rows[0].size, "100");
  EXPECT_EQ(rows[0].subject, "One");
  EXPECT_EQ(rows[0].date, "Mon, 1 Jan 2024");
  EXPECT_EQ(rows[1].from, "bob@example.org");
  EXPECT_EQ(rows[1].subject, "Two");
  // An encoded name is decoded; no blank after the colon costs a character.
  EXPECT_EQ(rows[2].from, "J\u00f6rg");
  EXPECT_EQ(rows[2].subject, "hree");
  EXPECT_EQ(rows[2].size, "4411");
}

TEST(Pop3Dialogue, RepliesSplitOrJoinedAnyWayGiveTheSameCheck) {
  std::string all;
  for (const char* reply : kThreeMessages) all += reply;
  Exchange whole;
  whole.Feed(all);  // two and more replies in one read all count
  // Steps of 1, 3 and 7 bytes cut through replies, line ends and the multi-line LIST and TOP
  // replies at different places.
  for (std::size_t step : {1u, 3u, 7u}) {
    Exchange split;
    for (std::size_t at = 0; at < all.size(); at += step) split.Feed(all.substr(at, step));
    EXPECT_EQ(split.commands, whole.commands) << step;
    ASSERT_EQ(split.dialogue.Rows().size(), 3u);
    EXPECT_EQ(split.dialogue.Rows()[2].from, "J\u00f6rg");
  }
  // There are eight commands: USER, PASS, STAT, LIST, one TOP for each of the three messages, and
  // QUIT.
  EXPECT_EQ(whole.commands.size(), 8u);
}

// STAT reports 0 messages, so LIST and TOP are skipped. That leaves USER, PASS, STAT and QUIT.
TEST(Pop3Dialogue, AnEmptyMailboxQuitsAfterStat) {
  Exchange exchange;
  exchange.Feed("+OK\r\n+OK\r\n+OK\r\n+OK 0 0\r\n+OK\r\n");
  EXPECT_EQ(exchange.commands.back(), "QUIT\r\n");
  EXPECT_EQ(exchange.commands.size(), 4u);
  EXPECT_TRUE(exchange.dialogue.IsFinished());
  EXPECT_FALSE(exchange.dialogue.Failed());
  EXPECT_EQ(exchange.dialogue.MessageCount(), 0);
  EXPECT_EQ(exchange.dialogue.MailboxSize(), "0");
}

// STAT claims a million messages but LIST names one. Rows and TOP commands follow LIST, while
// MessageCount keeps STAT's number.
TEST(Pop3Dialogue, AListShorterThanStatFetchesOnlyListedMessages) {
  Exchange exchange;
  exchange.Feed("+OK\r\n+OK\r\n+OK\r\n+OK 1000000 5\r\n+OK\r\n1 5\r\n.\r\n");
  EXPECT_EQ(exchange.commands.back(), "TOP 1 0\r\n");
  exchange.Feed("+OK\r\nSubject: x\r\n.\r\n");
  EXPECT_EQ(exchange.commands.back(), "QUIT\r\n");
  exchange.Feed("+OK\r\n");
  EXPECT_EQ(exchange.dialogue.Rows().size(), 1u);
  EXPECT_EQ(exchange.dialogue.MessageCount(), 1000000);
}

// A LIST longer than the mailbox table can take keeps the rows the table
// takes, and only those get a TOP.
TEST(Pop3Dialogue, AListLongerThanTheTableKeepsWhatTheTableTakes) {
  Exchange exchange;
  std::string list = "+OK\r\n+OK\r\n+OK\r\n+OK 20000 5\r\n+OK\r\n";
  // LIST names kMaxRows + 5 messages, five more than the table holds.
  const std::size_t listed = RVTable::kMaxRows + 5;
  for (std::size_t n = 1; n <= listed; ++n) list += std::to_string(n) + " 5\r\n";
  exchange.Feed(list + ".\r\n");
  EXPECT_EQ(exchange.dialogue.Rows().size(), static_cast<std::size_t>(RVTable::kMaxRows));
  // The LIST reply ends with the first TOP sent, for message 1.
  EXPECT_EQ(exchange.commands.back(), "TOP 1 0\r\n");
}

// The first error's text is kept: what follows "-ERR ", nothing for a bare "-ERR", and for a
// greeting that is not +OK the line cut to its first 50 characters. The dialogue then moves to
// MAILBOX_QUIT and sends QUIT.
TEST(Pop3Dialogue, FailuresKeepTheFirstErrorAndQuit) {
  struct Case {
    const char* replies;
    const char* error;
  } cases[] = {
      {"+OK\r\n+OK\r\n-ERR [AUTH] Authentication failed.\r\n", "[AUTH] Authentication failed."},
      {"* OK IMAP4rev1 server ready and waiting for you, and this is longer\r\n",
       "* OK IMAP4rev1 server ready and waiting for you, a"},
      {"-ERR\r\n", ""},
      {"+OK\r\n+OK\r\n+OK\r\n+OK 2 9\r\n-ERR no list\r\n", "no list"},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    exchange.Feed(c.replies);
    EXPECT_TRUE(exchange.dialogue.Failed()) << c.replies;
    EXPECT_EQ(exchange.dialogue.Error(), c.error);
    EXPECT_EQ(exchange.dialogue.State(), MAILBOX_QUIT);
    EXPECT_EQ(exchange.commands.back(), "QUIT\r\n");
    // Whatever QUIT gets, the check ends with the first error.
    exchange.Feed("-ERR again\r\n");
    EXPECT_TRUE(exchange.dialogue.IsFinished());
    EXPECT_EQ(exchange.dialogue.Error(), c.error);
  }
}

// The user and password are placed in "USER x\r\n" and "PASS x\r\n". A CR, LF or NUL inside them
// is refused, since a CR/LF would start a further command such as "DELE 1". Blanks and the empty
// string pass.
TEST(Pop3Dialogue, CredentialsThatWouldEndTheirCommandLineAreRefused) {
  EXPECT_TRUE(Pop3Dialogue::IsSafeCredential("al ice@example.org"));
  EXPECT_TRUE(Pop3Dialogue::IsSafeCredential(""));
  for (std::string bad : {std::string("al\r\nDELE 1"), std::string("al\nx"), std::string("al\rx"),
                          std::string("al\0x", 4)})
    EXPECT_FALSE(Pop3Dialogue::IsSafeCredential(bad));
}

// Quotes and angle brackets are stripped, and encoded words are decoded even inside quotes. An
// undecodable word or a lone "=" is kept as written, and a raw 8-bit byte is read as the server's
// 8-bit text.
TEST(MailHeaders, FromLinesGiveTheNameOrTheAddress) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      {"From: \"Ann Lee\" <ann@example.org>", "Ann Lee"},
      {"From: Ann Lee <ann@example.org>", "Ann Lee"},
      {"From: \"Ann\"<ann@example.org>", "Ann"},
      {"From: <ann@example.org>", "ann@example.org"},
      {"From:  <ann@example.org>", "ann@example.org"},
      {"From: ann@example.org", "ann@example.org"},
      {"From: =?ISO-8859-1?Q?J=F6rg?= <jorg@example.org>", "J\u00f6rg"},
      {"From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.invalid>", "J\u00fcrgen M\u00fcller"},
      {"From: \"=?UTF-8?Q?J=C3=BCrgen?=\" <j@example.invalid>", "J\u00fcrgen"},
      {"From: =?UTF-8?Q?J=C3=BCrgen?= =?UTF-8?Q?_M=C3=BCller?= <j@x>", "J\u00fcrgen M\u00fcller"},
      {"From: =?x-unknown?Q?a?= <j@x>", "=?x-unknown?Q?a?="},
      {"From: =x <j@x>", "=x"},
      {"From: J\xf6rg <j@x>", "J\u00f6rg"},
      {"From:", ""},
      {"From: a=b <x@y>", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromHeaderValue(c.line), c.shown) << c.line;
  // A 700-character name comes back cut to 599 characters.
  const std::string longFrom = "From: " + std::string(700, 'n');
  EXPECT_EQ(FromHeaderValue(longFrom), std::string(599, 'n'));
}

// Header names match whole and in any case, so "DATE" counts and "X-Subject" does not. An empty
// "Date:" overwrites "today", and "Subject" with no colon is ignored.
TEST(MailHeaders, OnlyFromSubjectAndDateFillTheRowAndTheLastOneWins) {
  MailboxRow row;
  for (const char* line : {"Subject: first", "X-Subject: no", "Subject: second", "DATE: today", "Received: x",
                           "Date:", "Subject"})
    ReadHeaderLine(line, row);
  EXPECT_EQ(row.subject, "second");
  EXPECT_EQ(row.date, "");
  EXPECT_EQ(row.from, "");
}

// HeaderReader holds a header and adds each continuation line to it, blanks and tabs included. It
// writes the header to the row at the next non-continuation line, so End is needed to flush the
// last one.
TEST(MailHeaders, FoldedHeadersAreReadUnfoldedAndDecoded) {
  struct Case {
    std::vector<const char*> lines;
    const char* from;
    const char* subject;
    const char* date;
  } cases[] = {
      {{"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", " =?UTF-8?Q?_aus_M=C3=BCnchen?="}, "", "Gr\u00fc\u00dfe aus M\u00fcnchen",
       ""},
      {{"Subject: a long", "\tsubject", "  folded twice", "Date: today"}, "", "a long\tsubject  folded twice", "today"},
      {{"From: \"Ann", " Lee\" <ann@example.org>", "Received: from x", " From: no"}, "Ann Lee", "", ""},
      // A continuation with no header before it is no header.
      {{" Subject: no", "\tDate: no"}, "", "", ""},
      // The blank line ends the headers: a continuation after it is not one.
      {{"Subject: s", "", " more"}, "", "s", ""},
  };
  for (const Case& c : cases) {
    MailboxRow row;
    HeaderReader reader;
    for (const char* line : c.lines) reader.Line(line, row);
    reader.End(row);
    EXPECT_EQ(row.from, c.from) << c.lines[0];
    EXPECT_EQ(row.subject, c.subject) << c.lines[0];
    EXPECT_EQ(row.date, c.date) << c.lines[0];
  }
  // An endless fold keeps the header's start.
  MailboxRow row;
  HeaderReader reader;
  reader.Line("Subject: s", row);
  for (int i = 0; i < 2000; ++i) reader.Line(" folded", row);
  reader.End(row);
  // "Subject: " is 9 characters, so the subject keeps kMaxHeader minus the header's name and
  // blank.
  EXPECT_EQ(row.subject.size(), HeaderReader::kMaxHeader - 9);
  EXPECT_EQ(row.subject.rfind("s folded folded", 0), 0u);
}

TEST(Pop3Dialogue, AFoldedSubjectInATopReplyFillsTheRowWhole) {
  Exchange exchange;
  exchange.Feed("+OK\r\n+OK\r\n+OK\r\n+OK 2 9\r\n+OK\r\n1 5\r\n2 4\r\n.\r\n");
  // The last header folds right up to the end of the reply.
  exchange.Feed("+OK\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\t=?UTF-8?Q?_aus_M=C3=BCnchen?=\r\n.\r\n");
  // " stray" comes straight after +OK with no header before it, so it is dropped. The final "+OK"
  // answers QUIT.
  exchange.Feed("+OK\r\n stray\r\nSubject: two\r\n\r\n.\r\n+OK\r\n");
  ASSERT_TRUE(exchange.dialogue.IsFinished());
  ASSERT_EQ(exchange.dialogue.Rows().size(), 2u);
  EXPECT_EQ(exchange.dialogue.Rows()[0].subject, "Gr\u00fc\u00dfe aus M\u00fcnchen");
  // Folds of one message never reach the next.
  EXPECT_EQ(exchange.dialogue.Rows()[1].subject, "two");
}

// With IfOffered the dialogue sends CAPA first. It matches "Stls" as a whole line in any case and
// sends STLS. After the +OK to STLS it wants TLS and ignores further clear-text lines, with no
// command and no failure.
TEST(Pop3Dialogue, StlsListedInCapaComesBeforeTheLoginAndClearBytesAfterItAreIgnored) {
  Exchange exchange("al", "secret", Pop3Tls::IfOffered);
  exchange.Feed("+OK ready\r\n+OK\r\nTOP\r\nSASL PLAIN\r\nStls\r\n.\r\n");
  EXPECT_EQ(exchange.commands, (std::vector<std::string>{"CAPA\r\n", "STLS\r\n"}));
  EXPECT_FALSE(exchange.dialogue.WantsTls());
  exchange.Feed("+OK begin TLS\r\n-ERR sent in the clear\r\n+OK 9 9\r\n");
  ASSERT_TRUE(exchange.dialogue.WantsTls());
  EXPECT_FALSE(exchange.dialogue.Failed());
  EXPECT_EQ(exchange.commands.size(), 2u);
  exchange.dialogue.OnSecured();
  EXPECT_TRUE(exchange.dialogue.IsSecured());
  // OnSecured queues USER itself, so TakeCommand gives it with no server line in between.
  EXPECT_EQ(exchange.dialogue.TakeCommand(), "USER al\r\n");
  exchange.Feed("+OK\r\n+OK\r\n+OK 0 0\r\n+OK bye\r\n");
  EXPECT_EQ(exchange.commands.back(), "QUIT\r\n");
  EXPECT_TRUE(exchange.dialogue.IsFinished());
  EXPECT_FALSE(exchange.dialogue.Failed());
}

// A refused CAPA lets the login go on. Only a line that is STLS alone counts as an offer, not
// "X-STLS" or "SASL STLS". A -ERR to STLS fails with the server's text in the message, and any
// other reply keeps the line itself as the error.
TEST(Pop3Dialogue, WithoutStlsTheLoginFollowsCapaAndARefusedStlsFails) {
  struct Case {
    const char* replies;
    std::vector<std::string> commands;
    const char* error;  // nullptr: no failure
  } cases[] = {
      {"+OK\r\n-ERR what?\r\n+OK\r\n", {"CAPA\r\n", "USER al\r\n", "PASS pw\r\n"}, nullptr},
      {"+OK\r\n+OK\r\nUSER\r\nX-STLS\r\nSASL STLS\r\n.\r\n+OK\r\n", {"CAPA\r\n", "USER al\r\n", "PASS pw\r\n"}, nullptr},
      {"+OK\r\n+OK\r\nSTLS\r\n.\r\n-ERR not now\r\n", {"CAPA\r\n", "STLS\r\n", "QUIT\r\n"},
       "Secure connection failed: the server offered STLS and refused it (not now)"},
      {"+OK\r\n+OK\r\nSTLS\r\n.\r\nwhat\r\n", {"CAPA\r\n", "STLS\r\n", "QUIT\r\n"}, "what"},
  };
  for (const Case& c : cases) {
    Exchange exchange("al", "pw", Pop3Tls::IfOffered);
    exchange.Feed(c.replies);
    EXPECT_EQ(exchange.commands, c.commands) << c.replies;
    EXPECT_FALSE(exchange.dialogue.WantsTls()) << c.replies;
    EXPECT_EQ(exchange.dialogue.Failed(), c.error != nullptr) << c.replies;
    if (c.error) {
      EXPECT_EQ(exchange.dialogue.Error(), c.error);
    }
  }
}

}  // namespace test_Pop3Dialogue
