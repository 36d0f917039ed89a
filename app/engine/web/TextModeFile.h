// The pages and their style file as text files with CR LF line ends: what is
// read loses the CR of each CR LF pair, what is written gets one before each
// LF. The same bytes are stored in the local folder and uploaded.
#pragma once

#include <cstdio>
#include <string_view>

namespace TextModeFile {

// Writes the text with every "\n" stored as "\r\n".
void Write(std::FILE* file, std::string_view text);
// The next line of text without its line end (LF, or CR LF), taken off
// its front; false at the end.
bool NextLine(std::string_view& text, std::string_view& line);

}  // namespace TextModeFile
