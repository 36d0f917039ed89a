// The header lines of a message that fill its row of the mailbox table,
// read from 8-bit text as a mail reader lists them.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// A message's row: From, Size, Subject, Date (8-bit, as the server sent them).
struct MailboxRow {
  std::string from;
  std::string size;
  std::string subject;
  std::string date;
};

// The sender to show from a "From:" line (the whole line, name included):
// a display name without its quotes, else the address without its angle
// brackets; an ISO-8859-1 encoded name gives the address. At most 599
// characters.
std::string FromHeaderValue(std::string_view line);

// Fills From, Subject or Date of the row when the line is one of those
// headers (names in any case); other lines leave the row as it is. A header
// seen twice keeps its last value.
void ReadHeaderLine(std::string_view line, MailboxRow& row);

}  // namespace mail
