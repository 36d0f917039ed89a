/*
 * Runs a POP3 mailbox check as a state machine that the caller drives. Begin resets it. The caller
 * then passes each received line to OnLine and sends whatever TakeCommand hands out. After a TLS
 * handshake it calls OnSecured when WantsTls is set, and it calls Fail on transport errors. The
 * states run greeting, then CAPA and STLS when TLS is wanted, then USER, PASS, STAT, LIST, one TOP
 * per row, QUIT and IDLE. m_expectStatus decides whether the next line is a status reply or part
 * of a multi-line body that ends with ".".
 */
#include "mail/Pop3Dialogue.h"

#include <algorithm>
#include <climits>

namespace mail {

namespace {

// The text after the status indicator and one blank ("+OK text", "-ERR text").
std::string_view TextAfterIndicator(std::string_view line) {
  // Example: "+OK 3 120" gives "3 120"; "+OK" with no blank gives an empty view.
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ') ++i;
  if (i < line.size()) ++i;
  return line.substr(i);
}

// The token at the start of text, up to a blank or CR.
std::string_view Token(std::string_view text) { return text.substr(0, text.find_first_of(" \r")); }

// Case folding covers ASCII a–z only; every other byte is compared as it is.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Reads leading digits up to the first non-digit: "12x" gives 12 and "" gives 0. The value is
// clamped as soon as it passes INT_MAX, so the long long never overflows.
int LeadingCount(std::string_view text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

bool Pop3Dialogue::IsSafeCredential(std::string_view text) {
  // CR, LF or NUL would end the USER or PASS line early and begin another line. The length 3 is
  // needed because the literal's NUL would otherwise end the view.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Every field is reset, so one object can run check after check; the first line expected is the
// greeting's status.
void Pop3Dialogue::Begin(std::string user, std::string password, Pop3Tls tls) {
  m_user = std::move(user);
  m_password = std::move(password);
  m_tls = tls;
  m_stlsOffered = false;
  m_wantsTls = false;
  m_secured = false;
  m_state = MAILBOX_GREETING;
  m_expectStatus = true;
  m_command.clear();
  m_failed = false;
  m_error.clear();
  m_count = 0;
  m_size.clear();
  m_rows.clear();
  m_currentRow = 0;
  m_headers = HeaderReader();
}

std::string Pop3Dialogue::TakeCommand() {
  std::string command;
  // The swap empties m_command, so each command is handed out once; with nothing pending the
  // result is "".
  command.swap(m_command);
  return command;
}

void Pop3Dialogue::Fail(std::string text) {
  m_wantsTls = false;
  // Only the first error text is kept, so a QUIT that fails later does not overwrite the reason
  // the check failed.
  if (!m_failed) {
    m_failed = true;
    m_error = std::move(text);
  }
  // A QUIT that failed ends the check: asking again would never end.
  if (m_state == MAILBOX_QUIT || m_state == MAILBOX_IDLE) {
    m_state = MAILBOX_IDLE;
    m_command.clear();
    return;
  }
  // In any other state a QUIT is queued; Failed stays true.
  Quit();
}

void Pop3Dialogue::OnSecured() {
  // Ignored unless an accepted STLS set m_wantsTls.
  if (!m_wantsTls) return;
  m_wantsTls = false;
  m_secured = true;
  // Login restarts at USER over the secure session; CAPA is not asked again.
  Login();
}

void Pop3Dialogue::Login() {
  m_state = MAILBOX_USER;
  m_expectStatus = true;
  m_command = "USER " + m_user + "\r\n";
}

void Pop3Dialogue::Quit() {
  m_state = MAILBOX_QUIT;
  m_expectStatus = true;
  m_command = "QUIT\r\n";
}

void Pop3Dialogue::OnLine(std::string_view line) {
  // Nothing the server says before the handshake counts.
  if (m_state == MAILBOX_IDLE || m_wantsTls) return;
  if (m_expectStatus) {
    OnStatus(line);
  } else if (m_state == MAILBOX_CAPA) {
    OnCapaLine(line);
  } else if (m_state == MAILBOX_LIST) {
    OnListLine(line);
  } else if (m_state == MAILBOX_TOP) {
    OnTopLine(line);
  }
}

void Pop3Dialogue::OnStatus(std::string_view line) {
  // The first character decides the reply: "+" is success, "-" is an error, anything else fails
  // with at most kUnknownReplyShown bytes of the line.
  if (!line.empty() && line[0] == '+') {
    OnSuccess(TextAfterIndicator(line));
  } else if (!line.empty() && line[0] == '-') {
    if (m_state == MAILBOX_CAPA) {
      // A server older than CAPA: it cannot offer STLS either.
      Login();
    } else if (m_state == MAILBOX_STLS) {
      Fail("Secure connection failed: the server offered STLS and refused it (" +
           std::string(TextAfterIndicator(line)) + ")");
    } else {
      Fail(std::string(TextAfterIndicator(line)));
    }
  } else {
    Fail(std::string(line.substr(0, kUnknownReplyShown)));
  }
}

void Pop3Dialogue::OnSuccess(std::string_view text) {
  switch (m_state) {
    case MAILBOX_GREETING:
      m_count = 0;
      // Without IfOffered the dialogue skips CAPA and goes straight to USER.
      if (m_tls == Pop3Tls::IfOffered) {
        m_state = MAILBOX_CAPA;
        m_command = "CAPA\r\n";
      } else {
        Login();
      }
      break;
    case MAILBOX_CAPA:
      // The capability list follows, up to the line ".".
      m_expectStatus = false;
      break;
    case MAILBOX_STLS:
      // From here OnLine ignores lines until OnSecured.
      m_wantsTls = true;
      break;
    case MAILBOX_USER:
      m_state = MAILBOX_PASS;
      m_command = "PASS " + m_password + "\r\n";
      break;
    case MAILBOX_PASS:
      m_state = MAILBOX_STAT;
      m_command = "STAT\r\n";
      break;
    case MAILBOX_STAT:
      // Example: "+OK 3 4520" gives a count of 3 and a size of "4520"; a count of 0 goes to QUIT
      // without LIST.
      ReadStat(text);
      if (m_count > 0) {
        m_state = MAILBOX_LIST;
        m_command = "LIST\r\n";
      } else {
        Quit();
      }
      break;
    case MAILBOX_LIST:
    case MAILBOX_TOP:
      // The body follows, up to the line ".".
      m_expectStatus = false;
      break;
    case MAILBOX_QUIT:
      m_state = MAILBOX_IDLE;
      m_command.clear();
      break;
    default:
      // No other state has a success step here, so the check fails.
      m_command.clear();
      Fail("Unknown Error Occured");
      break;
  }
}

void Pop3Dialogue::ReadStat(std::string_view text) {
  const std::string_view countToken = Token(text);
  m_count = LeadingCount(countToken);
  // Example: "3 4520" gives the token "3" and the rest "4520"; "3" alone leaves the size empty.
  std::string_view rest = text.substr(countToken.size());
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  m_size = std::string(Token(rest));
}

void Pop3Dialogue::OnCapaLine(std::string_view line) {
  if (line == ".") {
    m_expectStatus = true;
    if (m_stlsOffered) {
      m_state = MAILBOX_STLS;
      m_command = "STLS\r\n";
    } else {
      Login();
    }
    return;
  }
  // A first token of STLS, in any letter case, marks STLS as offered.
  if (EqualsNoCase(Token(line), "STLS")) m_stlsOffered = true;
}

void Pop3Dialogue::OnListLine(std::string_view line) {
  if (line == ".") {
    m_expectStatus = true;
    m_currentRow = 0;
    if (m_rows.empty()) {
      Quit();
    } else {
      m_state = MAILBOX_TOP;
      m_command = "TOP 1 0\r\n";
    }
    return;
  }
  // Lines past kMaxRows are dropped, but "." still ends the list.
  if (m_rows.size() >= kMaxRows) return;
  // "<number> <size>": the size is the token after the first blank.
  const std::size_t blank = line.find(' ');
  MailboxRow row;
  // Example: "1 512" gives the size "512"; a line with no blank gives a row without a size.
  if (blank != std::string_view::npos) row.size = std::string(Token(line.substr(blank + 1)));
  m_rows.push_back(std::move(row));
}

void Pop3Dialogue::OnTopLine(std::string_view line) {
  MailboxRow unlisted;
  // A reply for a row that is out of range is parsed into a throwaway row.
  MailboxRow& row = m_currentRow < m_rows.size() ? m_rows[m_currentRow] : unlisted;
  if (line == ".") {
    m_headers.End(row);
    m_expectStatus = true;
    ++m_currentRow;
    NextTopOrQuit();
    return;
  }
  // Removes dot-stuffing only after the terminator check: "..x" becomes ".x".
  if (!line.empty() && line[0] == '.') line.remove_prefix(1);
  m_headers.Line(line, row);
}

void Pop3Dialogue::NextTopOrQuit() {
  // Only messages that LIST named have a row; STAT's count may claim more.
  const std::size_t last = std::min<std::size_t>(m_rows.size(), static_cast<std::size_t>(m_count));
  if (m_currentRow < last) {
    m_command = "TOP " + std::to_string(m_currentRow + 1) + " 0\r\n";
  } else {
    Quit();
  }
}

}  // namespace mail
