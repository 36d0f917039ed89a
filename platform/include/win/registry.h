// The per-user registry, kept in an SQLite file.
//
// The file is $XDG_CONFIG_HOME/ravensight/registry.db (folder 0700, file 0600;
// ~/.config when XDG_CONFIG_HOME is unset); RAVENSIGHT_REGISTRY names another
// file. Every write is committed and synced before the call returns, and the
// store may be used from many threads and processes at once.
//
// Behaviour the callers rely on:
// - results are Win32 codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (2) for a
//   missing key or value, ERROR_MORE_DATA (234) with the needed size written
//   back, ERROR_NO_MORE_ITEMS (259) after the last index;
// - key and value names are case-insensitive and keep the case they were
//   created with; backslash is the only separator and ".." is a plain name;
// - subkeys enumerate in name order, values in creation order (rewriting a
//   value keeps its place); deleting an entry moves the later ones down by one;
// - the data of a value is stored as given: REG_SZ as UTF-16LE bytes with the
//   terminator counted, REG_DWORD as 4 little-endian bytes;
// - text written into the file with SQL (UTF-8: a TEXT value of any type but
//   REG_DWORD and REG_QWORD, or a REG_SZ or REG_EXPAND_SZ blob without a zero
//   byte) reads as UTF-16LE with a terminator, sizes in those bytes; the
//   readers that can say so tell it apart from the program's own text;
// - RegDeleteKey deletes only a key without subkeys (ERROR_ACCESS_DENIED
//   otherwise), with its values; a handle to a deleted key answers
//   ERROR_KEY_DELETED.
//
// win/registry.h keeps the per-user registry in one SQLite file:
// $XDG_CONFIG_HOME/ravensight/registry.db (~/.config when unset), or the file
// named by RAVENSIGHT_REGISTRY. Our folder is made and kept 0700, the file 0600
// (its -wal and -shm files inherit that mode); a folder named by
// RAVENSIGHT_REGISTRY is left as it is. An existing file is made 0600 only when
// it is a store (empty, or a database SQLite reads, of our schema or an older
// one, read as it is without lock or log): a file that is no store is not
// opened for writing and keeps its mode. libnodestore.so (the XML library of
// the settings export) lives in nodestore/, see its header.
//
// - Layout. Table reg_key (id, parent, name, fold) with row 0 as
//   HKEY_CURRENT_USER, table reg_value (id, key, name, fold, type, data). fold
//   is the name upper-cased by the Unicode tables of the C.UTF-8 locale
//   (whatever the process's locale), which makes names case-insensitive while
//   name keeps the case they were created with. Ids are AUTOINCREMENT, never
//   given again, so a handle to a deleted key answers ERROR_KEY_DELETED instead
//   of reaching a newer key.
// - Order. Subkeys enumerate by folded name (code point order), values by
//   creation; rewriting a value keeps its place. A write committed alone
//   (outside a RegTransaction) of a value as it is stored already changes no
//   row (an upsert would still move the ids' counter), so its commit writes
//   nothing; a batch skips that look (an import pays for it per value and
//   commits once anyway). An index is an offset into that order, so deleting an
//   entry moves the later ones down by one. Each handle remembers the entry its
//   last enumeration answered, with a token of the state it read (the
//   connection, SQLite's data_version, the connection's own writes to keys or
//   to values and its transaction ends): the same or the next index in the same
//   state is a seek from that entry, anything else counts from the first.
//   Walking n entries costs n seeks, not n squared. The per-key counts of a
//   connection's own writes go when its work ends (back to the pool) or past
//   4096 keys, every key's count moving past any it had: what was read before
//   is read again, and the counts never grow with every key a long run writes.
//   Opening a path likewise takes a key found on the way before, or a name
//   found missing, while its parent's subkeys are in the same state (kept per
//   connection, at most 4096). A parent of at most 16 children is listed whole
//   at its first name not known, so that every later name below it, there or
//   not, needs no query (a server's key is asked for its buddies, join
//   parameters, widths and remote-console settings). Inside a write transaction
//   data_version is read once (no other connection commits while it lasts;
//   SQLite's commit and rollback hooks forget it).
// - RegForEachValue shows every value of a key from one query, each with its
//   name as the store compares it, for callers that read most of them
//   (QFRegTool::ValueSnapshot keeps a server's values in one buffer sorted by
//   folded name); RegFoldName folds a name asked for the same way, so that such
//   a caller finds values as the registry does.
// - What changed since. RegWriteCount counts the writes this process made (any
//   thread; rolled-back ones too): what was read while it stayed the same was
//   not changed by the process. RegStateMark holds a connection of its own,
//   never lent, whose data_version changes with every commit of any other
//   connection or process: Unchanged() tells that nothing was committed since
//   the mark. RegReadTransaction::RefusedWrites counts the writes refused
//   inside read scopes on the calling thread.
// - Names. Backslash separates keys; ".." is an ordinary name; one trailing
//   backslash is ignored; an empty component, a key name over 255 characters or
//   a character that is no Unicode scalar value gives ERROR_INVALID_PARAMETER.
// - Data is stored as given: REG_SZ as the caller's UTF-16LE bytes with the
//   terminator it counted, REG_DWORD as 4 bytes. Text that a person wrote into
//   the file with SQL is UTF-8: a TEXT value (data = '...'; for any type but
//   REG_DWORD and REG_QWORD), or a REG_SZ or REG_EXPAND_SZ blob without a zero
//   byte (no text the program stores is one). Every reader (RegQueryValueEx,
//   RegEnumValue, RegForEachValue) gets such a value as UTF-16LE with a
//   terminator, as if the program had stored it; sizes and ERROR_MORE_DATA
//   count those bytes. The file keeps it as written. RegQueryValueEx with a
//   last bool* byHand and RegForEachValue (RegValueView::byHand) tell such a
//   value from the program's own text, whose forms (the settings' type letter)
//   are no part of it. ERROR_MORE_DATA (234) writes the needed size back, in
//   bytes for data and in characters for names.
// - Access. A handle opened with KEY_READ cannot write values or create subkeys
//   (ERROR_ACCESS_DENIED); RegDeleteKey deletes only a key without subkeys
//   (ERROR_ACCESS_DENIED otherwise), with its values.
// - Threads and processes. Each call borrows a connection from a small pool;
//   WAL lets readers go on while a writer commits, and writers wait up to 60 s
//   for one another (busy_timeout; then ERROR_BUSY). Every write is a BEGIN
//   IMMEDIATE transaction, so a reader never has to become a writer halfway,
//   which SQLite may refuse without waiting. RegCreateKeyEx of a key that is
//   there only opens it (no write lock; inside a read scope it is no refused
//   write). File failures give ERROR_REGISTRY_IO_FAILED.
// - Durability. synchronous=FULL: every commit syncs the log before the call
//   returns, so a write survives a crash of the program and a power loss.
//   NORMAL would only survive the former; settings are written rarely enough
//   that the sync costs nothing the user notices. Whoever writes many values at
//   once (a migration, an import) groups them in a RegTransaction, which also
//   makes them all-or-nothing.
// - The file alone. RegCloseStore() first folds the log into the file
//   (wal_checkpoint(TRUNCATE) on a connection the process had open; the file is
//   synced before the log is emptied) so that the file alone holds every
//   change: a copy or backup of registry.db is the user's settings, and a
//   read-only mount of it needs no -shm. SQLite does this by itself only when
//   the last connection closes; the program's quit calls RegCloseStore() after
//   its last write. It waits at most 0.2 s for a reader elsewhere (another
//   program reading the store); while one holds the log, the log stays and the
//   next opening reads it.
// - RegTransaction pins one connection to the calling thread until it ends;
//   nested scopes are savepoints. Other writers wait while it is open, so
//   nothing inside one may wait for another thread.
// - RegReadTransaction pins one connection in a deferred (read) transaction, so
//   that the thread's reads see one state of the store; writes inside it are
//   refused (ERROR_ACCESS_DENIED), since a reader may not become a writer
//   halfway. Writers elsewhere do not wait for it. Inside a RegTransaction it
//   adds nothing.
// - RegCloseStore() folds the log (above) and closes the pool; the next call
//   reads the environment again (tests point RAVENSIGHT_REGISTRY at a temporary
//   file). It never opens a connection to fold: a start that only hands over to
//   the first instance writes nothing.
#pragma once

