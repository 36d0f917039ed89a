// Quake 3 status replies ("statusResponse"): the plain dialect and the one
// that keeps a team number.
#include "QuakeReply.h"
#include "quake/IlmeniteNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ParseQuakeReply<quake::Network>(bytes, size, 3);
  ParseQuakeReply<quake::IlmeniteNetwork>(bytes, size, 4);
  return 0;
}
