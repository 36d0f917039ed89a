// America's Army servers: the players' columns follow the game version the
// server reports ("gamever"); servers of version 2.0 belong to the America's
// Army 2 plug-in, and their query fails with a message saying so.
#pragma once

#include <span>

#include "gamespy1/Network.h"

namespace gamespy1 {

class AANetwork : public Network {
 public:
  using Network::Network;

  struct Column {
    const wchar_t* title;
    int width;
  };

  bool HandleKey(const char* key, const char* value) override;

  // The version of the last "gamever" (major.minor), 0 before the first.
  double GetGameVersion() const { return m_gameVersion; }

 private:
  void DefinePlayerColumns();
  void SetPlayerColumns(std::span<const Column> columns);

  double m_gameVersion = 0;
  // The columns this object gave "UsersTable"; 0 before the first version.
  int m_playerColumns = 0;
};

}  // namespace gamespy1
