// Where the fixture plug-ins are, and scratch folders to scan.
#pragma once

#include "support/TempDir.h"

#include "win/module.h"

#include <filesystem>
#include <string>

// build/tests/fixtures/plugins/, beside the test programs.
inline std::filesystem::path FixturePluginDir() {
  return std::filesystem::path(win::GetProgramFolder()) / "fixtures" / "plugins";
}

inline std::wstring FixturePluginFolder() { return FixturePluginDir().wstring() + L"/"; }

// A fresh folder to put copies of fixture plug-ins in.
class ScratchFolder {
 public:
  const std::filesystem::path& Path() const { return m_dir.Path(); }
  // With the trailing slash the host objects want.
  std::wstring Folder() const { return Path().wstring() + L"/"; }
  // Copies a fixture plug-in here under another name.
  void Copy(const std::string& fixture, const std::string& asName) const {
    std::filesystem::copy_file(FixturePluginDir() / fixture, m_dir / asName,
                               std::filesystem::copy_options::overwrite_existing);
  }

 private:
  TempDir m_dir{"rvplugins"};
};
