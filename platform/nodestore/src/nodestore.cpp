// The entry points of libnodestore.so.
#define NODESTORE_BUILD
#include "nodestore/nodestore.h"

#include "Document.h"
#include "ValueCodec.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

using nodestore::Bytes;
using nodestore::Document;

// A document handle is the key handle of the document's top level; a key
// handle keeps its document alive after the document handle is closed.
struct NodestoreHandle {
  // Shared by every handle on the same document, so the Document lives until its last handle
  // closes.
  std::shared_ptr<Document> doc;
  // In a spilling document, a handle on a top-level key holds the root of that key's separate
  // content as returned by Enter, not the element under Top.
  pugi::xml_node node;  // null once the key was deleted
  // Set only by RVRegLoadXML. Saving and RVRegCloseXML accept only such a handle, and
  // RVRegCloseKey refuses it.
  bool isDocument = false;
  // Each handle has one cursor per kind, so enumerating keys and enumerating values do not reset
  // each other.
  Document::Cursor keys = {};
  Document::Cursor values = {};
};

namespace {

// Every call holds this lock: handles are checked against the live set, so a
// stale or foreign pointer is refused instead of followed.
std::mutex g_lock;
std::unordered_set<NodestoreHandle*>& Live() {
  static std::unordered_set<NodestoreHandle*> live;  // goes with the library at its unload
  return live;
}

// Set membership is checked before h is dereferenced. A handle whose key was deleted is refused as
// well.
NodestoreHandle* Key(RVREGHANDLE h) { return (h && Live().count(h) && h->node) ? h : nullptr; }

// The caller holds g_lock. Each handle is freed only by RVRegCloseKey or RVRegCloseXML, which also
// take it out of the set.
RVREGHANDLE NewHandle(std::shared_ptr<Document> doc, pugi::xml_node node, bool isDocument) {
  auto* h = new NodestoreHandle{std::move(doc), node, isDocument};
  Live().insert(h);
  return h;
}

// A key path: names separated by backslashes, none empty. Null or "" is the key itself.
bool SplitPath(const wchar_t* path, std::vector<std::string>& out) {
  std::string utf8;
  if (!nodestore::NameToUtf8(path, utf8)) return false;
  out.clear();
  // An empty path means the key itself.
  if (utf8.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = utf8.find('\\', start);
    std::string part =
        utf8.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // A leading, trailing or doubled backslash yields an empty part: "a\b\" is refused after "a"
    // and "b".
    if (part.empty()) return false;
    out.push_back(part);
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Query convention: null data reports only the size needed. A buffer that is too small gets the
// size and NODESTORE_MORE_DATA, with nothing copied.
long PutData(const Bytes& bytes, unsigned char* data, uint32_t* size) {
  if (!data) {
    if (size) *size = static_cast<uint32_t>(bytes.size());
    return 0;
  }
  if (!size) return NODESTORE_INVALID_PARAMETER;
  if (*size < bytes.size()) {
    *size = static_cast<uint32_t>(bytes.size());
    return NODESTORE_MORE_DATA;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return 0;
}

// `room` counts wide characters including the terminator, so "abc" needs 4. `length` receives the
// count without it, even when a null buffer or too little room returns NODESTORE_MORE_DATA.
long PutName(const char* utf8, wchar_t* name, uint32_t room, uint32_t* length) {
  std::wstring text = nodestore::NameFromUtf8(utf8);
  if (length) *length = static_cast<uint32_t>(text.size());
  if (!name || text.size() + 1 > room) return NODESTORE_MORE_DATA;
  std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return 0;
}

// The key at subkey below h's key; with create, missing keys are made.
// The caller holds g_lock.
long Walk(NodestoreHandle* h, const wchar_t* subkey, bool create, pugi::xml_node& node,
          bool& created) {
  std::vector<std::string> path;
  if (!SplitPath(subkey, path)) return NODESTORE_INVALID_PARAMETER;
  node = h->node;
  created = false;
  for (const std::string& part : path) {
    // `node` may already be the content root of a top-level key, since each step continues from
    // what Enter returned.
    pugi::xml_node child = h->doc->Find(node, "key", part);
    if (!child && !create) return NODESTORE_FILE_NOT_FOUND;
    if (!child) {
      child = node.append_child("key");
      child.append_attribute("name").set_value(part.c_str());
      // The new key is registered with the parent's index, so lookups that follow during a large
      // export stay indexed.
      h->doc->Added(node, "key", child);
      // This is true if any key along the path was made.
      created = true;
    }
    // For a top-level key of a spilling document this may read spilled text back. An unreadable
    // store gives a null node, and the call fails.
    node = h->doc->Enter(child);
    if (!node) return NODESTORE_INVALID_DATA;
  }
  return 0;
}

// After a key handle was closed: the content of the key of the top level it
// was in is spilled once no handle is open in it and the document can still
// be saved. The caller holds g_lock.
void SpillUnused(const std::shared_ptr<Document>& doc, pugi::xml_node closed) {
  // Holder is null for a document that does not spill and for a handle at the top level, so there
  // is nothing to spill.
  const pugi::xml_node key = doc->Holder(closed);
  if (!key) return;
  bool saved = false;
  for (NodestoreHandle* other : Live()) {
    if (other->doc != doc) continue;
    // A key handle still open in the same top-level content keeps it in memory.
    if (other->isDocument) saved = true;
    else if (other->node && doc->Holder(other->node) == key) return;
  }
  // When the document handle has already been closed, nothing is spilled. A failed Spill leaves
  // the content in memory.
  if (saved) doc->Spill(key);
}

long OpenPath(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result, bool create,
              uint32_t* disposition) {
  if (!result) return NODESTORE_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  pugi::xml_node node;
  bool created = false;
  long rc = Walk(h, subkey, create, node, created);
  if (rc != 0) return rc;
  // 1 when at least one key was made, 2 when every key already existed.
  if (disposition) *disposition = created ? 1 : 2;
  *result = NewHandle(h->doc, node, false);
  return 0;
}

// The value element `name` of key; the caller holds g_lock.
long FindValue(RVREGHANDLE key, const wchar_t* name, NodestoreHandle*& h, pugi::xml_node& value) {
  if (!(h = Key(key))) return NODESTORE_INVALID_HANDLE;
  std::string n;
  if (!nodestore::NameToUtf8(name, n)) return NODESTORE_INVALID_PARAMETER;
  value = h->doc->Find(h->node, "value", n);
  return value ? 0 : NODESTORE_FILE_NOT_FOUND;
}

}  // namespace

extern "C" {

long RVRegLoadXML(const wchar_t* path, RVREGHANDLE* document) {
  if (!document) return NODESTORE_INVALID_PARAMETER;
  *document = nullptr;
  // A new document is one an export fills: its keys may be spilled.
  auto doc = std::make_shared<Document>(path == nullptr);
  if (path) {
    std::string file;
    // The file is loaded before g_lock is taken, since no other handle can reach this document
    // yet.
    if (!nodestore::NameToUtf8(path, file) || file.empty()) return NODESTORE_INVALID_PARAMETER;
    long rc = doc->Load(file);
    if (rc != 0) return rc;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  pugi::xml_node top = doc->Top();
  *document = NewHandle(std::move(doc), top, true);
  return 0;
}

long RVRegSaveXML(RVREGHANDLE document, const wchar_t* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(document);
  if (!h || !h->isDocument) return NODESTORE_INVALID_HANDLE;
  std::string file;
  if (!path || !nodestore::NameToUtf8(path, file) || file.empty())
    return NODESTORE_INVALID_PARAMETER;
  return h->doc->Save(file);
}

long RVRegCloseXML(RVREGHANDLE document) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Key() is not used here; the document handle's node is the top element and is never cleared.
  // Key handles keep the document alive after this.
  if (!document || !Live().count(document) || !document->isDocument)
    return NODESTORE_INVALID_HANDLE;
  Live().erase(document);
  delete document;
  return 0;
}

long RVRegCloseKey(RVREGHANDLE key) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!key || !Live().count(key) || key->isDocument) return NODESTORE_INVALID_HANDLE;
  // The document and the node are copied before the handle is deleted, so SpillUnused still has
  // both even if this was the last key handle.
  const std::shared_ptr<Document> doc = key->doc;
  const pugi::xml_node node = key->node;
  Live().erase(key);
  delete key;
  // This runs after the erase, so the closed handle no longer counts as one still open in that
  // content.
  if (doc->Spills()) SpillUnused(doc, node);
  return 0;
}

long RVRegCreateKeyEx(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result,
                      uint32_t* disposition) {
  return OpenPath(key, subkey, result, true, disposition);
}

long RVRegOpenKey(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result) {
  return OpenPath(key, subkey, result, false, nullptr);
}

long RVRegSetValueEx(RVREGHANDLE key, const wchar_t* name, uint32_t type, const unsigned char* data,
                     uint32_t size) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  std::string n;
  // Null data is allowed only with size 0.
  if (!nodestore::NameToUtf8(name, n) || (!data && size)) return NODESTORE_INVALID_PARAMETER;
  pugi::xml_node value = h->doc->Find(h->node, "value", n);
  // A new element is appended and indexed before encoding. If encoding fails, it is removed and
  // the index of values is dropped, so no half-made value stays.
  bool added = !value;
  if (added) {
    value = h->node.append_child("value");
    value.append_attribute("name").set_value(n.c_str());
    h->doc->Added(h->node, "value", value);
  }
  if (!nodestore::EncodeValue(value, type, data, size)) {
    if (added) {
      h->node.remove_child(value);
      h->doc->Removed(h->node, "value");
    }
    return NODESTORE_INVALID_PARAMETER;
  }
  return 0;
}

long RVRegQueryValueEx(RVREGHANDLE key, const wchar_t* name, uint32_t* type, unsigned char* data,
                       uint32_t* size) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = nullptr;
  pugi::xml_node value;
  long rc = FindValue(key, name, h, value);
  if (rc != 0) return rc;
  uint32_t t = 0;
  Bytes bytes;
  if (!nodestore::DecodeValue(value, t, bytes)) return NODESTORE_INVALID_DATA;
  if (type) *type = t;
  return PutData(bytes, data, size);
}

