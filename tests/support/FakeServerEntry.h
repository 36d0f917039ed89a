// A plug-in's server record over fake live data and settings, for the tests
// of the plug-ins' hooks (which see the framework's headers).
#pragma once

#include "RVFramework/RVPluginServerStruct.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include <string>
#include <utility>
#include <vector>

struct FakeServerEntry {
  // Title and default width of each column.
  using Layout = std::vector<std::pair<std::wstring, int>>;

  explicit FakeServerEntry(std::wstring settingsKey = L"Servers\\1\\x") : entry{RVHandle{}, std::move(settingsKey)} {
    entry.data = &data;
    entry.settings = &settings;
  }
  FakeServerEntry(const FakeServerEntry&) = delete;
  FakeServerEntry& operator=(const FakeServerEntry&) = delete;

  Layout Columns(const std::wstring& table) {
    Layout layout;
    for (int col = 0; col < data.GetNumCols(table); ++col) {
      auto& [title, width] = layout.emplace_back();
      data.GetColHeaderTitle(table, col, title);
      data.GetColDefaultWidth(table, col, width);
    }
    return layout;
  }

  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry;
};
