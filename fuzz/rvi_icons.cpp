// Icon plug-in files (".rvi") through the reader.
#include "icons/IconPluginReader.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), size));
  IconPictureSet pictures;
  IconPluginReader::Read(in, pictures);
  return 0;
}
