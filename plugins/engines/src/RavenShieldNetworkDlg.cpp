/*
 * Parses a single report datagram. After the header check, the text after the eighth byte, up to
 * the first NUL, is split into fields that each begin with kMark; a field is a key, a blank, and a
 * value that ends at a blank followed by kMark. Keys A1, E1 and I1 set max players, map and server
 * name, and the kLists keys fill Players columns. Every other key becomes a property row labelled
 * from kRules or as unknown. A report that passes the header check sets all three received flags,
 * and OnDatagram then ignores later datagrams.
 */
#include "raven/RavenShieldNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/QFNumber.h"
#include "win/text.h"

#include <string>
#include <vector>

namespace raven {

namespace {

constexpr std::string_view kHeader = "rvnshld";
constexpr char kMark = '\xB6';

// Keys that are a rule of their own, with its label.
struct RuleKey {
  std::string_view key;
  const wchar_t* label;
};

// A key missing from this table still gets a row, labelled "Unknown Key: " and the key.
constexpr RuleKey kRules[] = {
    {"F1", L"Game Type"},         {"G1", L"Locked"},
    {"H1", L"Dedicated"},         {"J1", L"MenuGmName"},
    {"K1", L"Map Order"},         {"P1", L"Game Port"},
    {"Q1", L"Number of Rounds"},  {"R1", L"Round Time"},
    {"S1", L"Time Between Rounds"}, {"T1", L"Bomb Timer"},
    {"W1", L"Show Names"},        {"X1", L"Internet Server"},
    {"Y1", L"Friendly Fire"},     {"Z1", L"Auto Balance Teams"},
    {"A2", L"Teamate Kill Penalty"}, {"B2", L"Allow Radar"},
    {"C2", L"Options List"},      {"D2", L"Version"},
    {"E2", L"Lobby Server ID"},   {"F2", L"Group ID"},
    {"G2", L"Info Port"},         {"H2", L"Number of Terrorists"},
    {"I2", L"AIBkp"},             {"J2", L"Rotate Map"},
    {"K2", L"Force First Person Weapon"},
};

// Player lists and their Players columns.
constexpr struct {
  std::string_view key;
  // L1 fills column 0, O1 column 1, M1 column 2 and N1 column 3.
  int column;
} kLists[] = {{"L1", 0}, {"M1", 2}, {"N1", 3}, {"O1", 1}};

}  // namespace

void RavenShieldNetworkDlg::OnDatagram(const char* bytes, int length) {
  if (m_infoReceived) return;
  // ParseReport fails only on the header, so a header-only datagram also ends the query.
  if (ParseReport(bytes, length)) m_infoReceived = m_playersReceived = m_rulesReceived = true;
}

bool RavenShieldNetworkDlg::ParseReport(const char* bytes, int length) {
  if (!bytes || length < static_cast<int>(kHeader.size()) || std::string_view(bytes, kHeader.size()) != kHeader)
    return false;
  // After the header and one more byte, up to the first NUL.
  std::string_view text;
  // With 8 bytes or fewer the text stays empty and no field is read.
  if (length > 8) {
    text = std::string_view(bytes + 8, static_cast<std::size_t>(length - 8));
    text = text.substr(0, text.find('\0'));
  }
  std::size_t pos = text.find(kMark);
  // With M for kMark, "MA1 16 ME1 dm 1 M" gives A1="16" and E1="dm 1": the value may hold blanks,
  // and pos lands on the next field's mark. A last field without a trailing blank and mark is
  // dropped.
  while (pos < text.size()) {
    const std::size_t keyStart = pos + 1;
    const std::size_t blank = text.find(' ', keyStart);
    if (blank == std::string_view::npos) break;
    const std::size_t valueEnd = text.find(std::string_view(" \xB6", 2), blank + 1);
    if (valueEnd == std::string_view::npos) break;
    const std::string_view key = text.substr(keyStart, blank - keyStart);
    if (key != "n") HandleReportKey(key, text.substr(blank + 1, valueEnd - blank - 1));
    pos = valueEnd + 1;
  }
  return true;
}

int RavenShieldNetworkDlg::HandleReportKey(std::string_view key, std::string_view value) {
  if (key == "A1") {
    m_maxPlayers = QFLeadingInt(value);
    return 1;
  }
  // Accepted but not stored.
  if (key == "B1") return 1;
  if (key == "E1") {
    m_map = win::AnsiToWide(value);
    return 1;
  }
  if (key == "I1") {
    m_serverName = win::AnsiToWide(value);
    m_data->SetServerName(m_serverName);
    return 1;
  }
  for (const auto& list : kLists)
    if (key == list.key) {
      SetPlayerColumn(value, list.column);
      return 1;
    }
  std::wstring label = L"Unknown Key: " + win::AnsiToWide(key);
  for (const RuleKey& rule : kRules)
    if (key == rule.key) label = rule.label;
  // Each such key adds a row at once; a key repeated in the report adds another row.
  AddPropertyRows({{label, win::AnsiToWide(value)}});
  return 1;
}

void RavenShieldNetworkDlg::SetPlayerColumn(std::string_view list, int column) {
  if (list.empty()) return;
  std::vector<std::string_view> items;
  // The first character is dropped before splitting on '/': "/Al/Bo/" gives "Al" and "Bo", and a
  // trailing slash adds no empty item.
  std::string_view rest = list.substr(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    items.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  int rows = m_data->GetWorkingNumRows(kUsersTable);
  // Only the first list read into an empty table creates rows and sets m_numPlayers. Later lists
  // fill at most that many rows, so their extra names are dropped and missing ones leave cells
  // unset.
  if (rows <= 0) {
    for (std::size_t i = 0; i < items.size(); ++i) m_data->AddRow(kUsersTable);
    rows = m_data->GetWorkingNumRows(kUsersTable);
    m_numPlayers = rows;
  }
  for (int i = 0; i < rows && i < static_cast<int>(items.size()); ++i)
    m_data->SetData(kUsersTable, column, i, win::AnsiToWide(items[static_cast<std::size_t>(i)]));
}

}  // namespace raven