#include "win/types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win {

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

// The one predefined root.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr long ERROR_BUSY = 170;                 // another writer held the store too long
constexpr long ERROR_REGISTRY_IO_FAILED = 1016;  // the store file could not be opened or written
constexpr long ERROR_KEY_DELETED = 1018;

// Longest key name, in characters; value names have no limit here.
constexpr DWORD kMaxKeyNameLength = 255;

// Opens an existing key (subKey null or "" opens key itself again).
long RegOpenKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result);
// Opens the key, creating it and every missing key on the way; disposition
// (may be null) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
long RegCreateKeyEx(HKEY key, const wchar_t* subKey, REGSAM access, HKEY* result,
                    DWORD* disposition);
long RegCloseKey(HKEY key);

// type, data and size may each be null: with data null and size given, only
// the size is answered. A buffer too small gives ERROR_MORE_DATA, the needed
// size in *size and the buffer untouched.
long RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size);
// The same, telling in *byHand (may be null) whether the value is text a
// person wrote into the file with SQL: no form of the program's own (such
// as a type letter before a text) is part of it.
long RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* type, BYTE* data, DWORD* size, bool* byHand);
long RegSetValueEx(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size);
long RegDeleteValue(HKEY key, const wchar_t* name);
// Deletes the key at subKey (a path below key) when it has no subkeys.
long RegDeleteKey(HKEY key, const wchar_t* subKey);

