// Joins a server end to end through rvprobe: the built plug-in is loaded into
// the real host, queries the server and joins it with the fake game client,
// which records its argv and folder in `record`.
#pragma once

#include "support/ArgsRecord.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class ProbeJoinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.Ok());
    record = temp / "record";
    setenv("RVTEST_RECORD", record.c_str(), 1);
  }
  void TearDown() override { unsetenv("RVTEST_RECORD"); }

  static ProgramResult Join(const std::string& plugin, std::uint16_t port, const std::vector<std::string>& options,
                            const std::string& client = RecordArgsProgram(), const std::string& timeout = "10") {
    std::vector<std::string> args = {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                     "--join", client};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(BinDir() + "/plugins/" + plugin + ".rvplugin");
    return RunProgram(BinDir() + "/rvprobe", args);
  }
  // The host's answer line, "Join: n", or empty when rvprobe printed none.
  static std::string Answer(const ProgramResult& run) {
    const std::size_t at = run.out.rfind("Join: ");
    return at == std::string::npos ? std::string() : run.out.substr(at);
  }

  TempDir temp;
  std::filesystem::path record;
};
