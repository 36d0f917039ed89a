// QuakeWorld status replies ("n"): eight-column player lines.
#include "QuakeReply.h"
#include "quake/QWNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ParseQuakeReply<quake::QWNetwork>(bytes, size, 8);
  return 0;
}
