// The receiver of one console command's reply in the probe: keeps the lines
// and notes the end of the exchange (GUI thread).
#pragma once

#include "admin/IAdminResponse.h"

#include <string>
#include <vector>

class ConsoleReply final : public IAdminResponse {
 public:
  void AddResponseLineA(const char* line) override;
  void AddResponseLineW(const std::wstring& line) override { m_lines.push_back(line); }
  void OnResponseComplete() override { m_complete = true; }

  const std::vector<std::wstring>& Lines() const { return m_lines; }
  bool IsComplete() const { return m_complete; }
  // The exchange ended without a word from the server.
  bool TimedOut() const { return m_lines.size() == 1 && m_lines[0] == L"Timeout"; }

 private:
  std::vector<std::wstring> m_lines;
  bool m_complete = false;
};
