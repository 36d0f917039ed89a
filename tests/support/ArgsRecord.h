// What the fake game client (fixtures/record_args) was started with: it
// writes its working folder and argv to the file that RVTEST_RECORD names.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct ArgsRecord {
  std::string cwd;
  std::vector<std::string> argv;  // argv[0] as its file name
};

// build/tests/fixtures/rvtest_record_args.
std::string RecordArgsProgram();
// Waits until the record exists, reads it and removes it. False on time-out.
bool WaitForArgsRecord(const std::filesystem::path& file, ArgsRecord& record,
                       std::chrono::seconds timeout = std::chrono::seconds(60));
