// The GameSpy-2 query with the request id of the later servers (7E 37 2A 00).
#pragma once

#include "gamespy2/Network.h"

namespace gamespy2 {

class GSNetwork3 : public Network {
 public:
  std::string_view GetQuery() const override;
  std::string_view GetReplyHeader() const override;
};

}  // namespace gamespy2
