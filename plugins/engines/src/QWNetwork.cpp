#include "quake/QWNetwork.h"

#include "quake/ColorCodes.h"
#include "quake/PlayerLine.h"

#include "RVHostApi/IRVServerData.h"

#include <cstdio>

namespace quake {

void QWNetwork::GetQuery(std::string& query) { query = std::string("\xFF\xFF\xFF\xFFstatus\n", 11); }

void QWNetwork::GetReplyHeader(std::string& header) { header = std::string("\xFF\xFF\xFF\xFFn", 5); }

int QWNetwork::HandlePlayerLine(TextCursor& cursor) {
  const QWPlayerLine line = ReadQWPlayerLine(cursor);
  if (line.status == LineStatus::Malformed) {
    m_errorText = L"Error: Malformed Packet";
    return 0;
  }
  const int row = m_data->GetWorkingNumRows(UsersTableId());
  m_data->AddRow(UsersTableId());
  SetCell(UsersTableId(), 7, row, line.userId);
  // A negative time (a server's clock gone wrong) shows as no time at all.
  const int seconds = line.time > 0 ? line.time : 0;
  char time[32];
  std::snprintf(time, sizeof time, "%02d:%02d", (seconds % 3600) / 60, seconds % 60);
  SetCell(UsersTableId(), 3, row, time);
  SetCell(UsersTableId(), 2, row, line.ping);
  SetCell(UsersTableId(), 1, row, line.frags);
  if (line.haveName) SetCell(UsersTableId(), 0, row, StripColorCodes(line.name));
  if (line.haveSkin) SetCell(UsersTableId(), 4, row, StripColorCodes(line.skin));
  // Without both colours the row keeps Shirt and Pants empty and the reply
  // stops here, as it does without a name or a skin.
  if (line.status != LineStatus::Complete) return 0;
  SetCell(UsersTableId(), 6, row, ColorName(line.bottomColor));
  SetCell(UsersTableId(), 5, row, ColorName(line.topColor));
  return 1;
}

const char* QWNetwork::ColorName(int color) {
  static constexpr const char* kNames[] = {"White", "Brown",     "Lavender", "Khaki",
                                           "Red",   "Lt Brown",  "Peach",    "Lt Peach",
                                           "Purple", "Dk Purple", "Tan",     "Green",
                                           "Yellow", "Blue",      "Blue",    "Blue"};
  const auto index = static_cast<unsigned>(color);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "None";
}

}  // namespace quake
