#include "Document.h"

#include "ValueCodec.h"
#include "nodestore/nodestore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nodestore {

namespace {

constexpr const char* kTop = "nodestore";

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::string_view NameOf(pugi::xml_node child) { return child.attribute("name").value(); }

// Children of one kind beyond which a name is looked up through an index
// kept until the next change; from kRecentFrom on, through an index of the
// list in use. Each search of a list is a walk over it: filling a key with
// its values one by one would be quadratic.
constexpr std::size_t kRecentFrom = 8;
constexpr std::size_t kIndexFrom = 64;
// Spilled texts go back to a file in pieces of this size.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

long FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return NODESTORE_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return NODESTORE_ACCESS_DENIED;
    default:
      return NODESTORE_WRITE_FAULT;
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  while (size) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& text) : m_text(text) {}
  void write(const void* data, std::size_t size) override { m_text.append(static_cast<const char*>(data), size); }

 private:
  std::string& m_text;
};

// How keys of the top level are printed, by Save and when spilled.
constexpr const char* kIndent = "  ";
constexpr unsigned kFormat = pugi::format_default;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Hands the formatted text to the file in large blocks; after the first
// failure it only remembers it.
class FileWriter final : public pugi::xml_writer {
 public:
  explicit FileWriter(int fd) : m_fd(fd) {}
  void write(const void* data, std::size_t size) override {
    m_buffer.append(static_cast<const char*>(data), size);
    if (m_buffer.size() >= kBlock) Flush();
  }
  void write(const std::string& text) { write(text.data(), text.size()); }
  // False once a write failed (errno tells why).
  bool Flush() {
    if (m_ok && !m_buffer.empty()) m_ok = WriteAll(m_fd, m_buffer);
    m_buffer.clear();
    return m_ok;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  int m_fd;
  bool m_ok = true;
  std::string m_buffer;
};

}  // namespace

Document::Document(bool spill) : m_layout(NODESTORE_CURRENT_LAYOUT), m_spill(spill) { m_xml.append_child(kTop); }

Document::~Document() {
  if (m_store >= 0) close(m_store);
}

long Document::Load(const std::string& path) {
  // parse_doctype keeps a DTD visible so that it can be refused; nothing is
  // ever fetched or expanded from one.
  pugi::xml_parse_result r =
      m_xml.load_file(path.c_str(), pugi::parse_default | pugi::parse_doctype);
  if (r.status == pugi::status_file_not_found) return NODESTORE_FILE_NOT_FOUND;
  if (r.status == pugi::status_io_error) return NODESTORE_ACCESS_DENIED;
  if (!r) return NODESTORE_INVALID_DATA;
  for (pugi::xml_node n : m_xml.children())
    if (n.type() == pugi::node_doctype) return NODESTORE_INVALID_DATA;
  pugi::xml_node top = Top();
  if (std::strcmp(top.name(), kTop) != 0 || !Valid(top, 0)) return NODESTORE_INVALID_DATA;
  m_layout = 1;  // files from before the layout was recorded
  if (pugi::xml_attribute layout = top.attribute("layout")) {
    char* end = nullptr;
    unsigned long v = std::strtoul(layout.value(), &end, 10);
    if (!*layout.value() || *end || v == 0 || v > 0xFFFF) return NODESTORE_INVALID_DATA;
    m_layout = static_cast<unsigned>(v);
  }
  // Only the top element is kept: declarations and comments are not ours.
  for (pugi::xml_node n = m_xml.first_child(); n;) {
    pugi::xml_node next = n.next_sibling();
    if (n != top) m_xml.remove_child(n);
    n = next;
  }
  return 0;
}

bool Document::Valid(pugi::xml_node element, int depth) {
  if (depth > kMaxDepth) return false;
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    // Names and texts as the file holds them are UTF-8 by its declaration;
    // damaged bytes are shown as such, and then found by the names given back.
    for (pugi::xml_attribute attribute : child.attributes()) {
      std::string repaired;
      if (RepairUtf8(attribute.value(), repaired)) attribute.set_value(repaired.c_str());
    }
    if (std::strcmp(child.name(), "key") == 0) {
      if (!Valid(child, depth + 1)) return false;
    } else if (std::strcmp(child.name(), "value") == 0) {
      std::uint32_t type = 0;
      Bytes data;
      if (!DecodeValue(child, type, data)) return false;
    } else {
      return false;
    }
  }
  return true;
}

