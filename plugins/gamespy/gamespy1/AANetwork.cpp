#include "gamespy1/AANetwork.h"

#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/TableIds.h"

namespace gamespy1 {

using Column = AANetwork::Column;

namespace {

constexpr Column kUpTo12[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}, {L"Team", 200}};
constexpr Column kVersion13[] = {
    {L"Name", 110}, {L"Enemy", 50}, {L"KIA", 50}, {L"ROE", 50}, {L"Ping", 50}};
constexpr Column kLater[] = {{L"Name", 110}, {L"Enemy", 50}, {L"KIA", 50},
                             {L"ROE", 50},   {L"Honor", 50}, {L"Ping", 50}};
constexpr Column kNameOnly[] = {{L"Name", 110}};

constexpr double kSecondGameVersion = 2.0;

// "1.2.5" -> 1.2: the text up to its second dot, read as atof reads it
// (whatever the process locale says a decimal point is).
double ParseVersion(std::string_view text) {
  const std::size_t first = text.find('.');
  if (first != std::string_view::npos) text = text.substr(0, text.find('.', first + 1));
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
    text.remove_prefix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  double version = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), version).ec != std::errc()) return 0;
  return version;
}

}  // namespace

bool AANetwork::HandleKey(const char* key, const char* value) {
  // The parser takes the column count from the published table at each
  // datagram, which lags behind columns redefined earlier in this query.
  if (m_playerColumns > 0) m_reply.userColumnCount = m_playerColumns;
  if (std::strcmp(key, "gamever") != 0) return m_gameVersion == kSecondGameVersion;
  const double version = ParseVersion(value);
  // An unchanged version keeps the widths the user gave the columns.
  if (version != m_gameVersion) {
    m_gameVersion = version;
    DefinePlayerColumns();
  }
  if (m_gameVersion == kSecondGameVersion) {
    m_errorText = L"Use the \"America's Army 2\" Plugin with this Server";
    SetPlayerColumns(kNameOnly);
  }
  return false;
}

void AANetwork::DefinePlayerColumns() {
  if (m_gameVersion <= 1.2)
    SetPlayerColumns(kUpTo12);
  else if (m_gameVersion == 1.3)
    SetPlayerColumns(kVersion13);
  else
    SetPlayerColumns(kLater);
}

void AANetwork::SetPlayerColumns(std::span<const Column> columns) {
  const std::wstring users = gamespy::kUsersTableId;
  m_data->SetNumCols(users, static_cast<int>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    m_data->SetColHeaderTitle(users, static_cast<int>(i), columns[i].title);
    m_data->SetColDefaultWidth(users, static_cast<int>(i), columns[i].width);
  }
  m_data->SetColWidthToDefault(users);
  // The players that follow fill the new columns.
  m_playerColumns = static_cast<int>(columns.size());
  m_reply.userColumnCount = m_playerColumns;
}

}  // namespace gamespy1
