// rvprobe's command line:
//   rvprobe --address HOST:PORT [--timeout SECONDS] PLUGIN-FILE
#pragma once

#include <string>

class ProbeArguments {
 public:
  static constexpr int kDefaultTimeout = 5;

  // False with a message when the line is not usable.
  bool Parse(int argc, char** argv, std::string& error);
  static std::string Usage();

  std::wstring pluginPath;
  std::wstring host;
  int port = 0;
  int timeout = kDefaultTimeout;
};
