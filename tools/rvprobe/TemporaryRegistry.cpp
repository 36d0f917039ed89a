/*
 * Makes a private folder in the system temp directory and points RAVENSIGHT_REGISTRY at a
 * registry.db inside it. Any failure leaves m_folder empty, so IsReady is false and the variable
 * stays unset.
 */
#include "TemporaryRegistry.h"

#include "RVServices/RVHandle.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

TemporaryRegistry::TemporaryRegistry() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  // A fresh GUID names the folder; creating it fails if it is taken.
  std::filesystem::path folder = base / ("rvprobe-" + std::string(RVHandle().toCharString()));
  // create_directory returns false when the folder already exists.
  if (!std::filesystem::create_directory(folder, error) || error) return;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  m_folder = folder.string();
  setenv("RAVENSIGHT_REGISTRY", (folder / "registry.db").c_str(), 1);
}

TemporaryRegistry::~TemporaryRegistry() { Remove(); }

// Clearing m_folder makes a later call, such as the destructor's after an explicit Remove, do
// nothing.
void TemporaryRegistry::Remove() {
  if (m_folder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_folder, error);
  m_folder.clear();
}
