// The Quake 2 dialect of the status query: "status" out, "print" back; the
// reply's body begins directly with the first key.
#pragma once

#include "quake/Network.h"

namespace quake {

class Q2Network : public Network {
 public:
  using Network::Network;

  void GetQuery(std::string& query) override;
  void GetReplyHeader(std::string& header) override;
};

}  // namespace quake
