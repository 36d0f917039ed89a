/*
 * Collects the text of RCON reply datagrams into one byte string and splits that string into wide
 * lines. AppendDatagram skips each datagram's header and stops at the first NUL. Lines converts
 * each newline-separated piece from the code page.
 */
#include "admin/RCONReply.h"

#include "win/text.h"

#include <cstring>
#include <string_view>

namespace RCONReply {

void AppendDatagram(std::string& reply, const char* datagram, std::size_t size,
                    std::size_t headerLength) {
  // A datagram no longer than its header adds nothing.
  if (size <= headerLength) return;
  const char* text = datagram + headerLength;
  reply.append(text, strnlen(text, size - headerLength));
}

std::vector<std::wstring> Lines(const std::string& reply, bool keepEmptyLines) {
  std::vector<std::wstring> lines;
  const std::string_view text(reply);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // For example, "a\n\nb\n" gives "a","b", or "a","","b" with keepEmptyLines; a trailing newline
    // adds no empty last line.
    if (end > start || keepEmptyLines) lines.push_back(win::AnsiToWide(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace RCONReply
