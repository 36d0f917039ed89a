// One XML document of keys and values.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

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

  // The first child key or value element of that name (ASCII case ignored).
  // Among many children it is found through an index kept until the next
  // change, so that opening every key of a large file is not quadratic.
  pugi::xml_node Find(pugi::xml_node parent, const char* kind, const std::string& name) const;
  // Where an enumeration of one kind of child stands, so that asking for the
  // children one index after another walks them once, not once per index.
  struct Cursor {
    std::uint64_t changes = 0;
    pugi::xml_node parent;
    std::uint32_t index = 0;
    pugi::xml_node node;  // null: nothing cached
  };
  // The index-th child of that kind, in document order; from the cursor when
  // it stands at or before index and nothing was added or removed since.
  pugi::xml_node Nth(Cursor& cursor, pugi::xml_node parent, const char* kind, std::uint32_t index) const;
  // After a key or value was added under parent: an index of that kind of
  // child learns it, so that adding many (an export) keeps the index.
  void Added(pugi::xml_node parent, const char* kind, pugi::xml_node child);
  // After a value was removed: that kind's index of the parent goes.
  void Removed(pugi::xml_node parent, const char* kind);
  // After a key was removed: every index goes, those of its descendants too.
  void Changed() {
    ++m_changes;
    m_indexes.clear();
    m_recent = Recent{};
  }

 private:
  // Deeper nesting is refused, so that walking a document cannot exhaust the stack.
  static constexpr int kMaxDepth = 64;
  static bool Valid(pugi::xml_node element, int depth);

  pugi::xml_document m_xml;
  unsigned m_layout;
  std::uint64_t m_changes = 1;
  using Index = std::unordered_map<std::string, pugi::xml_node>;
  // Per parent and kind: upper-cased name -> first child of that name.
  mutable std::map<std::pair<const void*, std::string>, Index> m_indexes;
  // The one list of middling length in use (the values of the key an export
  // fills or an import reads): indexed while it is, not kept for every key.
  struct Recent {
    const void* parent = nullptr;
    std::string kind;
    Index index;
  };
  mutable Recent m_recent;
};

}  // namespace nodestore
