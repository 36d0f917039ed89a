/*
 * Keeps narrow reply lines as wide text, and a null line as an empty one.
 */
#include "ConsoleReply.h"

#include "win/text.h"

void ConsoleReply::AddResponseLineA(const char* line) { m_lines.push_back(win::AnsiToWide(line ? line : "")); }