long Document::Save(const std::string& path) {
  pugi::xml_node top = Top();
  top.remove_attribute("layout");
  top.prepend_attribute("layout").set_value(m_layout);

  // The file may hold coded passwords: it is made private (mkstemp gives
  // 0600). Written as it is formatted, never whole in memory a second time
  // (a large export is hundreds of MB), and under the final name only once
  // complete.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return FromErrno(errno);
  FileWriter writer(fd);
  writer.write(kDeclaration, std::strlen(kDeclaration));
  bool read = true;
  if (!m_spill || !top.first_child()) {
    m_xml.save(writer, kIndent, kFormat | pugi::format_no_declaration, pugi::encoding_utf8);
  } else {
    // As the library prints a top element holding only its layout, and the
    // keys' content from where it is.
    writer.write("<" + std::string(kTop) + " layout=\"" + std::to_string(m_layout) + "\">\n");
    for (pugi::xml_node child : top.children()) PrintChild(child, writer, read);
    writer.write("</" + std::string(kTop) + ">\n");
  }
  bool ok = writer.Flush() && read && fsync(fd) == 0;
  int err = read ? errno : EIO;
  ok = (close(fd) == 0) && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    return FromErrno(err);
  }
  return 0;
}

std::size_t Document::FoldedHash::operator()(std::string_view name) const {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(Fold(c))) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

bool Document::FoldedEqual::operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }

pugi::xml_node Document::Enter(pugi::xml_node key) {
  if (!m_spill || key.parent() != Top()) return key;
  const void* id = key.internal_object();
  if (auto held = m_held.find(id); held != m_held.end()) return held->second->document_element();
  auto content = std::make_unique<pugi::xml_document>();
  if (auto spilled = m_spilled.find(id); spilled != m_spilled.end()) {
    m_text.resize(spilled->second.size);
    if (!ReadAllAt(m_store, m_text.data(), m_text.size(), spilled->second.offset) ||
        !content->load_buffer(m_text.data(), m_text.size(), pugi::parse_default, pugi::encoding_utf8) ||
        !content->document_element())
      return pugi::xml_node();
    m_spilled.erase(spilled);
  } else {
    content->append_child("key").append_attribute("name").set_value(key.attribute("name").value());
  }
  pugi::xml_node root = content->document_element();
  m_holders[root.internal_object()] = key;
  m_held.emplace(id, std::move(content));
  return root;
}

pugi::xml_node Document::Holder(pugi::xml_node node) const {
  if (m_holders.empty() || !node) return pugi::xml_node();
  const pugi::xml_node root = node.root().first_child();
  auto holder = m_holders.find(root.internal_object());
  return holder == m_holders.end() ? pugi::xml_node() : holder->second;
}

bool Document::Spill(pugi::xml_node key) {
  auto held = m_held.find(key.internal_object());
  if (held == m_held.end()) return false;
  if (m_store < 0 && (m_store = memfd_create("nodestore", MFD_CLOEXEC)) < 0) return false;
  const pugi::xml_node root = held->second->document_element();
  m_text.clear();
  StringWriter writer(m_text);
  root.print(writer, kIndent, kFormat, pugi::encoding_utf8, 1);
  if (!WriteAll(m_store, m_text)) {
    // What went in part is never read; the content stays in memory.
    m_stored = static_cast<std::uint64_t>(lseek(m_store, 0, SEEK_END));
    return false;
  }
  m_spilled.emplace(held->first, Place{m_stored, m_text.size()});
  m_stored += m_text.size();
  Forget(root);
  m_holders.erase(root.internal_object());
  m_held.erase(held);
  return true;
}

void Document::Remove(pugi::xml_node key) {
  if (pugi::xml_node holder = Holder(key); holder && key.parent() == key.root()) {
    Forget(key);
    m_holders.erase(key.internal_object());
    m_held.erase(holder.internal_object());
    key = holder;
  }
  key.parent().remove_child(key);
  Changed();
}

