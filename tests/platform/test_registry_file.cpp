// Where the registry file is made, and that it stays private.
#include "support/TempDir.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace win;

namespace {

class RegistryFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  void TearDown() override {
    RegCloseStore();
    unsetenv("RAVENSIGHT_REGISTRY");
    unsetenv("XDG_CONFIG_HOME");
  }
  // Opens the store afresh from the environment and writes one value.
  static long Touch() {
    RegCloseStore();
    HKEY key = nullptr;
    long rc = RegCreateKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_ALL_ACCESS, &key, nullptr);
    if (rc) return rc;
    DWORD v = 1;
    rc = RegSetValueEx(key, L"v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
    return rc;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  TempDir dir{"rvregfile"};
  std::string folder = dir.Path().string();
};

TEST_F(RegistryFile, MadePrivateUnderTheConfigurationFolder) {
  unsetenv("RAVENSIGHT_REGISTRY");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ASSERT_EQ(Touch(), 0);
  std::string db = folder + "/config/ravensight/registry.db";
  EXPECT_EQ(RegStoreFile(), Utf8ToWide(db));
  EXPECT_EQ(Mode(folder + "/config/ravensight"), 0700u);
  EXPECT_EQ(Mode(db), 0600u);
  for (const char* side : {"-wal", "-shm"}) {
    if (std::filesystem::exists(db + side)) {
      EXPECT_EQ(Mode(db + side) & 077, 0u) << side;
    }
  }

  // Wider permissions found later are narrowed again.
  RegCloseStore();
  chmod(db.c_str(), 0644);
  chmod((folder + "/config/ravensight").c_str(), 0755);
  ASSERT_EQ(Touch(), 0);
  EXPECT_EQ(Mode(db), 0600u);
  EXPECT_EQ(Mode(folder + "/config/ravensight"), 0700u);
}

TEST_F(RegistryFile, EnvironmentNamesAnotherFile) {
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::string other = folder + "/elsewhere/settings.db";
  setenv("RAVENSIGHT_REGISTRY", other.c_str(), 1);
  ASSERT_EQ(Touch(), 0);
  EXPECT_EQ(RegStoreFile(), Utf8ToWide(other));
  EXPECT_EQ(Mode(other), 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/config"));

  // A file that cannot be made gives an error, not a crash.
  std::ofstream(folder + "/plainfile") << std::string(8192, 'x');
  setenv("RAVENSIGHT_REGISTRY", (folder + "/plainfile/registry.db").c_str(), 1);
  EXPECT_EQ(Touch(), ERROR_REGISTRY_IO_FAILED);
  // Neither does a file that is not a store.
  setenv("RAVENSIGHT_REGISTRY", (folder + "/plainfile").c_str(), 1);
  EXPECT_EQ(Touch(), ERROR_REGISTRY_IO_FAILED);
}

}  // namespace
