// rvprobe's arguments: the input split at NUL bytes into argv.
#include "FuzzSplit.h"
#include "ProbeArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::string> parts = SplitAtNul(bytes, size);
  std::vector<char*> argv;
  std::string program = "rvprobe";
  argv.push_back(program.data());
  for (std::string& part : parts) argv.push_back(part.data());
  argv.push_back(nullptr);
  ProbeArguments arguments;
  std::string error;
  const bool ok = arguments.Parse(static_cast<int>(argv.size() - 1), argv.data(), error);
  // Accepted lines hold what the probe relies on; refused ones say why.
  if (ok) {
    if (arguments.pluginPath.empty() || arguments.port < 1 || arguments.port > 65535) __builtin_trap();
    if (arguments.timeout < 0 || arguments.timeout > 3600) __builtin_trap();
    if (arguments.join && arguments.console) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