long RVRegDeleteValue(RVREGHANDLE key, const wchar_t* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = nullptr;
  pugi::xml_node value;
  long rc = FindValue(key, name, h, value);
  if (rc != 0) return rc;
  // Removed drops the key's whole index of values, not just the one entry.
  h->node.remove_child(value);
  h->doc->Removed(h->node, "value");
  return 0;
}

long RVRegDeleteKey(RVREGHANDLE key, const wchar_t* subkey) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  // The key itself cannot be deleted through this call; a subkey path is required.
  if (!subkey || !*subkey) return NODESTORE_INVALID_PARAMETER;
  pugi::xml_node node;
  bool created = false;
  long rc = Walk(h, subkey, false, node, created);
  if (rc != 0) return rc;
  // Only a key without subkeys can be deleted; its values go with it.
  if (node.child("key")) return NODESTORE_ACCESS_DENIED;
  // Handles on the deleted key stay valid objects but answer "invalid".
  for (NodestoreHandle* other : Live())
    if (other->node == node) other->node = pugi::xml_node();
  // Remove clears every index and, for a top-level key of a spilling document, its held content.
  h->doc->Remove(node);
  return 0;
}

long RVRegEnumKey(RVREGHANDLE key, uint32_t index, wchar_t* name, uint32_t size) {
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  // Asking for indexes 0, 1, 2 in turn walks the children once through h->keys. `size` is the
  // room, terminator included.
  pugi::xml_node child = h->doc->Nth(h->keys, h->node, "key", index);
  if (!child) return NODESTORE_NO_MORE_ITEMS;
  return PutName(child.attribute("name").value(), name, size, nullptr);
}

