// The header lines of an outgoing mail that the mail format requires or
// clients rely on: the origination date (clients sort by it, filters score
// mails without it) and a message identifier of its own.
#pragma once

#include <ctime>
#include <string>

class MailHeader {
 public:
  // "Mon, 14 Dec 2026 19:23:49 +0100": `when` shown at the given offset
  // from UTC. Names in English whatever the locale.
  static std::string Date(std::time_t when, long utcOffsetSeconds);
  // Date() for now, at this machine's local offset.
  static std::string DateNow();
  // "<time.random@domain>": the domain of the sender's address when it has
  // one fit for an identifier, else `fallback` (an address literal).
  static std::string MessageId(std::time_t when, const std::string& from, const std::string& fallback);
};
