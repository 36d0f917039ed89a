// The Half-Life readers take their datagrams through the bounded reader
// that all query engines share.
#pragma once

#include "rvnet/DatagramReader.h"
#include "win/text.h"

#include <string>
#include <string_view>

namespace halflife {

using ReplyReader = rvnet::DatagramReader;

// Every Half-Life and Source datagram starts with these four bytes.
inline constexpr char kHeader[] = "\xFF\xFF\xFF\xFF";

// Texts of a reply are in the server's code page.
inline std::wstring Wide(std::string_view text) { return win::AnsiToWide(text); }

}  // namespace halflife
