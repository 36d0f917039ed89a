/*
 * Builds the version and usage texts and answers the first --help or --version found before a "--"
 * in the raw argument list. It writes that switch's text to the given stream and gives 0 as the
 * exit status, or 1 when the write or flush fails. Other arguments are skipped, and without either
 * switch nothing is written.
 */
#include "startup/InfoSwitches.h"

#include <cstring>

#ifndef RV_VERSION_TEXT
// When RV_VERSION_TEXT is not defined, VersionText gives "ravensight 0" followed by a newline.
#define RV_VERSION_TEXT "0"
#endif

namespace InfoSwitches {

std::string VersionText() { return std::string("ravensight ") + RV_VERSION_TEXT + "\n"; }

std::string HelpText() {
  return "Usage: ravensight [-plgpath=FOLDER]\n"
         "       ravensight --help | --version\n"
         "\n"
         "Ravensight watches game servers and network services and shows their status,\n"
         "players and rules. It runs once per user: a second start shows the running\n"
         "one's window.\n"
         "\n"
         "Options:\n"
         "  -plgpath=FOLDER  load the protocol plug-ins of FOLDER as well\n"
         "  -RegServer, -UnregServer\n"
         "                   accepted and ignored: the program ends at once\n"
         "  --help           print this text and end\n"
         "  --version        print the version and end\n"
         "\n"
         "Environment:\n"
         "  RAVENSIGHT_REGISTRY  the settings file to use instead of the usual one\n"
         "  XDG_CONFIG_HOME      the folder of the usual one (default ~/.config)\n"
         "\n"
         "Settings are kept in ~/.config/ravensight/registry.db (in XDG_CONFIG_HOME,\n"
         "or the file RAVENSIGHT_REGISTRY names), with the plug-in files' verdicts\n"
         "beside it. See ravensight(1) and the help (F1 in the program).\n";
}

std::optional<int> Answer(int argc, char** argv, std::FILE* out) {
  // A null argv entry before argc also ends the loop. The scan starts at 1, so argv[0] is never
  // compared.
  for (int i = 1; i < argc && argv[i]; ++i) {
    const bool help = std::strcmp(argv[i], "--help") == 0, version = std::strcmp(argv[i], "--version") == 0;
    // Arguments after "--" are not switches, so "ravensight -- --help" gives nullopt.
    if (std::strcmp(argv[i], "--") == 0) break;
    if (!help && !version) continue;
    const std::string text = help ? HelpText() : VersionText();
    // Output that cannot be written (a closed pipe, a full disk) is a failure.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    // A short fwrite stops the && chain before fflush and gives 1; 0 needs every byte written and
    // the flush to succeed.
    return written ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace InfoSwitches
