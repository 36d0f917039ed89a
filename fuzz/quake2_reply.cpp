// Quake 2 status replies ("print"): the plain dialect and the one whose
// players follow a "user" key.
#include "QuakeReply.h"
#include "quake/Q2Network.h"
#include "quake/SoldierNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ParseQuakeReply<quake::Q2Network>(bytes, size, 3);
  ParseQuakeReply<quake::SoldierNetwork>(bytes, size, 3);
  return 0;
}
