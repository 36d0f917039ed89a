// Points the process's registry at a fresh file in a temporary folder; call
// before the first registry access of the test program.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

inline void UseTempRegistry() {
  static const std::string path = [] {
    char folder[] = "/tmp/rv-engine-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      throw std::runtime_error("no temporary folder");
    }
    std::string file = std::string(folder) + "/registry.db";
    setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
    return file;
  }();
  (void)path;
}