long RVRegEnumValue(RVREGHANDLE key, uint32_t index, wchar_t* name, uint32_t* nameSize,
                    uint32_t* type, unsigned char* data, uint32_t* dataSize) {
  // `nameSize` is both the room going in and the name's length coming out.
  if (!nameSize) return NODESTORE_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  pugi::xml_node value = h->doc->Nth(h->values, h->node, "value", index);
  if (!value) return NODESTORE_NO_MORE_ITEMS;
  long rc = PutName(value.attribute("name").value(), name, *nameSize, nameSize);
  // When no type or data was asked for, only the name is returned and the value is not decoded.
  if (rc != 0 || (!type && !data && !dataSize)) return rc;
  uint32_t t = 0;
  Bytes bytes;
  if (!nodestore::DecodeValue(value, t, bytes)) return NODESTORE_INVALID_DATA;
  if (type) *type = t;
  return PutData(bytes, data, dataSize);
}

// The version is the layout recorded in the file, 1 for files that record none, or the current
// layout for a new document.
long RVRegGetNeedsConversion(RVREGHANDLE key, int* needsConversion, unsigned* version) {
  if (!needsConversion || !version) return NODESTORE_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  NodestoreHandle* h = Key(key);
  if (!h) return NODESTORE_INVALID_HANDLE;
  *version = h->doc->Layout();
  *needsConversion = *version < NODESTORE_CURRENT_LAYOUT ? 1 : 0;
  return 0;
}

}  // extern "C"
