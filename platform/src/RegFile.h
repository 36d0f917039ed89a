// Where the registry file lives, and making it with the right permissions.
#pragma once

#include <string>

namespace win::detail {

// RAVENSIGHT_REGISTRY when set, else $XDG_CONFIG_HOME/ravensight/registry.db
// (~/.config when XDG_CONFIG_HOME is unset or not absolute).
std::wstring ResolveStoreFile();
// Creates the folder (0700, only ours: "ravensight" under the configuration
// folder) and the file (0600) when missing, tightens them when they are
// wider, and gives the path for SQLite. False when that is not possible.
bool PrepareStoreFile(const std::wstring& file, std::string& path);

}  // namespace win::detail
