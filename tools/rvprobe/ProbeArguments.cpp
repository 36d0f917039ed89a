/*
 * Parses rvprobe's command line into the public fields. Each option that takes a value uses up the
 * next argument, and the one bare argument is the plug-in file. The rules between options are
 * checked after the loop, once every argument has been read, so options may come in any order. On
 * a refusal, Parse returns false with a message in error, and the fields read before it stay set.
 */
#include "ProbeArguments.h"

#include "win/text.h"

#include <cstdlib>

namespace {

// Decimal digits only, within [low, high].
bool ParseNumber(const std::string& text, int low, int high, int& value) {
  // Up to nine digits, so atoi stays inside int: 999999999 fits. Empty text, a sign or a space
  // fails, so "-1" and "+5" are refused before the range check.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

}  // namespace

// Keep this text in step with the options and rules that Parse accepts.
std::string ProbeArguments::Usage() {
  return "usage: rvprobe --address HOST:PORT [--timeout SECONDS]\n"
         "               [--rcon COMMAND [--password PASSWORD] [--ping-first]]\n"
         "               [--user NAME [--password PASSWORD] [--ca-file PEM]]\n"
         "               [--join APPLICATION [--join-param ID=VALUE]... [--join-custom TEXT]] PLUGIN-FILE\n"
         "Loads one plug-in, pings one server once and prints what it found;\n"
         "with --rcon, sends one console command instead and prints the reply lines\n"
         "(with --ping-first, after one ping);\n"
         "with --user, the mailbox login (and --ca-file, CAs trusted for STLS) is stored for the server\n"
         "before it is added;\n"
         "with --join, joins the server with APPLICATION after the ping and prints the plug-in's answer.\n"
         "Exit code: 0 the server answered, 1 it did not, 2 usage or load error.\n";
}

// The address is tracked here rather than through host or port, because a bracketed empty host
// cannot be told apart from no address by those fields.
bool ProbeArguments::Parse(int argc, char** argv, std::string& error) {
  bool haveAddress = false;
  bool havePassword = false;
  // A repeated option overwrites the earlier value. The exception is --join-param, which collects
  // by ID, and a later value for the same ID wins.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--address" || arg == "--timeout" || arg == "--rcon" || arg == "--password" || arg == "--join" ||
        arg == "--join-param" || arg == "--join-custom" || arg == "--user" || arg == "--ca-file") {
      // A value-taking option in the last place has nothing to take, for example "rvprobe
      // x.rvplugin --timeout".
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      std::string value = argv[++i];
      if (arg == "--join") {
        join = true;
        joinApplication = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--join-custom") {
        joinCustom = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--join-param") {
        std::size_t equals = value.find('=');
        int id = 0;
        // The split is at the first '=', so a value may itself hold '=': "3=a=b" gives ID 3 and
        // value "a=b". "0=x", "=x" and "x" are refused.
        if (equals == std::string::npos || !ParseNumber(value.substr(0, equals), 1, 99999, id)) {
          error = "a join parameter is ID=VALUE with a positive ID";
          return false;
        }
        joinParams[id] = win::Utf8ToWide(value.substr(equals + 1));
        continue;
      }
      if (arg == "--rcon") {
        console = true;
        command = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--user") {
        mailbox = true;
        user = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--ca-file") {
        caFile = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--password") {
        havePassword = true;
        password = win::Utf8ToWide(value);
        continue;
      }
      if (arg == "--timeout") {
        // On a refusal timeout may already hold the parsed number, because ParseNumber writes it
        // before the range check.
        if (!ParseNumber(value, 0, 3600, timeout)) {
          error = "the time-out is a number of seconds from 0 to 3600";
          return false;
        }
        continue;
      }
      // The last colon splits host from port, so "[::1]:27960" gives host "[::1]" and port 27960.
      // A colon in the first place (":80") means an empty host and is refused.
      std::size_t colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 || !ParseNumber(value.substr(colon + 1), 1, 65535, port)) {
        error = "the address is HOST:PORT with a port from 1 to 65535";
        return false;
      }
      std::string hostText = value.substr(0, colon);
      // Brackets are taken off only around something: "[::1]" becomes "::1", while "[]" stays as
      // it is.
      if (hostText.size() > 2 && hostText.front() == '[' && hostText.back() == ']')
        hostText = hostText.substr(1, hostText.size() - 2);
      host = win::Utf8ToWide(hostText);
      haveAddress = true;
    } else if (arg == "--ping-first") {
      pingFirst = true;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (pluginPath.empty()) {
      pluginPath = win::Utf8ToWide(arg);
    } else {
      error = "only one plug-in file";
      return false;
    }
  }
  // These checks run only after the whole line has been read, so "--password pw --rcon status" is
  // as good as the reverse order.
  if (pluginPath.empty()) {
    error = "no plug-in file";
    return false;
  }
  if (!haveAddress) {
    error = "no --address";
    return false;
  }
  // joinCustom is tested for being empty, so "--join-custom ''" without --join passes.
  if (!join && (!joinParams.empty() || !joinCustom.empty())) {
    error = "--join-param and --join-custom need --join";
    return false;
  }
  // The password goes either to the console or to the mailbox login, and the two modes are kept
  // apart below.
  if (havePassword && !console && !mailbox) {
    error = "--password goes with --rcon or --user";
    return false;
  }
  if (pingFirst && !console) {
    error = "--ping-first goes with --rcon";
    return false;
  }
  if (!caFile.empty() && !mailbox) {
    error = "--ca-file goes with --user";
    return false;
  }
  // Console, mailbox and join modes: --user and --join may be combined, but neither goes with
  // --rcon.
  if (mailbox && console) {
    error = "--user and --rcon do not go together";
    return false;
  }
  if (join && console) {
    error = "--join and --rcon do not go together";
    return false;
  }
  return true;
}
