// The program's command line: switches "-key=value" or /key="value" read into
// CommandLineSwitches. Keys are case-sensitive; when a key comes again the
// first value stays. Reading stops at the first text that is not a switch;
// what was read before it counts.
#pragma once

#include <map>
#include <string>
#include <vector>

using CommandLineSwitches = std::map<std::wstring, std::wstring>;

namespace CommandLine {

// The extra plug-in folder.
inline constexpr const wchar_t* kPluginPathKey = L"plgpath";

// One line holding any number of switches. A value is either one or more
// letters and digits, or quoted: blanks after the opening and before the
// closing quote are not part of it, and a backslash escapes the character
// (or octal or hex number) after it, so \" does not close the value.
void ParseLine(const std::wstring& line, CommandLineSwitches& switches);

// The program's arguments, one switch each. The shell has usually removed
// the quotes already, so a value that is neither quoted nor plain letters and
// digits is the rest of the argument, without blanks at either end.
void ParseArguments(const std::vector<std::wstring>& arguments, CommandLineSwitches& switches);

// True when an argument asks for COM registration ("RegServer" or
// "UnregServer" after '-' or '/', any case).
bool IsServerRegistrationSwitch(const std::wstring& argument);

}  // namespace CommandLine
