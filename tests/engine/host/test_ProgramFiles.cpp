// The program's data folder (help/, icons/): beside the program in the build
// and in a copied program folder, in share/ravensight where it is installed.
#include "host/ProgramFiles.h"

#include "support/TempDir.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& path) { return win::Utf8ToWide(path.string()); }

TEST(ProgramFiles, DataIsBesideTheProgramWhereItHasHelpOrIconsElseInTheInstalledShareFolder) {
  TempDir root{"rvprogramfiles"};
  ASSERT_TRUE(root.Ok());
  const fs::path installed = root / "usr/lib/ravensight", share = root / "usr/share/ravensight";
  fs::create_directories(installed);
  fs::create_directories(share / "help");
  // Installed: nothing of the data beside the program.
  EXPECT_EQ(ProgramFiles::DataFolderOf(Wide(installed)), Wide(share));
  EXPECT_EQ(ProgramFiles::InstalledDataFromProgram(), L"../../share/ravensight");

  // The build and copied program folders: help/ or icons/ (a folder or a
  // link to one) beside the program.
  const fs::path build = root / "build/bin";
  fs::create_directories(build / "help");
  EXPECT_EQ(ProgramFiles::DataFolderOf(Wide(build)), Wide(build));
  const fs::path copied = root / "copied";
  fs::create_directories(copied);
  fs::create_directory_symlink(share / "help", copied / "icons");
  EXPECT_EQ(ProgramFiles::DataFolderOf(Wide(copied)), Wide(copied));
}

}  // namespace
