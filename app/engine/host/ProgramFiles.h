// Where the program's files are. What depends on the machine (the program,
// its libraries, rvplugcheck, plugins/) is in the program's own folder; the
// help pages and icon sets (help/, icons/) are beside it in the build and in
// a folder of their own where the program is installed:
// <prefix>/lib/ravensight/ravensight reads <prefix>/share/ravensight.
#pragma once

#include <string>

namespace ProgramFiles {

// The desktop entry (ravensight.desktop) and icon name the installation gives.
inline constexpr char kDesktopEntry[] = "ravensight";

// The installed data folder, relative to the installed program's folder.
std::wstring InstalledDataFromProgram();

// The folder of help/ and icons/ for a program in programFolder: that
// folder itself when it holds either (the build, a copied program folder),
// else the installed data folder.
std::wstring DataFolderOf(const std::wstring& programFolder);

// DataFolderOf the running program's folder.
std::wstring DataFolder();

}  // namespace ProgramFiles
