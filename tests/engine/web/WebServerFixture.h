// A server's settings and live data as the web output pass meets them, a
// template folder, and a pass run to its end.
#pragma once

#include "engine/SettingsFixture.h"
#include "support/ErrorEntries.h"
#include "support/TempDir.h"

#include "data/RuntimeServerData.h"
#include "web/RVWebParser.h"
#include "web/WebPassSet.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace webtest {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Live data of a server with one player in its players table.
inline RuntimeServerData* NewServerData(int users, int maxUsers, const std::wstring& map,
                                        const std::wstring& player) {
  auto* data = new RuntimeServerData();
  data->BeginUpdate();
  data->SetNumUsers(users);
  data->SetMaxUsers(maxUsers);
  data->SetAuxStatus(map);
  data->CreateTable(L"UsersTable");
  data->SetUsersTableId(L"UsersTable");
  data->SetTableName(L"UsersTable", L"Players");
  data->SetNumCols(L"UsersTable", 1);
  data->SetColHeaderTitle(L"UsersTable", 0, L"Name");
  data->AddRow(L"UsersTable");
  data->SetData(L"UsersTable", 0, 0, player);
  data->EndUpdate();
  return data;
}

// Web output on, from the template folder into the page folder, written locally.
inline void EnableWebOutput(RVSettings& settings, const std::filesystem::path& templates,
                            const std::filesystem::path& pages) {
  settings.SetWebEnable(true);
  settings.SetWebTemplateLoc(templates.wstring());
  settings.SetWebFinalLoc(pages.wstring());
  settings.SetWebLocalEnable(true);
}

class WebServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    data = NewServerData(2, 8, L"q3dm6", L"<Bob>");
    data->BeginUpdate();
    data->SetServerName(L"ignored");
    data->EndUpdate();
    Writing w(*settings);
    settings->SetUserSetServerName(L"Srv \"1\"");
    EnableWebOutput(*settings, templates.Path(), pages.Path());
    WriteFile(templates / "CSSTemplate.css", "p{}");
  }
  void TearDown() override {
    passes.Shutdown();
    data->Release();
  }

  // One pass from start to end; false when it did not end in time.
  bool RunPass() {
    RVWebParser parser(passes);
    parser.SetServer(settings.get(), data, nullptr);
    if (parser.Start() != 1) return false;
    return WaitForPasses(std::chrono::seconds(60));
  }
  bool WaitForPasses(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (passes.Running() > 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !data->IsWebParsing();
  }
  template <typename Fn>
  void Change(Fn fn) {
    Writing w(*settings);
    fn(*settings);
  }

  TempRegistry registry;
  SettingsPtr settings = NewSettings();
  RuntimeServerData* data = nullptr;
  TempDir templates{"rvtemplates"};
  TempDir pages{"rvpages"};
  WebPassSet passes;
};

}  // namespace webtest
