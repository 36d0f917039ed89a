// The error window's log split into its entries (title and text), for
// checking exact report texts.
#pragma once

#include "RVServices/RVError.h"

#include <string>
#include <vector>

struct ErrorEntry {
  std::wstring title;
  std::wstring text;
};

inline std::vector<ErrorEntry> ErrorEntries() {
  const std::wstring log = RVError::GetInstance()->GetLog();
  std::vector<ErrorEntry> entries;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find(L"\r\n\r\n", start);
    std::wstring entry = log.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    std::size_t colon = entry.find(L":\r\n");
    std::wstring head = entry.substr(0, colon);
    std::size_t paren = head.rfind(L'(');
    entries.push_back({head.substr(0, paren), colon == std::wstring::npos ? L"" : entry.substr(colon + 3)});
    if (end == std::wstring::npos) break;
    start = end + 4;
  }
  return entries;
}

// Starts the log afresh.
inline void ClearErrorLog() { RVError::Shutdown(); }
