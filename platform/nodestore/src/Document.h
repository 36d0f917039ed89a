// One XML document of keys and values.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace nodestore {

class Document {
 public:
  // A new, empty document of the current layout.
  Document();

  // Reads a file; 0, or the code for a missing, unreadable or malformed file.
  long Load(const std::string& path);
  // Writes a new file beside path, syncs it and renames it over path.
  long Save(const std::string& path);

  unsigned Layout() const { return m_layout; }
  pugi::xml_node Top() const { return m_xml.document_element(); }

  // The child key or value element of that name (ASCII case ignored).
  static pugi::xml_node Find(pugi::xml_node parent, const char* kind, const std::string& name);
  // The index-th child of that kind, in document order.
  static pugi::xml_node Nth(pugi::xml_node parent, const char* kind, std::uint32_t index);

 private:
  // Deeper nesting is refused, so that walking a document cannot exhaust the stack.
  static constexpr int kMaxDepth = 64;
  static bool Valid(pugi::xml_node element, int depth);

  pugi::xml_document m_xml;
  unsigned m_layout;
};

}  // namespace nodestore
