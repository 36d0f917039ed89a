// --help and --version: answered on standard output before anything of the
// program runs (no display, no store, no instance), as command-line
// programs on Linux do.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace InfoSwitches {

// "ravensight 3.5.7"
std::string VersionText();
// The usage: the switches, the environment read and where settings are.
std::string HelpText();

// When an argument (before a "--") is --help or --version, writes its text
// to `out` and gives the exit status; nothing otherwise. The first of the
// two given counts.
std::optional<int> Answer(int argc, char** argv, std::FILE* out = stdout);

}  // namespace InfoSwitches
