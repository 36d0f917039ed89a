// A Quake-style console reply: the text each datagram adds after its fixed
// header, and the lines it is reported as.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace RCONReply {

// Appends what a datagram of `size` bytes carries after `headerLength`
// bytes, up to its first NUL; a datagram no longer than its header adds
// nothing.
void AppendDatagram(std::string& reply, const char* datagram, std::size_t size,
                    std::size_t headerLength);

// The reply split at each '\n', empty lines left out unless kept; 8-bit
// text widened.
std::vector<std::wstring> Lines(const std::string& reply, bool keepEmptyLines = false);

}  // namespace RCONReply
