// The built-in icon plug-in "Default.rvi": white digits, arrows and a buddy
// on a black disc. The build writes it into the program's icons folder
// (tools/rvdefaulticon); the program reads it for a server whose own file is
// missing.
#pragma once

#include <filesystem>
#include <string>

class DefaultIconPlugin {
 public:
  static constexpr const wchar_t* kFileName = L"Default.rvi";

  static const std::string& Text();
  // Creates the folder when needed and writes the file into it, replacing
  // any file of that name; false when it could not be written whole.
  static bool Write(const std::filesystem::path& folder);
};
