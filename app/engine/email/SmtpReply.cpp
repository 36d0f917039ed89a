/*
 * Turns the bytes an SMTP server sends into whole replies, and prepares the text and addresses a
 * message is sent with. Feed appends bytes to m_pending and Scan moves whole lines into m_reply
 * until a line without a dash after its code. Bytes after that line stay pending, and Next clears
 * the reply and scans them first. FindKeyword searches any line of a finished reply, such as an
 * EHLO answer.
 */
#include "email/SmtpReply.h"

#include "RVServices/QFNumber.h"

#include <cctype>

namespace {

// "250-" continues the reply; "250 " or "250\r\n" ends it, since index 3 is then a blank or CR.
bool IsContinuation(std::string_view line) {
  return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
         line[3] == '-';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

SmtpReplyReader::State SmtpReplyReader::Feed(std::string_view bytes) {
  // After Complete or TooLong, new bytes are ignored until Next.
  if (m_state != State::Incomplete) return m_state;
  m_pending.append(bytes);
  return Scan();
}

SmtpReplyReader::State SmtpReplyReader::Scan() {
  for (;;) {
    const std::size_t end = m_pending.find('\n');
    if (end == std::string::npos) {
      // A line with no LF yet counts toward the limit, so a server that never sends a line end is
      // still stopped.
      if (m_reply.size() + m_pending.size() > kMaxReply) m_state = State::TooLong;
      return m_state;
    }
    // Checked before appending, so m_reply never grows past kMaxReply.
    if (m_reply.size() + end + 1 > kMaxReply) return m_state = State::TooLong;
    std::string_view line(m_pending.data(), end + 1);
    const bool more = IsContinuation(line);
    m_reply.append(line);
    m_pending.erase(0, end + 1);
    if (!more) return m_state = State::Complete;
  }
}

std::string SmtpReplyReader::FirstLine() const {
  const std::size_t end = m_reply.find('\n');
  return end == std::string::npos ? m_reply : m_reply.substr(0, end + 1);
}

int SmtpReplyReader::Code() const { return QFLeadingInt(std::string_view(m_reply).substr(0, 3)); }

void SmtpReplyReader::Next() {
  m_reply.clear();
  m_state = State::Incomplete;
  // A reply already waiting whole in m_pending becomes Complete here, with no Feed needed.
  Scan();
}

namespace smtp {

bool FindKeyword(std::string_view reply, std::string_view keyword, std::string* rest) {
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.size() < 4 || (line[3] != '-' && line[3] != ' ')) continue;
    std::string_view text = line.substr(4);
    if (!StartsWithNoCase(text, keyword)) continue;
    std::string_view after = text.substr(keyword.size());
    // "250-AUTH PLAIN LOGIN\r\n" matches AUTH with rest "PLAIN LOGIN", but "AUTHX" does not.
    if (!after.empty() && after[0] != ' ') continue;
    if (rest) *rest = std::string(after.empty() ? after : after.substr(1));
    return true;
  }
  return false;
}

std::string FixLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // CRLF gives one CRLF, not two; a lone CR becomes CRLF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string StuffDots(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (char c : text) {
    // lineStart starts true, so a dot that opens the text is doubled as well.
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string EnvelopeAddress(const std::string& address) {
  // A '<' anywhere in the text leaves it unchanged.
  if (address.find('<') != std::string::npos) return address;
  return "<" + address + ">";
}

}  // namespace smtp
