// rvprobe sending one console command through a built plug-in to a server on
// 127.0.0.1 (the end-to-end console tests).
#pragma once

#include "support/RunProgram.h"

#include <cstdint>
#include <string>

inline ProgramResult ConsoleProbe(const std::string& plugin, std::uint16_t port, const std::string& command,
                                  const std::string& password, const std::string& timeout = "5") {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            "--rcon", command, "--password", password,
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}
