// The Quake 1 internet-play dialect of the status query: "status" out, "n"
// back, and player lines with user id, frags, time, ping, name, skin and the
// two colours. Its "UsersTable" has the columns Name, Score, Ping, Time,
// Skin, Shirt, Pants and ID.
#pragma once

#include "quake/Network.h"

namespace quake {

class QWNetwork : public Network {
 public:
  using Network::Network;

  void GetQuery(std::string& query) override;
  void GetReplyHeader(std::string& header) override;
  int HandlePlayerLine(TextCursor& cursor) override;

  // The name of a player colour; "None" for any value outside 0..15.
  static const char* ColorName(int color);
};

}  // namespace quake
