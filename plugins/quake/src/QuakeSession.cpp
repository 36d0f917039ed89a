/*
 * A per-server session that owns only the status query, picked by dialect in the constructor's
 * initialiser with QuakeSession::kQueryTimeout. Copying is deleted, and the unique_ptr frees the
 * query when the session is destroyed.
 */
#include "quakehooks/QuakeSession.h"

#include "quake/IlmeniteNetwork.h"
#include "quake/Network.h"
#include "quake/Q2Network.h"
#include "quake/QWNetwork.h"
#include "quake/SoldierNetwork.h"

namespace quake {

namespace {

std::unique_ptr<Network> MakeQuery(Dialect dialect, IRVServerSettings* settings, IRVServerData* data) {
  switch (dialect) {
    case Dialect::Quake2:
      return std::make_unique<Q2Network>(settings, data, QuakeSession::kQueryTimeout);
    case Dialect::QuakeWorld:
      return std::make_unique<QWNetwork>(settings, data, QuakeSession::kQueryTimeout);
    case Dialect::Soldier:
      return std::make_unique<SoldierNetwork>(settings, data, QuakeSession::kQueryTimeout);
    case Dialect::Ilmenite:
      return std::make_unique<IlmeniteNetwork>(settings, data, QuakeSession::kQueryTimeout);
    // Quake3, and any value outside the enum, get the base Network query.
    case Dialect::Quake3:
      break;
  }
  return std::make_unique<Network>(settings, data, QuakeSession::kQueryTimeout);
}

}  // namespace

QuakeSession::QuakeSession(Dialect dialect, IRVServerSettings* settings, IRVServerData* data)
    : m_query(MakeQuery(dialect, settings, data)) {}

// Defaulted here because Network is complete only in this file; the header's forward declaration
// alone cannot delete it through the unique_ptr.
QuakeSession::~QuakeSession() = default;

}  // namespace quake
