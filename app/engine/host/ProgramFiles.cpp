#include "host/ProgramFiles.h"

#include "win/module.h"
#include "win/text.h"

#include <filesystem>
#include <system_error>

// Set by the build from its installation folders.
#ifndef RV_DATA_FROM_PROGRAM
#define RV_DATA_FROM_PROGRAM "../../share/ravensight"
#endif

namespace ProgramFiles {

std::wstring InstalledDataFromProgram() { return win::Utf8ToWide(RV_DATA_FROM_PROGRAM); }

std::wstring DataFolderOf(const std::wstring& programFolder) {
  namespace fs = std::filesystem;
  const fs::path folder(win::WideToUtf8(programFolder));
  std::error_code ec;
  // A link or a folder counts, as the readers take either.
  for (const char* beside : {"help", "icons"})
    if (fs::exists(folder / beside, ec)) return programFolder;
  return win::Utf8ToWide((folder / RV_DATA_FROM_PROGRAM).lexically_normal().string());
}

std::wstring DataFolder() { return DataFolderOf(win::GetProgramFolder()); }

}  // namespace ProgramFiles
