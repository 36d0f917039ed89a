// MIME encoded words ("=?charset?B?...?=" and "=?charset?Q?...?="), as mail
// headers carry text outside ASCII, decoded for display.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// UTF-8 of a header value: each encoded word decoded from its charset (any
// iconv knows), the blanks between two adjacent encoded words dropped, the
// rest read as the server's 8-bit text (Windows-1252). A word that cannot be
// decoded (unknown charset, bad encoding) is kept as it stands. Control
// characters a word decodes to become blanks.
std::string DecodeEncodedWords(std::string_view text);

// UTF-8 of the server's 8-bit text (Windows-1252).
std::string Utf8OfServerText(std::string_view text);

}  // namespace mail
