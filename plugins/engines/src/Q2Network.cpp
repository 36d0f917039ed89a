/*
 * Supplies this dialect's fixed eleven-byte query and the eleven-byte reply header that ParseReply
 * checks.
 */
#include "quake/Q2Network.h"

namespace quake {

void Q2Network::GetQuery(std::string& query) { query = std::string("\xFF\xFF\xFF\xFFstatus\n", 11); }

void Q2Network::GetReplyHeader(std::string& header) {
  header = std::string("\xFF\xFF\xFF\xFFprint\n\\", 11);
}

}  // namespace quake
