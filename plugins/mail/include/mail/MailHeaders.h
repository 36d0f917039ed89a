// The header lines of a message that fill its row of the mailbox table,
// read from 8-bit text as a mail reader lists them.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// A message's row: From, Size, Subject, Date. From, Subject and Date are
// UTF-8 (encoded words decoded, other bytes read as Windows-1252); Size is
// as the server sent it.
struct MailboxRow {
  std::string from;
  std::string size;
  std::string subject;
  std::string date;
};

// The sender to show from a "From:" line (the whole line, name included):
// a display name without its quotes, else the address without its angle
// brackets, encoded words decoded. At most 599 characters of the line are
// read into it.
std::string FromHeaderValue(std::string_view line);

// Fills From, Subject or Date of the row when the line is one of those
// headers (names in any case); other lines leave the row as it is. A header
// seen twice keeps its last value.
void ReadHeaderLine(std::string_view line, MailboxRow& row);

// A message's header lines one by one into its row, unfolded: a line that
// begins with a blank or tab continues the header before it (a long
// encoded subject is usually folded).
class HeaderReader {
 public:
  // Characters of one unfolded header kept at most.
  static constexpr std::size_t kMaxHeader = 4000;

  void Line(std::string_view line, MailboxRow& row);
  // The message's lines are over: the header still held goes into the row.
  void End(MailboxRow& row);

 private:
  std::string m_header;
};

}  // namespace mail