// The index-th subkey name. *nameLength: room in characters (terminator
// included) on entry, the name's length on return; ERROR_MORE_DATA when the
// name does not fit, with the length it needs (without terminator).
long RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength);
long RegEnumKey(HKEY key, DWORD index, wchar_t* name, DWORD nameLength);
// The index-th value: its name as RegEnumKeyEx, and type and data as
// RegQueryValueEx (type, data and size may be null).
long RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength, DWORD* type, BYTE* data,
                  DWORD* size);

// One value as RegForEachValue shows it: views valid during the call only.
struct RegValueView {
  std::string_view name;  // UTF-8
  std::string_view fold;  // as RegFoldName gives it
  DWORD type = 0;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  bool byHand = false;  // text a person wrote with SQL, as RegQueryValueEx tells
};
// Every value of key, in the order RegEnumValue gives them, read at once
// (a caller that reads most of a key's values makes one query instead of
// one for each): each in turn. On failure `each` may have seen some
// values already.
long RegForEachValue(HKEY key, const std::function<void(const RegValueView&)>& each);
// A value name (null: the unnamed value) as the store compares names: case
// folded, UTF-8. False for a name the registry calls refuse.
bool RegFoldName(const wchar_t* name, std::string& fold);

// True when `key` is `ancestor` or lies below it (false for bad handles).
bool RegKeyIsWithin(HKEY key, HKEY ancestor);

// Groups the calling thread's registry writes: nothing of them is visible to
// others or survives a crash until Commit; a scope left without Commit rolls
// them back. Scopes nest (an inner one is a savepoint). While one is open,
// writers on other threads and processes wait for it, so keep it short and
// never wait for another thread inside it. Use it on one thread only.
class RegTransaction {
 public:
  RegTransaction();
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // ERROR_SUCCESS when the scope could be opened.
  long Status() const { return m_status; }
  long Commit();

 private:
  int m_depth = 0;  // before m_status: the constructor sets both
  long m_status;
  bool m_done = false;
};

// Makes the calling thread's registry reads see one state of the store: what
// other threads and processes commit meanwhile stays unseen until the scope
// ends. Writes inside it fail with ERROR_ACCESS_DENIED, and so does a
// RegTransaction opened in it; opened inside a RegTransaction it adds
// nothing (that one's reads see one state already, its writes included).
// Writers elsewhere do not wait for it. Use it on one thread only.
class RegReadTransaction {
 public:
  RegReadTransaction();
  ~RegReadTransaction();
  RegReadTransaction(const RegReadTransaction&) = delete;
  RegReadTransaction& operator=(const RegReadTransaction&) = delete;

  // ERROR_SUCCESS when the scope could be opened (the reads work without).
  long Status() const { return m_status; }
  // Writes this thread was refused inside read scopes so far (a count that
  // only grows: compare two readings).
  static std::uint64_t RefusedWrites();

 private:
  int m_depth = 0;  // before m_status: the constructor sets both
  long m_status;
};

// Writes this process has made to the store so far, through any thread (a
// count that only grows; rolled-back writes count too): what was read
// while it stayed the same was not changed by this process since.
std::uint64_t RegWriteCount();

// Tells whether anything was committed to the store since it was made, by
// any connection or process: what was read after it was made is still what
// the store holds while Unchanged() is true. Holds a connection of its own.
class RegStateMark {
 public:
  RegStateMark();
  ~RegStateMark();
  RegStateMark(const RegStateMark&) = delete;
  RegStateMark& operator=(const RegStateMark&) = delete;

