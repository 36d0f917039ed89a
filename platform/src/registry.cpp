// The registry calls over the store (RegStore.h).
#include "win/registry.h"

#include "RegConnection.h"
#include "RegLease.h"
#include "RegNames.h"
#include "RegSnapshot.h"
#include "RegStore.h"
#include "win/text.h"
#include "win/utf8.h"

#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

namespace win {

namespace {

using detail::RegConnection;
using detail::RegLease;
using detail::RegName;
using detail::RegSnapshot;
using detail::RegStore;
using Connection = RegConnection;
using Stmt = RegConnection::Statement;
using Name = RegName;

constexpr std::int64_t kRootId = 0;

// Where a handle's last enumeration stopped: the next index is then found
// by a seek from that entry instead of a count from the first, which made
// enumerating n entries cost n squared.
struct EnumCursor {
  DWORD index = 0;
  std::string fold;     // subkeys: the entry's folded name
  std::int64_t id = 0;  // values: the entry's id
  RegSnapshot::Token token;

  // Whether index can be reached from here in the state of `now`: the
  // same entry again (a buffer too small) or the next one.
  bool Leads(DWORD wanted, const RegSnapshot::Token& now) const {
    return token.serial != 0 && token == now && (wanted == index || wanted == index + 1);
  }
};

struct KeyRef {
  std::int64_t id = kRootId;
  REGSAM access = KEY_ALL_ACCESS;
  EnumCursor keys;
  EnumCursor values;
};

// Open handles: numbers from a table, never reused, so a closed handle fails
// cleanly instead of reaching another key.
struct KeyHandles {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, KeyRef> keys;
  std::uintptr_t next = 0x10000;
};

KeyHandles& Handles() {
  static KeyHandles* table = new KeyHandles;  // outlives every static destructor
  return *table;
}

HKEY NewHandle(std::int64_t key, REGSAM access) {
  KeyRef ref;
  ref.id = key;
  ref.access = access;
  KeyHandles& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uintptr_t id = t.next++;
  t.keys.emplace(id, std::move(ref));
  return reinterpret_cast<HKEY>(id);
}

// Keeps where an enumeration of the handle stopped (nothing if it is closed).
void Remember(HKEY key, EnumCursor KeyRef::*which, EnumCursor cursor) {
  if (key == HKEY_CURRENT_USER) return;  // not in the table: it enumerates by offset
  KeyHandles& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it != t.keys.end()) it->second.*which = std::move(cursor);
}

long Resolve(HKEY key, KeyRef& out) {
  if (key == HKEY_CURRENT_USER) {
    out = KeyRef{};
    return ERROR_SUCCESS;
  }
  KeyHandles& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == t.keys.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  return ERROR_SUCCESS;
}

long Resolve(HKEY key, REGSAM needed, KeyRef& out) {
  long rc = Resolve(key, out);
  if (rc == ERROR_SUCCESS && (out.access & needed) != needed) rc = ERROR_ACCESS_DENIED;
  return rc;
}

bool KeyExists(Connection& c, std::int64_t id) {
  Stmt s(c, "SELECT 1 FROM reg_key WHERE id = ?");
  return s.Bind(1, id).Step() == SQLITE_ROW;
}

// What an empty answer about key means: the key is gone, or `missing`.
long Missing(Connection& c, std::int64_t id, long missing) {
  return KeyExists(c, id) ? missing : ERROR_KEY_DELETED;
}

// rc: ERROR_SUCCESS with the child's id, ERROR_FILE_NOT_FOUND, or a store error.
long FindChild(Connection& c, std::int64_t parent, const Name& name, std::int64_t& id) {
  Stmt s(c, "SELECT id FROM reg_key WHERE parent = ? AND fold = ?");
  int rc = s.Bind(1, parent).Bind(2, name.fold).Step();
  if (rc == SQLITE_ROW) {
    id = s.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : detail::MapRegError(rc);
}

constexpr std::size_t kKnownChildrenLimit = 4096;
constexpr std::int64_t kNoChild = -1;  // a known child that is not there
constexpr std::int64_t kListLimit = 16;  // children a parent is listed with at most

bool Holds(const RegConnection::KnownChild& known, const RegSnapshot::Token& now) {
  return known.dataVersion == now.dataVersion && known.writes == now.writes;
}

// Whether every child of parent is known (in the state `now`): a parent of a
// few children is listed whole at its first name not known, so that the
// names asked below it next, there or not, need no query (a server's key is
// asked for its buddies, join parameters and every table's widths). A
// parent of many is only marked as such.
bool ListedWhole(Connection& c, std::int64_t parent, const RegSnapshot::Token& now) {
  auto& listed = c.ListedParents();
  auto it = listed.find(parent);
  if (it != listed.end() && Holds(it->second, now)) return it->second.id != kNoChild;
  Stmt s(c, "SELECT id, fold FROM reg_key WHERE parent = ? LIMIT ?");
  s.Bind(1, parent).Bind(2, kListLimit + 1);
  std::vector<std::pair<std::int64_t, std::string>> children;
  int step;
  while ((step = s.Step()) == SQLITE_ROW) children.emplace_back(s.Int(0), s.Text(1));
  if (step != SQLITE_DONE) return false;
  const bool whole = static_cast<std::int64_t>(children.size()) <= kListLimit;
  if (whole) {
    auto& known = c.KnownChildren();
    for (auto& [id, fold] : children) known[{parent, std::move(fold)}] = {id, now.dataVersion, now.writes};
  }
  listed[parent] = {whole ? 0 : kNoChild, now.dataVersion, now.writes};
  return whole;
}

// The key at path below start. With a state (opening a key), a child found
// before in the same state of its parent's subkeys is taken without a query:
// every settings read opens its key from the root, five names above the
// servers' keys. The root is never deleted, and a deleted key has no
// children (only leaves are deleted), so whether start is gone is asked only
// when nothing was found below it.
long OpenPath(Connection& c, std::int64_t start, std::span<const Name> path, std::int64_t& id,
              const RegSnapshot* state = nullptr) {
  auto& known = c.KnownChildren();
  if (state && known.size() >= kKnownChildrenLimit) c.ForgetKnownChildren();
  id = start;
  for (const Name& part : path) {
    RegSnapshot::Token now;
    std::int64_t child = 0;
    long rc = -1;
    bool asked = false;
    if (state) {
      now = state->Subkeys(id);
      auto found = known.find(RegConnection::ChildView(id, part.fold));
      if (found == known.end() || !Holds(found->second, now)) {
        found = known.end();
        if (ListedWhole(c, id, now)) {
          found = known.find(RegConnection::ChildView(id, part.fold));
          if (found != known.end() && !Holds(found->second, now)) found = known.end();  // from before
          if (found == known.end()) rc = ERROR_FILE_NOT_FOUND;
        }
      }
      if (found != known.end()) {
        child = found->second.id;
        rc = child == kNoChild ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
      }
    }
    if (rc == -1) {
      rc = FindChild(c, id, part, child);
      asked = true;
    }
    // Deleting a key counts no write of its own subkeys, so a name known to
    // be missing below start does not tell whether start is still there.
    if (rc == ERROR_FILE_NOT_FOUND && id == start && start != kRootId && !KeyExists(c, start))
      return ERROR_KEY_DELETED;
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    if (state && asked) {
      // A name found missing is known too: a key asked for again and again
      // that is not there (a server's join parameters never saved).
      known[{id, part.fold}] = {rc == ERROR_SUCCESS ? child : kNoChild, now.dataVersion, now.writes};
    }
    if (rc != ERROR_SUCCESS) return rc;
    id = child;
  }
  if (path.empty() && start != kRootId && !KeyExists(c, start)) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Copies a name out as RegEnumKeyEx does.
long PutName(const std::string& utf8, wchar_t* name, DWORD* nameLength) {
  std::wstring text = Utf8ToWide(utf8);
  if (!nameLength) return ERROR_INVALID_PARAMETER;
  if (!name || text.size() + 1 > *nameLength) {
    *nameLength = static_cast<DWORD>(text.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *nameLength = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// The value columns every reader selects: type, data, and whether the data
// is SQL text.
#define RV_VALUE_COLUMNS "type, data, typeof(data) = 'text'"

// A value's data as every reader gets it (RV_VALUE_COLUMNS from
// `typeColumn` on). The program stores text as UTF-16LE with its
// terminator; a person who edits the store with SQL writes UTF-8: a TEXT
// value (data = '...'), or for a string type a blob of UTF-8 without any
// zero byte, which no text of the program's is. Such a value reads as the
// program's own text would, terminator counted; `byHand` tells which it
// was. Numbers stay as stored.
std::string_view ValueData(const Stmt& s, int typeColumn, std::string& held, bool& byHand) {
  byHand = false;
  const auto type = static_cast<DWORD>(s.Int(typeColumn));
  const std::string_view stored(static_cast<const char*>(s.Blob(typeColumn + 1)), s.Bytes(typeColumn + 1));
  if (type == REG_DWORD || type == REG_QWORD) return stored;
  if (s.Int(typeColumn + 2) == 0) {
    const bool stringType = type == REG_SZ || type == REG_EXPAND_SZ;
    if (!stringType || stored.empty() || stored.find('\0') != std::string_view::npos || !IsUtf8(stored))
      return stored;
  }
  byHand = true;
  held = WideToUtf16LE(Utf8ToWide(stored));
  held.append(2, '\0');
  return held;
}

// Copies type and data out as RegQueryValueEx does.
long PutData(const Stmt& s, int typeColumn, DWORD* type, BYTE* data, DWORD* size, bool* byHand = nullptr) {
  if (type) *type = static_cast<DWORD>(s.Int(typeColumn));
  std::string held;
  bool sqlText = false;
  const std::string_view value = ValueData(s, typeColumn, held, sqlText);
  if (byHand) *byHand = sqlText;
  std::size_t bytes = value.size();
  if (!data) {
    if (size) *size = static_cast<DWORD>(bytes);
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < bytes) {
    *size = static_cast<DWORD>(bytes);
    return ERROR_MORE_DATA;
  }
  if (bytes) std::memcpy(data, value.data(), bytes);
  *size = static_cast<DWORD>(bytes);
  return ERROR_SUCCESS;
}

// The handle's key and a path below it, checked.
long KeyAndPath(HKEY key, const wchar_t* subKey, KeyRef& ref, std::vector<Name>& path) {
  long rc = Resolve(key, ref);
  if (rc == ERROR_SUCCESS && !detail::MakeKeyPath(subKey, path)) rc = ERROR_INVALID_PARAMETER;
  return rc;
}

// The handle's key, with the rights needed, and a value name, checked.
long KeyAndValue(HKEY key, REGSAM needed, const wchar_t* name, KeyRef& ref, Name& n) {
  long rc = Resolve(key, needed, ref);
  if (rc == ERROR_SUCCESS && !detail::MakeValueName(name, n)) rc = ERROR_INVALID_PARAMETER;
  return rc;
}

}  // namespace

long RegOpenKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  long rc = Resolve(key, ref);
  if (rc != ERROR_SUCCESS) return rc;
  // Keys are opened by the thousand at start: the names' room is kept.
  thread_local std::vector<Name> names;
  std::size_t count = 0;
  if (!detail::MakeKeyPath(subKey, names, count)) return ERROR_INVALID_PARAMETER;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  RegSnapshot state(*lease);
  if (state.status() != ERROR_SUCCESS) return state.status();
  std::int64_t id = 0;
  rc = OpenPath(*lease, ref.id, std::span<const Name>(names.data(), count), id, &state);
  if (rc == ERROR_SUCCESS) *result = NewHandle(id, access);
  return rc;
}

long RegCreateKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result,
                    DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Most keys asked for are there: opened without the write lock, which a
  // reader inside a read scope is refused and which waits for the store's
  // check at start-up.
  if (RegOpenKeyEx(key, subKey, access, result) == ERROR_SUCCESS) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  KeyRef ref;
  std::vector<Name> path;
  long rc = KeyAndPath(key, subKey, ref, path);
  if (rc != ERROR_SUCCESS) return rc;
  std::int64_t id = ref.id;
  bool created = false;
  rc = RegStore::WithWrite([&](Connection& c) -> long {
    if (!KeyExists(c, id)) return ERROR_KEY_DELETED;
    for (const Name& part : path) {
      long found = FindChild(c, id, part, id);
      if (found == ERROR_SUCCESS) continue;
      if (found != ERROR_FILE_NOT_FOUND) return found;
      if (!(ref.access & KEY_CREATE_SUB_KEY) && !created) return ERROR_ACCESS_DENIED;
      Stmt s(c, "INSERT INTO reg_key(parent, name, fold) VALUES(?, ?, ?)");
      int step = s.Bind(1, id).Bind(2, part.text).Bind(3, part.fold).Step();
      if (step != SQLITE_DONE) return detail::MapRegError(step);
      c.NoteSubkeyWrite(id);
      id = c.LastInsertId();
      created = true;
    }
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(id, access);
  return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  KeyHandles& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) {
  return RegQueryValueEx(key, name, type, data, size, nullptr);
}

long RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size, bool* byHand) {
  KeyRef ref;
  Name n;
  long rc = KeyAndValue(key, KEY_QUERY_VALUE, name, ref, n);
  if (rc != ERROR_SUCCESS) return rc;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  Stmt s(*lease, "SELECT " RV_VALUE_COLUMNS " FROM reg_value WHERE key = ? AND fold = ?");
  int step = s.Bind(1, ref.id).Bind(2, n.fold).Step();
  if (step == SQLITE_ROW) return PutData(s, 0, type, data, size, byHand);
  if (step != SQLITE_DONE) return detail::MapRegError(step);
  return Missing(*lease, ref.id, ERROR_FILE_NOT_FOUND);
}

long RegSetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
  KeyRef ref;
  Name n;
  long rc = KeyAndValue(key, KEY_SET_VALUE, name, ref, n);
  if (rc != ERROR_SUCCESS) return rc;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return RegStore::WithWrite([&](Connection& c) -> long {
    // Rewriting keeps the value's place and the case of its first name.
    c.NoteValueWrite(ref.id);
    // A write committed alone that would store what is stored already tries
    // no row (even an upsert that changes nothing moves the ids' counter), so
    // its commit writes nothing: settings saved as they are cost no durable
    // commit. A batch (an import) commits once anyway and skips the look.
    Stmt s(c, RegStore::ThreadConnection()
                  ? "INSERT INTO reg_value(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"
                  : "INSERT INTO reg_value(key, name, fold, type, data) SELECT ?1, ?2, ?3, ?4, ?5 "
                    "WHERE NOT EXISTS (SELECT 1 FROM reg_value WHERE key = ?1 AND fold = ?3 AND type = ?4 AND "
                    "data = ?5) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, ref.id).Bind(2, n.text).Bind(3, n.fold).Bind(4, std::int64_t{type});
    return detail::MapRegError(s.BindBlob(5, data, size).Step());
  }, true);
}

long RegDeleteValue(HKEY key, const wchar_t* name) {
  KeyRef ref;
  Name n;
  long rc = KeyAndValue(key, KEY_SET_VALUE, name, ref, n);
  if (rc != ERROR_SUCCESS) return rc;
  return RegStore::WithWrite([&](Connection& c) -> long {
    c.NoteValueWrite(ref.id);
    Stmt s(c, "DELETE FROM reg_value WHERE key = ? AND fold = ?");
    int step = s.Bind(1, ref.id).Bind(2, n.fold).Step();
    if (step != SQLITE_DONE) return detail::MapRegError(step);
    return c.Changes() ? ERROR_SUCCESS : Missing(c, ref.id, ERROR_FILE_NOT_FOUND);
  });
}

long RegDeleteKey(HKEY key, const wchar_t* subKey) {
  KeyRef ref;
  long rc = Resolve(key, ref);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<Name> path;
  if (!detail::MakeKeyPath(subKey, path) || path.empty()) return ERROR_INVALID_PARAMETER;
  return RegStore::WithWrite([&](Connection& c) -> long {
    std::int64_t parent = 0, id = 0;
    long found = OpenPath(c, ref.id, std::span<const Name>(path).first(path.size() - 1), parent);
    if (found == ERROR_SUCCESS) found = FindChild(c, parent, path.back(), id);
    if (found != ERROR_SUCCESS) return found;
    Stmt children(c, "SELECT 1 FROM reg_key WHERE parent = ? LIMIT 1");
    int step = children.Bind(1, id).Step();
    if (step == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // only leaves are deleted
    if (step != SQLITE_DONE) return detail::MapRegError(step);
    c.NoteSubkeyWrite(parent);
    c.NoteValueWrite(id);  // its values go with it
    Stmt s(c, "DELETE FROM reg_key WHERE id = ?");
    return detail::MapRegError(s.Bind(1, id).Step());
  });
}

long RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength) {
  KeyRef ref;
  long rc = Resolve(key, KEY_ENUMERATE_SUB_KEYS, ref);
  if (rc != ERROR_SUCCESS) return rc;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  RegSnapshot state(*lease);
  if (state.status() != ERROR_SUCCESS) return state.status();
  const EnumCursor& from = ref.keys;
  const bool seek = from.Leads(index, state.Subkeys(ref.id));
  Stmt s(*lease, !seek ? "SELECT name, fold FROM reg_key WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?"
                 : index == from.index
                     ? "SELECT name, fold FROM reg_key WHERE parent = ? AND fold >= ? ORDER BY fold LIMIT 1"
                     : "SELECT name, fold FROM reg_key WHERE parent = ? AND fold > ? ORDER BY fold LIMIT 1");
  s.Bind(1, ref.id);
  if (seek) s.Bind(2, from.fold);
  else s.Bind(2, std::int64_t{index});
  int step = s.Step();
  if (step == SQLITE_ROW) {
    Remember(key, &KeyRef::keys, EnumCursor{index, s.Text(1), 0, state.Subkeys(ref.id)});
    return PutName(s.Text(0), name, nameLength);
  }
  if (step != SQLITE_DONE) return detail::MapRegError(step);
  return Missing(*lease, ref.id, ERROR_NO_MORE_ITEMS);
}

long RegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD nameLength) {
  return RegEnumKeyEx(key, index, name, &nameLength);
}

long RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* type, BYTE* data,
                  DWORD* size) {
  KeyRef ref;
  long rc = Resolve(key, KEY_QUERY_VALUE, ref);
  if (rc != ERROR_SUCCESS) return rc;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  RegSnapshot state(*lease);
  if (state.status() != ERROR_SUCCESS) return state.status();
  const EnumCursor& from = ref.values;
  const bool seek = from.Leads(index, state.Values(ref.id));
  Stmt s(*lease,
         !seek ? "SELECT name, " RV_VALUE_COLUMNS ", id FROM reg_value WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?"
         : index == from.index
             ? "SELECT name, " RV_VALUE_COLUMNS ", id FROM reg_value WHERE key = ? AND id >= ? ORDER BY id LIMIT 1"
             : "SELECT name, " RV_VALUE_COLUMNS ", id FROM reg_value WHERE key = ? AND id > ? ORDER BY id LIMIT 1");
  int step = s.Bind(1, ref.id).Bind(2, seek ? from.id : std::int64_t{index}).Step();
  if (step == SQLITE_ROW) {
    Remember(key, &KeyRef::values, EnumCursor{index, {}, s.Int(4), state.Values(ref.id)});
    long nameRc = PutName(s.Text(0), name, nameLength);
    long dataRc = PutData(s, 1, type, data, size);
    return nameRc != ERROR_SUCCESS ? nameRc : dataRc;
  }
  if (step != SQLITE_DONE) return detail::MapRegError(step);
  return Missing(*lease, ref.id, ERROR_NO_MORE_ITEMS);
}

long RegForEachValue(HKEY key, const std::function<void(const RegValueView&)>& each) {
  KeyRef ref;
  long rc = Resolve(key, KEY_QUERY_VALUE, ref);
  if (rc != ERROR_SUCCESS) return rc;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  Stmt s(*lease, "SELECT name, fold, " RV_VALUE_COLUMNS " FROM reg_value WHERE key = ? ORDER BY id");
  s.Bind(1, ref.id);
  int step;
  bool any = false;
  std::string held;
  bool byHand = false;
  while ((step = s.Step()) == SQLITE_ROW) {
    any = true;
    const std::string_view value = ValueData(s, 2, held, byHand);
    each(RegValueView{s.View(0), s.View(1), static_cast<DWORD>(s.Int(2)), reinterpret_cast<const BYTE*>(value.data()),
                      value.size(), byHand});
  }
  if (step == SQLITE_DONE && (any || KeyExists(*lease, ref.id))) return ERROR_SUCCESS;
  return step == SQLITE_DONE ? ERROR_KEY_DELETED : detail::MapRegError(step);
}

bool RegFoldName(const wchar_t* name, std::string& fold) { return detail::FoldValueName(name, fold); }

bool RegKeyIsWithin(HKEY key, HKEY ancestor) {
  KeyRef inner, outer;
  if (Resolve(key, inner) != ERROR_SUCCESS || Resolve(ancestor, outer) != ERROR_SUCCESS)
    return false;
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return false;
  Stmt s(*lease,
         "WITH RECURSIVE up(id) AS (SELECT ?1 UNION ALL "
         "  SELECT k.parent FROM reg_key k JOIN up ON k.id = up.id WHERE k.parent IS NOT NULL) "
         "SELECT 1 FROM up WHERE id = ?2");
  return s.Bind(1, inner.id).Bind(2, outer.id).Step() == SQLITE_ROW;
}

RegTransaction::RegTransaction() { m_status = RegStore::BeginTransaction(m_depth); }

RegTransaction::~RegTransaction() {
  if (m_status == ERROR_SUCCESS && !m_done) RegStore::EndTransaction(m_depth, false);
}

long RegTransaction::Commit() {
  if (m_status != ERROR_SUCCESS) return m_status;
  if (m_done) return ERROR_INVALID_PARAMETER;
  m_done = true;
  return RegStore::EndTransaction(m_depth, true);
}

RegReadTransaction::RegReadTransaction() { m_status = RegStore::BeginRead(m_depth); }

RegReadTransaction::~RegReadTransaction() {
  if (m_status == ERROR_SUCCESS) RegStore::EndRead(m_depth);
}

std::uint64_t RegReadTransaction::RefusedWrites() { return RegStore::RefusedWrites(); }

std::uint64_t RegWriteCount() { return RegConnection::ProcessWrites().load(); }

// The connection's data_version changes with every commit of another
// connection; this one is never lent, so every commit is another's.
struct RegStateMark::Held {
  std::unique_ptr<RegConnection> conn;
  std::uint64_t generation = 0;
  std::int64_t version = -1;

  bool Read(std::int64_t& out) {
    if (!conn) return false;
    Stmt s(*conn, "PRAGMA data_version");
    if (s.Step() != SQLITE_ROW) return false;
    out = s.Int(0);
    return true;
  }
};

RegStateMark::RegStateMark() : m_held(std::make_unique<Held>()) {
  // After the check's verdict: a damaged store gives no mark.
  detail::WaitForStoreCheck();
  if (RegStore::Acquire(m_held->conn, m_held->generation) != ERROR_SUCCESS || !m_held->Read(m_held->version))
    m_held->conn.reset();
}

RegStateMark::~RegStateMark() {
  if (m_held->conn) RegStore::Release(std::move(m_held->conn), m_held->generation);
}

bool RegStateMark::Unchanged() {
  std::int64_t now = -1;
  return m_held->Read(now) && now == m_held->version;
}

std::wstring RegStoreFile() { return RegStore::File(); }

void RegCloseStore() {
  if (RegCheckingStore()) RegCheckStore();
  RegStore::Close();
}

}  // namespace win
