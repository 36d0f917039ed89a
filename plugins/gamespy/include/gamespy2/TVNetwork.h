// Tribes: Vengeance: teams come as server keys. A key beginning "team" names
// a new "TeamTable" row by its value, unless it is a team key seen before
// followed by "score": then its value is the score of the next team row, in
// the order the scores come. These keys are no rules rows.
#pragma once

#include <set>
#include <string>

#include "gamespy2/Network.h"

namespace gamespy2 {

class TVNetwork : public Network {
 public:
  int HandleServerKey(std::string_view key, std::string_view value) override;
  void Reset() override;

 private:
  // The team keys of this query's reply.
  std::set<std::string, std::less<>> m_teamKeys;
  // The team row the next score goes to.
  int m_scoreRow = 0;
};

}  // namespace gamespy2
