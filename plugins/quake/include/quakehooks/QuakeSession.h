// A Quake-engine plug-in's per-server object (the entry's session): owns the
// server's status query in the plug-in's dialect.
#pragma once

#include "quakehooks/QuakePluginTraits.h"

#include <memory>

class IRVServerData;
class IRVServerSettings;

namespace quake {

class Network;

class QuakeSession {
 public:
  // The time-out every query object is made with.
  static constexpr int kQueryTimeout = 5;

  QuakeSession(Dialect dialect, IRVServerSettings* settings, IRVServerData* data);
  ~QuakeSession();
  QuakeSession(const QuakeSession&) = delete;
  QuakeSession& operator=(const QuakeSession&) = delete;

  Network& Query() { return *m_query; }

 private:
  std::unique_ptr<Network> m_query;
};

}  // namespace quake
