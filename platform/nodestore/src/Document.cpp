#include "Document.h"

#include "ValueCodec.h"
#include "nodestore/nodestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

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

// Children of one kind beyond which a name is looked up through an index.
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
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  m_xml.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string text = out.str();

  // The file may hold coded passwords: it is made private (mkstemp gives 0600).
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return FromErrno(errno);
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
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
  const auto key = std::make_pair(static_cast<const void*>(parent.internal_object()), std::string(kind));
  auto indexed = m_indexes.find(key);
  if (indexed == m_indexes.end()) {
    // A short list is searched as it is.
    std::size_t count = 0;
    for (pugi::xml_node child = parent.child(kind); child && count < kIndexFrom; child = child.next_sibling(kind))
      ++count;
    if (count < kIndexFrom) {
      for (pugi::xml_node child : parent.children(kind))
        if (SameName(child.attribute("name").value(), name)) return child;
      return pugi::xml_node();
    }
    std::unordered_map<std::string, pugi::xml_node> index;
    for (pugi::xml_node child : parent.children(kind)) index.emplace(Upper(child.attribute("name").value()), child);
    indexed = m_indexes.emplace(key, std::move(index)).first;
  }
  auto found = indexed->second.find(Upper(name));
  return found == indexed->second.end() ? pugi::xml_node() : found->second;
}

void Document::Added(pugi::xml_node parent, const char* kind, pugi::xml_node child) {
  ++m_changes;
  auto indexed = m_indexes.find(std::make_pair(static_cast<const void*>(parent.internal_object()), std::string(kind)));
  if (indexed != m_indexes.end()) indexed->second.emplace(Upper(child.attribute("name").value()), child);
}

void Document::Removed(pugi::xml_node parent, const char* kind) {
  ++m_changes;
  m_indexes.erase(std::make_pair(static_cast<const void*>(parent.internal_object()), std::string(kind)));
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
