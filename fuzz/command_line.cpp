// The program's command line: the input as one line of switches, and split
// at NUL bytes as the program's arguments.
#include "FuzzSplit.h"
#include "startup/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::vector<std::string> parts = SplitAtNul(bytes, size);
  std::wstring line;
  std::vector<std::wstring> arguments;
  for (const std::string& part : parts) {
    arguments.push_back(Widen(part));
    line += arguments.back() + L' ';
  }
  CommandLineSwitches fromLine;
  CommandLine::ParseLine(line, fromLine);
  CommandLineSwitches fromArguments;
  CommandLine::ParseArguments(arguments, fromArguments);
  for (const std::wstring& argument : arguments) CommandLine::IsServerRegistrationSwitch(argument);
  // A key is one or more letters and digits; there are never more switches
  // than arguments.
  for (const auto* switches : {&fromLine, &fromArguments})
    for (const auto& [key, value] : *switches)
      if (key.empty()) __builtin_trap();
  if (fromArguments.size() > arguments.size()) __builtin_trap();
  return 0;
}
