// A private registry file for one test: RAVENSIGHT_REGISTRY points into a
// new temporary folder for the fixture's life.
#pragma once

#include <string>

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& folder() const { return m_folder; }
  const std::string& file() const { return m_file; }

 private:
  std::string m_folder;
  std::string m_file;
};
