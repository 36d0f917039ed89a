// A web job as a pass has it after its snapshot: the settings values and a
// players and a rules table, and the page a template makes of it.
#pragma once

#include "web/RVWebParser.h"
#include "web/WebJob.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace webtest {

inline std::unique_ptr<RVTable> Table(const std::wstring& id, const std::wstring& name,
                                      const std::vector<std::wstring>& titles,
                                      const std::vector<std::vector<std::wstring>>& rows) {
  auto table = std::make_unique<RVTable>(id);
  table->SetWritable(true);
  table->SetName(name);
  table->SetNumCols(static_cast<int>(titles.size()));
  for (int c = 0; c < static_cast<int>(titles.size()); ++c) table->SetColHeaderTitle(c, titles[c]);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    table->AddRow();
    for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) table->SetData(c, r, rows[r][c]);
  }
  table->SetWritable(false);
  return table;
}

inline void FillJob(WebJob& job) {
  job.serverName = L"A&B";
  job.serverType = L"Quake <3>";
  job.serverAddress = L"127.0.0.1";
  job.serverPort = 27960;
  job.refreshRate = 120;
  job.snapshot.numUsers = 7;
  job.snapshot.maxUsers = 16;
  job.snapshot.statusText = L"Up \"fine\"";
  job.snapshot.auxStatus = L"q3dm17";
  job.snapshot.usersTableId = L"UsersTable";
  job.snapshot.tables.push_back(Table(L"UsersTable", L"Players", {L"Name", L"Score"},
                                      {{L"<b>Bob</b>", L"10"}, {L"Al & Co", L"-1"}}));
  job.snapshot.tables.push_back(Table(L"PropertiesTable", L"Rules", {L"Rule", L"Value"}, {{L"g_gametype", L"0"}}));
}

// The bytes ProcessTemplate writes for the template text.
inline std::string Page(const std::string& templateText, WebJob& job) {
  std::FILE* out = std::tmpfile();
  RVWebParser::ProcessTemplate(templateText, out, &job);
  std::string page;
  std::rewind(out);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) page.append(buffer, n);
  std::fclose(out);
  return page;
}

}  // namespace webtest
