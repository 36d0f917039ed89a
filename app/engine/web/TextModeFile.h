// The pages and their style file as text files with CR LF line ends: what is
// read loses the CR of each CR LF pair, what is written gets one before each
// LF. The same bytes are stored in the local folder and uploaded.
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace TextModeFile {

// Writes the text with every "\n" stored as "\r\n".
void Write(std::FILE* file, std::string_view text);
// The next line without its line end (LF, or CR LF); false at the end.
bool ReadLine(std::istream& in, std::string& line);

}  // namespace TextModeFile
