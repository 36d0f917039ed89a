// A private registry file for one test: RAVENSIGHT_REGISTRY points into a
// new temporary folder for the fixture's life.
#pragma once

#include "support/TempDir.h"

#include <string>

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  std::string folder() const { return m_dir.Path().string(); }
  std::string file() const { return (m_dir / "registry.db").string(); }

 private:
  TempDir m_dir{"rvreg"};
};