  // False also when the store could not be asked.
  bool Unchanged();

 private:
  struct Held;
  std::unique_ptr<Held> m_held;
};

// The file the store uses now (resolved from the environment on first use).
std::wstring RegStoreFile();

// What keeps the store from being read or saved.
enum class StoreProblem {
  None,
  // A folder, a device, a link to anything but a file or a link that leads
  // nowhere is in its place; detail says which.
  NotAFile,
  Damaged,   // not an SQLite file of ours, or one that is cut short or broken
  Newer,     // written by a newer version of the program
  ReadOnly,    // the file or its folder cannot be written: it is only read
  Unreadable,  // the file is there but cannot be read
  Full,      // the disk has no room
  Other,     // anything else; detail says what
  // The file's last changes are in its log ("-wal"), which cannot be read
  // where nothing can be written beside the file (a read-only disk).
  LogUnreadable,
  // The file reads, but is damaged where the program's writes go (a new key
  // or value fails, such as where the ids' counter is kept): it is only
  // read, as a read-only one is, and nothing is written to it.
  WritesRefused,
  // A rollback journal of a writer that stopped halfway is beside the file,
  // and the two are past what the check holds in memory
  // (RegCheckMemoryCap): the file is neither checked nor opened, since
  // opening it plays the journal into it; both are left as they are, and
  // every call fails until RegCloseStore, as after Damaged.
  TooLarge,
  // Its log, journal or shared-memory file (StoreCheck::side) is not a
  // regular file: a folder, a device, a named pipe, a socket or a link;
  // detail says which. The store is not opened, and nothing is moved.
  SideNotAFile,
  // The program's quit came during the check (BeginShutdown stops it)
  // before its verdict: nothing is known of the file, every call fails
  // until RegCloseStore (the quit writes nothing), and the next start checks
  // it again. Nothing to tell the user.
  Stopped,
};
struct StoreCheck {
  StoreProblem problem = StoreProblem::None;
  std::wstring detail;  // the system's words, where it gave any
  // What the store holds can be read; false when the program goes on
  // without it (every problem but ReadOnly, Full, WritesRefused and Other is
  // never readable; those are when the store opened but cannot be written).
  bool readable = true;
  // A log or journal found beside no store file or an empty one (the file
  // moved aside without it) is kept under these names before a new file is
  // made: what it holds is that file's last changes, which SQLite would drop.
  std::vector<std::wstring> keptAside{};
  // ... found beside an empty file of the store's name, not beside none.
  bool keptBesideEmptyFile = false;
  // A symbolic link is in the store's place, leading to this file (SQLite
  // follows it, and keeps the log and journal beside that file); empty
  // when there is none.
  std::wstring linkedTo{};
  // SideNotAFile: the side file, and the file a link there leads to (what
  // SQLite wrote through it may be there).
  std::wstring side{};
  std::wstring sideLeadsTo{};
};
// Opens the store afresh, reads it whole, tries the writes the program makes
// without keeping them (on a copy in memory where the opening itself would
// write to the file), takes its write lock and looks for room on its disk,
// and commits nothing: the file is not written before the verdict.
// A damaged file is never written or repaired: after Damaged every registry
// call fails (ERROR_REGISTRY_IO_FAILED) until RegCloseStore; after
// WritesRefused the store is only read until then (after Stopped and
// TooLarge, as after Damaged, every call fails). For start-up,
// before anything writes to the store. After RegCheckStoreInBackground, the
// result of that check, once it is done.
StoreCheck RegCheckStore();
// Starts the check on a thread of its own: reading the store goes on
// meanwhile, while every write (and every RegStateMark) waits for the
// check's end. RegCheckStore collects its result.
void RegCheckStoreInBackground();
// The most of a file, the rollback journal beside it and its log that the
// check plays back in memory: 1 GB, or what a test set (0: 1 GB again).
std::size_t RegCheckMemoryCap();
void RegSetCheckMemoryCap(std::size_t bytes);
// Tests: called by a thread about to open a new connection to the store,
// once it has chosen how (null: nothing). A check may end in that gap.
void RegSetOpeningHook(void (*hook)());
// A check started in the background whose result was not collected yet.
bool RegCheckingStore();
// Folds the store's log into its file (so that the file alone holds every
// change; not while another program reads it) and closes the process's
// connections to the store; the next registry call resolves the file from
// the environment again. For shutdown, after the last write, and tests; no
// handle or RegTransaction may be open.
void RegCloseStore();

}  // namespace win
