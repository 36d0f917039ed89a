#include "mail/MailHeaders.h"

#include "mail/EncodedWords.h"

#include <algorithm>
#include <cctype>

namespace mail {

namespace {

constexpr std::size_t kMaxFrom = 599;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The line from `offset` up to a CR (the value after "Name: ").
std::string ValueFrom(std::string_view line, std::size_t offset) {
  if (offset >= line.size()) return std::string();
  std::string_view value = line.substr(offset);
  return std::string(value.substr(0, value.find('\r')));
}

}  // namespace

std::string FromHeaderValue(std::string_view line) {
  std::string value;
  for (std::size_t i = 6; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '>') break;
    if (c == '<') {
      // A name before the address ends the value: the blanks between them
      // go, the name stays whole. Nothing (or blanks) before it: the address.
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      if (!value.empty()) break;
      continue;
    }
    if (c == '"') continue;
    if (value.size() < kMaxFrom) value += c;
  }
  return DecodeEncodedWords(value);
}

void ReadHeaderLine(std::string_view line, MailboxRow& row) {
  if (StartsWithNoCase(line, "From:")) {
    row.from = FromHeaderValue(line);
  } else if (StartsWithNoCase(line, "Date:")) {
    row.date = Utf8OfServerText(ValueFrom(line, 6));
  } else if (StartsWithNoCase(line, "Subject:")) {
    row.subject = DecodeEncodedWords(ValueFrom(line, 9));
  }
}

void HeaderReader::Line(std::string_view line, MailboxRow& row) {
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    // Unfolding takes out only the line break; the blank stays.
    if (!m_header.empty()) m_header.append(line.substr(0, kMaxHeader - std::min(kMaxHeader, m_header.size())));
    return;
  }
  End(row);
  m_header.assign(line.substr(0, kMaxHeader));
}

void HeaderReader::End(MailboxRow& row) {
  if (!m_header.empty()) ReadHeaderLine(m_header, row);
  m_header.clear();
}

}  // namespace mail
