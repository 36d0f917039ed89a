// An IAdminResponse that keeps what it is told, for remote-console tests.
#pragma once

#include "admin/IAdminResponse.h"

#include <string>
#include <vector>

class RecordingResponse final : public IAdminResponse {
 public:
  std::vector<std::wstring> lines;
  int completed = 0;

  void AddResponseLineA(const char* line) override { lines.emplace_back(line, line + std::char_traits<char>::length(line)); }
  void AddResponseLineW(const std::wstring& line) override { lines.push_back(line); }
  void OnResponseComplete() override { ++completed; }
};