void Document::Forget(pugi::xml_node element) {
  // Indexes are kept by element: one of an element that goes could be taken
  // for a new one made at the same place.
  const void* id = element.internal_object();
  if (m_recent.parent == id) m_recent = Recent{};
  if (!m_indexes.empty()) {
    m_indexes.erase(std::make_pair(id, std::string("key")));
    m_indexes.erase(std::make_pair(id, std::string("value")));
  }
  for (pugi::xml_node child : element.children("key")) Forget(child);
}

void Document::PrintChild(pugi::xml_node key, pugi::xml_writer& writer, bool& read) {
  const void* id = key.internal_object();
  if (auto held = m_held.find(id); held != m_held.end()) {
    held->second->document_element().print(writer, kIndent, kFormat, pugi::encoding_utf8, 1);
  } else if (auto spilled = m_spilled.find(id); spilled != m_spilled.end()) {
    for (std::uint64_t done = 0; read && done < spilled->second.size;) {
      const std::size_t part = std::min<std::uint64_t>(spilled->second.size - done, kCopyBlock);
      m_text.resize(part);
      read = ReadAllAt(m_store, m_text.data(), part, spilled->second.offset + done);
      writer.write(m_text.data(), m_text.size());
      done += part;
    }
  } else {
    key.print(writer, kIndent, kFormat, pugi::encoding_utf8, 1);
  }
}

pugi::xml_node Document::Find(pugi::xml_node parent, const char* kind, const std::string& name) const {
  const void* id = parent.internal_object();
  const Index* index = nullptr;
  if (m_recent.parent == id && m_recent.kind == kind) {
    index = &m_recent.index;
  } else if (auto indexed = m_indexes.find(std::make_pair(id, std::string(kind))); indexed != m_indexes.end()) {
    index = &indexed->second;
  } else {
    std::size_t count = 0;
    for (pugi::xml_node child = parent.child(kind); child && count < kIndexFrom; child = child.next_sibling(kind))
      ++count;
    if (count < kRecentFrom) {
      // A short list is searched as it is.
      for (pugi::xml_node child : parent.children(kind))
        if (SameName(NameOf(child), name)) return child;
      return pugi::xml_node();
    }
    Index made;
    for (pugi::xml_node child : parent.children(kind)) made.emplace(NameOf(child), child);
    if (count < kIndexFrom) {
      m_recent = Recent{id, kind, std::move(made)};
      index = &m_recent.index;
    } else {
      index = &m_indexes.emplace(std::make_pair(id, std::string(kind)), std::move(made)).first->second;
    }
  }
  auto found = index->find(std::string_view(name));
  return found == index->end() ? pugi::xml_node() : found->second;
}

void Document::Added(pugi::xml_node parent, const char* kind, pugi::xml_node child) {
  ++m_changes;
  const void* id = parent.internal_object();
  if (m_recent.parent == id && m_recent.kind == kind) {
    m_recent.index.emplace(NameOf(child), child);
    return;  // never indexed twice: a list in use is not looked up in m_indexes
  }
  auto indexed = m_indexes.find(std::make_pair(id, std::string(kind)));
  if (indexed != m_indexes.end()) indexed->second.emplace(NameOf(child), child);
}

void Document::Removed(pugi::xml_node parent, const char* kind) {
  ++m_changes;
  const void* id = parent.internal_object();
  if (m_recent.parent == id && m_recent.kind == kind) m_recent = Recent{};
  m_indexes.erase(std::make_pair(id, std::string(kind)));
}

pugi::xml_node Document::Nth(Cursor& cursor, pugi::xml_node parent, const char* kind, std::uint32_t index) const {
  pugi::xml_node child;
  std::uint32_t at = 0;
  if (cursor.node && cursor.changes == m_changes && cursor.parent == parent && cursor.index <= index) {
    child = cursor.node;
    at = cursor.index;
  } else {
    child = parent.child(kind);
  }
  for (; child && at < index; ++at) child = child.next_sibling(kind);
  cursor = child ? Cursor{m_changes, parent, index, child} : Cursor{};
  return child;
}

}  // namespace nodestore
