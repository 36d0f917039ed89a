// One SMTP reply read from the bytes a server sends: lines up to the one
// whose code is followed by a blank (or by nothing), so a multi-line reply
// and a reply split across segments come out whole. Bounded: a reply larger
// than kMaxReply bytes is refused instead of growing without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class SmtpReplyReader {
 public:
  static constexpr std::size_t kMaxReply = 64 * 1024;

  enum class State { Incomplete, Complete, TooLong };

  // Takes the bytes that arrived; Complete once a whole reply is there.
  // Bytes after the reply are kept for the next one.
  State Feed(std::string_view bytes);
  State GetState() const { return m_state; }
  // The whole reply, line ends included (what arrived so far while
  // incomplete).
  const std::string& Text() const { return m_reply; }
  // The first line with its line end.
  std::string FirstLine() const;
  // The code: the first three characters read as a number (0 when they are
  // no number, as atoi reads them).
  int Code() const;
  // Starts the next reply with the bytes left over.
  void Next();

 private:
  State Scan();

  std::string m_pending;  // bytes not yet part of m_reply
  std::string m_reply;
  State m_state = State::Incomplete;
};

namespace smtp {

// True when one line of the reply, after its code and separator, starts with
// the keyword followed by a blank or the line end (case ignored). `rest`
// gets the text after the keyword and its blank, up to the line end.
bool FindKeyword(std::string_view reply, std::string_view keyword, std::string* rest = nullptr);

// Every CR without LF gets an LF, every LF without CR (also at the start)
// gets a CR.
std::string FixLineEnds(std::string_view text);
// A line starting with "." gets one more "." in front.
std::string StuffDots(std::string_view text);
// The address in angle brackets unless the text has them already.
std::string EnvelopeAddress(const std::string& address);

}  // namespace smtp
