/*
 * Turns a server's live data into the probe's text report. PrintProbeReport prints the summary
 * values and then each table, and PrintNoResultReport prints only the plug-in's name and why no
 * result exists. Every text goes through ProbeText first, so no value can break its line.
 */
#include "ProbeReport.h"

#include "RVHostApi/RVServerState.h"
#include "data/RuntimeServerData.h"
#include "plugins/ServerPlugin.h"
#include "win/text.h"

#include <string>

// The text is taken by value and blanked in place before conversion; for example L"a\x1b[31m"
// prints as "a [31m".
std::string ProbeText(std::wstring text) {
  // C0, DEL and C1: a terminal acts on C1 codes (CSI) as on escapes.
  for (wchar_t& c : text)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = L' ';
  return win::WideToUtf8(text);
}

namespace {

// Only the two named states are tested; any other value is printed as a user count, so 3 gives
// "up, 3 users".
std::string StateText(int state) {
  if (state == RV_STATE_DOWN) return "down";
  if (state == RV_STATE_UP) return "up";
  return "up, " + std::to_string(state) + " users";
}

// The column count is read once and used for the header and for every row, and each cell follows a
// blank if it is first or a tab otherwise.
void PrintTable(RuntimeServerData* data, const std::wstring& id, std::ostream& out) {
  out << "Table: " << ProbeText(id) << '\t' << ProbeText(data->GetTableName(id)) << '\n';
  const int cols = data->GetNumCols(id);
  out << "Columns:";
  for (int col = 0; col < cols; ++col) {
    std::wstring title;
    data->GetColHeaderTitle(id, col, title);
    out << (col ? "\t" : " ") << ProbeText(title);
  }
  out << '\n';
  const int rows = data->GetNumRows(id);
  for (int row = 0; row < rows; ++row) {
    out << "Row:";
    for (int col = 0; col < cols; ++col) {
      std::wstring cell;
      data->GetData(id, col, row, cell);
      out << (col ? "\t" : " ") << ProbeText(cell);
    }
    out << '\n';
  }
}

}  // namespace

void PrintProbeReport(RuntimeServerData* data, ServerPlugin* plugin, std::ostream& out) {
  // All reads below sit between BeginRead and EndRead, so the printed values come from one state
  // of the data.
  data->BeginRead();
  const int state = data->GetState();
  out << "Plugin: " << ProbeText(plugin->GetName()) << '\n';
  out << "Status: " << ProbeText(data->GetStatusText()) << '\n';
  out << "State: " << state << " (" << StateText(state) << ")\n";
  out << "Name: " << ProbeText(data->GetServerName()) << '\n';
  out << "Map: " << ProbeText(data->GetAuxStatus()) << '\n';
  out << "Players: " << data->GetNumUsers() << '/' << data->GetMaxUsers() << '\n';
  for (const std::wstring& id : data->GetTableIds()) PrintTable(data, id, out);
  data->EndRead();
}

void PrintNoResultReport(ServerPlugin* plugin, bool started, int waitedSeconds, std::ostream& out) {
  out << "Plugin: " << ProbeText(plugin->GetName()) << '\n';
  if (started)
    out << "Status: no result: the ping did not end within " << waitedSeconds << " seconds\n";
  else
    out << "Status: no result: the ping could not be started\n";
  out << "State: none (no result)\n";
}
