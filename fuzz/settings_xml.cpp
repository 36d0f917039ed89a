// Settings documents as the XML import reads them: the document load (with
// its layout and nesting checks) and every value's decoding.
#include "Document.h"
#include "ValueCodec.h"
#include "ScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void DecodeAll(pugi::xml_node key, int depth) {
  if (depth > 200) __builtin_trap();  // Load refuses deeper documents
  for (pugi::xml_node value : key.children("value")) {
    std::uint32_t type = 0;
    nodestore::Bytes data;
    if (nodestore::DecodeValue(value, type, data) && type == nodestore::kRegDword && data.size() != 4)
      __builtin_trap();
    nodestore::NameFromUtf8(value.attribute("name").value());
  }
  for (pugi::xml_node child : key.children("key")) DecodeAll(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const std::string path = fuzzscratch::Folder("fuzz_settings_xml") + "/settings.xml";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) __builtin_trap();
  std::fwrite(bytes, 1, size, file);
  std::fclose(file);
  nodestore::Document document;
  if (document.Load(path) == 0) DecodeAll(document.Top(), 0);
  return 0;
}
