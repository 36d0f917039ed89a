// One XML document of keys and values.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace nodestore {

class Document {
 public:
  // A new, empty document of the current layout. With spill, each key of
  // the top level keeps its content apart (Enter), and content nobody holds
  // open may be moved out of memory (Spill): an export fills a new document
  // server by server, and kept as nodes 20,000 servers are 350 MB of fresh
  // memory, which cost more than all the copying.
  explicit Document(bool spill = false);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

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
  // Whether keys of the top level keep their content apart.
  bool Spills() const { return m_spill; }
  // The element holding the content of a key of the top level: the key
  // itself, or in a spilling document the root of its content, made or read
  // back from the store as needed. Null when spilled text cannot be read.
  pugi::xml_node Enter(pugi::xml_node key);
  // The key of the top level whose content holds node; null for the top
  // level, its values, and every node of a document that does not spill.
  pugi::xml_node Holder(pugi::xml_node node) const;
  // Moves the content of that key of the top level into a file of the
  // document's own outside the heap, printed as Save prints it. False (the
  // content stays) when it cannot be stored.
  bool Spill(pugi::xml_node key);
  // Removes a key (as entered) from the document.
  void Remove(pugi::xml_node key);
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

  void Forget(pugi::xml_node element);
  void PrintChild(pugi::xml_node key, pugi::xml_writer& writer, bool& read);

  pugi::xml_document m_xml;
  unsigned m_layout;
  bool m_spill;
  // Spilling documents: the content of each key of the top level held in
  // memory, in a document of its own (its memory goes when it is spilled),
  // by the key's element; the key by its content's root; where the store
  // holds the spilled ones.
  std::unordered_map<const void*, std::unique_ptr<pugi::xml_document>> m_held;
  std::unordered_map<const void*, pugi::xml_node> m_holders;
  int m_store = -1;  // memfd of the spilled texts, made at the first spill
  std::uint64_t m_stored = 0;
  struct Place {
    std::uint64_t offset;
    std::size_t size;
  };
  std::unordered_map<const void*, Place> m_spilled;
  std::string m_text;  // a key's text as it is spilled or read back
  std::uint64_t m_changes = 1;
  // Names as their elements hold them (never changed once made), ASCII case ignored.
  struct FoldedHash {
    std::size_t operator()(std::string_view name) const;
  };
  struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using Index = std::unordered_map<std::string_view, pugi::xml_node, FoldedHash, FoldedEqual>;
  // Per parent and kind: name -> first child of that name.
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
