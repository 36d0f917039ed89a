#include "Document.h"

#include "ValueCodec.h"
#include "nodestore/nodestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nodestore {

namespace {

constexpr const char* kTop = "nodestore";

bool SameName(const char* a, const std::string& b) {
  std::size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Children of one kind beyond which a name is looked up through an index
// kept until the next change; from kRecentFrom on, through an index of the
// list in use. Each search of a list is a walk over it: filling a key with
// its values one by one would be quadratic.
constexpr std::size_t kRecentFrom = 8;
constexpr std::size_t kIndexFrom = 64;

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

Document::Document() : m_layout(NODESTORE_CURRENT_LAYOUT) { m_xml.append_child(kTop); }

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
  m_xml.save(writer, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
  bool ok = writer.Flush() && fsync(fd) == 0;
  int err = errno;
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
        if (SameName(child.attribute("name").value(), name)) return child;
      return pugi::xml_node();
    }
    Index made;
    for (pugi::xml_node child : parent.children(kind)) made.emplace(Upper(child.attribute("name").value()), child);
    if (count < kIndexFrom) {
      m_recent = Recent{id, kind, std::move(made)};
      index = &m_recent.index;
    } else {
      index = &m_indexes.emplace(std::make_pair(id, std::string(kind)), std::move(made)).first->second;
    }
  }
  auto found = index->find(Upper(name));
  return found == index->end() ? pugi::xml_node() : found->second;
}

void Document::Added(pugi::xml_node parent, const char* kind, pugi::xml_node child) {
  ++m_changes;
  const void* id = parent.internal_object();
  if (m_recent.parent == id && m_recent.kind == kind) {
    m_recent.index.emplace(Upper(child.attribute("name").value()), child);
    return;  // never indexed twice: a list in use is not looked up in m_indexes
  }
  auto indexed = m_indexes.find(std::make_pair(id, std::string(kind)));
  if (indexed != m_indexes.end()) indexed->second.emplace(Upper(child.attribute("name").value()), child);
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
