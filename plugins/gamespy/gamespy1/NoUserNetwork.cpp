/*
 * Returns true, so the parser keeps the reply's "numplayers" as the player count instead of
 * counting the player rows it made.
 */
#include "gamespy1/NoUserNetwork.h"

namespace gamespy1 {

bool NoUserNetwork::UseReportedPlayerCount() { return true; }

}  // namespace gamespy1
