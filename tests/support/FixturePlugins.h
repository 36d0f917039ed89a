// Where the fixture plug-ins are, and scratch folders to scan.
#pragma once

#include "win/module.h"

#include <filesystem>
#include <string>

// build/tests/fixtures/plugins/, beside the test programs.
inline std::filesystem::path FixturePluginDir() {
  return std::filesystem::path(win::GetProgramFolder()) / "fixtures" / "plugins";
}

inline std::wstring FixturePluginFolder() { return FixturePluginDir().wstring() + L"/"; }

// A fresh folder under the system's temporary folder, removed again.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // With the trailing slash the host objects want.
  std::wstring Folder() const { return m_path.wstring() + L"/"; }
  // Copies a fixture plug-in here under another name.
  void Copy(const std::string& fixture, const std::string& asName) const;

 private:
  std::filesystem::path m_path;
};
