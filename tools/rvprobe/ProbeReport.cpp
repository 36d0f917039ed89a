#include "ProbeReport.h"

#include "RVHostApi/RVServerState.h"
#include "data/RuntimeServerData.h"
#include "plugins/ServerPlugin.h"
#include "win/text.h"

#include <string>

namespace {

std::string Text(std::wstring text) {
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F) c = L' ';
  return win::WideToUtf8(text);
}

std::string StateText(int state) {
  if (state == RV_STATE_DOWN) return "down";
  if (state == RV_STATE_UP) return "up";
  return "up, " + std::to_string(state) + " users";
}

void PrintTable(RuntimeServerData* data, const std::wstring& id, std::ostream& out) {
  out << "Table: " << Text(id) << '\t' << Text(data->GetTableName(id)) << '\n';
  const int cols = data->GetNumCols(id);
  out << "Columns:";
  for (int col = 0; col < cols; ++col) {
    std::wstring title;
    data->GetColHeaderTitle(id, col, title);
    out << (col ? "\t" : " ") << Text(title);
  }
  out << '\n';
  const int rows = data->GetNumRows(id);
  for (int row = 0; row < rows; ++row) {
    out << "Row:";
    for (int col = 0; col < cols; ++col) {
      std::wstring cell;
      data->GetData(id, col, row, cell);
      out << (col ? "\t" : " ") << Text(cell);
    }
    out << '\n';
  }
}

}  // namespace

void PrintProbeReport(RuntimeServerData* data, ServerPlugin* plugin, std::ostream& out) {
  data->BeginRead();
  const int state = data->GetState();
  out << "Plugin: " << Text(plugin->GetName()) << '\n';
  out << "Status: " << Text(data->GetStatusText()) << '\n';
  out << "State: " << state << " (" << StateText(state) << ")\n";
  out << "Name: " << Text(data->GetServerName()) << '\n';
  out << "Map: " << Text(data->GetAuxStatus()) << '\n';
  out << "Players: " << data->GetNumUsers() << '/' << data->GetMaxUsers() << '\n';
  for (const std::wstring& id : data->GetTableIds()) PrintTable(data, id, out);
  data->EndRead();
}
