// Web templates: any bytes through the template scanner with a job whose
// values and tables need escaping. Every tag kind is reachable; the page
// goes nowhere.
#include "web/RVWebParser.h"
#include "web/WebJob.h"
#include "ScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Builds a table whose headers and cells carry markup, entities and non-ASCII letters, so that
// every cell the scanner prints needs escaping; with rows 0 the table has headers but no rows.
std::unique_ptr<RVTable> Table(const std::wstring& id, const std::wstring& name, int rows) {
  auto table = std::make_unique<RVTable>(id);
  table->SetWritable(true);
  table->SetName(name);
  table->SetNumCols(2);
  table->SetColHeaderTitle(0, L"Name <&>");
  table->SetColHeaderTitle(1, L"\"Value\"");
  for (int r = 0; r < rows; ++r) {
    table->AddRow();
    table->SetData(0, r, L"<b>&amp;" + std::to_wstring(r));
    table->SetData(1, r, L"\u00fc\u20ac\u4e2d");
  }
  // Writes are allowed only while the table is filled; it is then locked before the job gets it.
  table->SetWritable(false);
  return table;
}

// Built once per process (the static in the entry point), so the template folder, its CSS file and
// the output stream are made once and shared by every input.
struct Setup {
  Setup() {
    const std::string folder = fuzzscratch::Folder("fuzz_web_template");
    std::ofstream(folder + "/CSSTemplate.css") << "body{}\r\n";
    job.templateFolder = std::wstring(folder.begin(), folder.end());
    job.serverName = L"A&B \"<x>\"";
    job.serverType = L"&quot;";
    job.serverAddress = L"127.0.0.1";
    // Edge numbers for the page: a negative port and the largest int as refresh rate.
    job.serverPort = -1;
    job.refreshRate = 2147483647;
    job.snapshot.auxStatus = L"map\nname";
    job.snapshot.statusText = L"\u00e9";
    job.snapshot.usersTableId = L"UsersTable";
    job.snapshot.tables.push_back(Table(L"UsersTable", L"Players", 3));
    job.snapshot.tables.push_back(Table(L"PropertiesTable", L"", 0));
    output = std::fopen("/dev/null", "w");
  }
  WebJob job;
  std::FILE* output = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  // The input goes in as a view of exactly its size, with no terminator added, and each input runs
  // against the same job.
  RVWebParser::ProcessTemplate(std::string_view(reinterpret_cast<const char*>(data), size), setup.output, &setup.job);
  return 0;
}
