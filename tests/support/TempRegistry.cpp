#include "support/TempRegistry.h"

#include "win/registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempRegistry::TempRegistry() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rvreg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_folder = pattern;
  m_file = m_folder + "/registry.db";
  setenv("RAVENSIGHT_REGISTRY", m_file.c_str(), 1);
  win::RegCloseStore();
}

TempRegistry::~TempRegistry() {
  win::RegCloseStore();
  unsetenv("RAVENSIGHT_REGISTRY");
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}
