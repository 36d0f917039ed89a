// Runs a program of the build with arguments (no shell) and collects its
// exit code and output.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args);

// build/bin, where the program and the tools are.
std::string BinDir();
