/*
 * Wraps one open registry key below a root path under HKEY_CURRENT_USER, with typed reads and
 * writes of numbers, plain and coded texts, enumeration, deletion and tree copying. Texts the
 * program writes are stored as UTF-16 behind a type letter, so a read can tell whether GetStr or
 * GetCodedStr fits; values written by hand carry no letter and are read as they stand. While a
 * ValueSnapshot lives, all values of the open key are cached sorted by folded name and queryValue
 * answers from memory; each change to those values, and closing the key, drops the cache through
 * forgetValues. Deletes over several keys and Replicate run inside a RegTransaction and commit
 * only when every step succeeded.
 */
#include "RVServices/QFRegTool.h"

#include "RVServices/CNodestore.h"
#include "RVServices/CodedString.h"
#include "RVServices/RVError.h"
#include "RegValue.h"
#include "win/errortext.h"
#include "win/text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>

using namespace win;

namespace {

using regvalue::kCodedLetter;
using regvalue::kPlainLetter;

// Text handed in as a C string ends at its first zero; so does the stored form.
std::wstring UpToZero(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

}  // namespace

QFRegTool::QFRegTool() : m_rootPath(kRootPath) {}

// Ends any export with an empty path, which closes the document without saving it, and releases
// any import.
QFRegTool::~QFRegTool() {
  CloseKey();
  EndExportToXML(L"");
  EndImportFromXML();
}

// Creates the key if it is missing and opens it with full access under HKEY_CURRENT_USER; the
// disposition reaches the caller only on success.
long QFRegTool::openPath(const std::wstring& path, unsigned long* disposition) {
  // A key still open would be lost to every later call: close it.
  if (m_hKey) CloseKey();
  DWORD how = 0;
  long rc = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &m_hKey, &how);
  if (rc == ERROR_SUCCESS && disposition) *disposition = how;
  return rc;
}

long QFRegTool::OpenKey() { return openPath(m_rootPath, nullptr); }

long QFRegTool::OpenKey(unsigned long& disposition) { return openPath(m_rootPath, &disposition); }

// A null path counts as empty, which still appends the separator to the root path.
long QFRegTool::OpenKey(const wchar_t* path) {
  return openPath(m_rootPath + L"\\" + (path ? path : L""), nullptr);
}

long QFRegTool::OpenKey(const std::wstring& path) { return OpenKey(path.c_str()); }

long QFRegTool::OpenKey(const wchar_t* path, unsigned long& disposition) {
  return openPath(m_rootPath + L"\\" + (path ? path : L""), &disposition);
}

long QFRegTool::OpenKey(const std::wstring& path, unsigned long& disposition) {
  return OpenKey(path.c_str(), disposition);
}

// Unlike OpenKey this never creates the key. The old key is closed first, so after a failure no
// key is open at all.
long QFRegTool::OpenExistingKey(const std::wstring& path) {
  if (m_hKey) CloseKey();
  HKEY key = nullptr;
  long rc = RegOpenKeyEx(HKEY_CURRENT_USER, (m_rootPath + L"\\" + path).c_str(), KEY_ALL_ACCESS, &key);
  if (rc == ERROR_SUCCESS) m_hKey = key;
  return rc;
}

// The snapshot goes first so cached values never outlive their handle; a failed close is reported
// to RVError but the handle is forgotten anyway, and closing with no key open succeeds.
long QFRegTool::CloseKey() {
  forgetValues();
  if (!m_hKey) return ERROR_SUCCESS;
  long rc = RegCloseKey(m_hKey);
  if (rc != ERROR_SUCCESS)
    RVError::GetInstance()->SetError(L"There was an error closing the registry",
                                     GetErrorText(static_cast<DWORD>(rc)).c_str());
  m_hKey = nullptr;
  return rc;
}

long QFRegTool::AddDword(const wchar_t* name, unsigned long value) {
  forgetValues();
  DWORD v = static_cast<DWORD>(value);
  // Stored low byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
  BYTE data[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                  static_cast<BYTE>(v >> 24)};
  return RegSetValueEx(m_hKey, name, REG_DWORD, data, sizeof data);
}

// Reads every value of the open key in one pass into one byte string, each item recording where
// its folded name and its data lie: a first value with a two-byte fold and four data bytes gives
// name at 0, length 2, data at 2, size 4, and the next starts at 6. With no key, or if the
// enumeration fails, no snapshot is installed and reads go to the registry.
QFRegTool::ValueSnapshot::ValueSnapshot(QFRegTool& tool) : m_tool(tool) {
  tool.forgetValues();
  if (!tool.m_hKey) return;
  auto values = std::make_unique<Snapshot>();
  const long rc = RegForEachValue(tool.m_hKey, [&values](const RegValueView& v) {
    std::string& bytes = values->bytes;
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.append(v.fold).append(reinterpret_cast<const char*>(v.data), v.size);
    values->items.push_back({at, static_cast<std::uint32_t>(v.fold.size()),
                             at + static_cast<std::uint32_t>(v.fold.size()), static_cast<std::uint32_t>(v.size),
                             v.byHand});
  });
  // Values of 4 GB together cannot be held by offset; nor can they be stored.
  if (rc != ERROR_SUCCESS || values->bytes.size() > 0xFFFFFFFFu) return;
  // Sorted by folded name so queryValue can search with lower_bound.
  std::sort(values->items.begin(), values->items.end(),
            [&v = *values](const Snapshot::Item& a, const Snapshot::Item& b) { return v.Fold(a) < v.Fold(b); });
  tool.m_values = std::move(values);
}

QFRegTool::ValueSnapshot::~ValueSnapshot() { m_tool.forgetValues(); }

// Answers from the snapshot only when one exists for this same open key, keeping the registry's
// contract: a name not cached gives ERROR_FILE_NOT_FOUND without asking the registry, and a buffer
// smaller than the value gives ERROR_MORE_DATA with the needed size in *size, e.g. 40 bytes
// offered for a 60-byte value sets *size to 60.
long QFRegTool::queryValue(HKEY key, const wchar_t* name, BYTE* data, DWORD* size, bool* byHand) {
  // A name the registry refuses is left to it, for its own answer.
  if (!m_values || key != m_hKey || !RegFoldName(name, m_fold))
    return RegQueryValueEx(key, name, nullptr, data, size, byHand);
  const Snapshot& values = *m_values;
  auto it = std::lower_bound(values.items.begin(), values.items.end(), std::string_view(m_fold),
                             [&values](const Snapshot::Item& item, std::string_view fold) { return values.Fold(item) < fold; });
  if (it == values.items.end() || values.Fold(*it) != m_fold) return ERROR_FILE_NOT_FOUND;
  if (*size < it->dataSize) {
    *size = it->dataSize;
    return ERROR_MORE_DATA;
  }
  if (it->dataSize) std::memcpy(data, values.bytes.data() + it->data, it->dataSize);
  *size = it->dataSize;
  if (byHand) *byHand = it->byHand;
  return ERROR_SUCCESS;
}

long QFRegTool::GetDwordInternal(HKEY key, const wchar_t* name, unsigned long& value) {
  BYTE data[4] = {};
  DWORD size = sizeof data;
  // From the snapshot a value longer than four bytes gives ERROR_MORE_DATA; a shorter one leaves
  // its high bytes zero, so bytes 34 12 read as 0x1234.
  long rc = queryValue(key, name, data, &size, nullptr);
  if (rc == ERROR_SUCCESS)
    value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
  return rc;
}

long QFRegTool::GetDword(const wchar_t* name, unsigned long& value) {
  return GetDwordInternal(m_hKey, name, value);
}

long QFRegTool::GetDword(const wchar_t* name, int& value) {
  unsigned long v = 0;
  long rc = GetDwordInternal(m_hKey, name, v);
  // The bit pattern is kept, so 0xFFFFFFFF reads as -1.
  if (rc == ERROR_SUCCESS) value = static_cast<int>(static_cast<DWORD>(v));
  return rc;
}

long QFRegTool::GetDword(const wchar_t* name, bool& value) {
  unsigned long v = 0;
  long rc = GetDwordInternal(m_hKey, name, v);
  if (rc == ERROR_SUCCESS) value = v != 0;
  return rc;
}

// Each value the program writes starts with its type letter and ends with a terminator (ToBytes is
// told to add one); the snapshot is dropped first because it would no longer match.
long QFRegTool::writeUnits(const wchar_t* name, char16_t letter, std::u16string_view text,
                           DWORD type) {
  forgetValues();
  std::u16string units(1, letter);
  units.append(text);
  regvalue::Bytes data = regvalue::ToBytes(units, true);
  return RegSetValueEx(m_hKey, name, type, data.data(), static_cast<DWORD>(data.size()));
}

long QFRegTool::AddStr(const wchar_t* name, const wchar_t* value) {
  return writeUnits(name, kPlainLetter, WideToUtf16(value ? value : L""), REG_SZ);
}

long QFRegTool::AddStr(const wchar_t* name, const std::wstring& value) {
  return AddStr(name, value.c_str());
}

long QFRegTool::GetUnitsInternal(HKEY key, const wchar_t* name, std::u16string& out,
                                 FetchType type, bool* byHand) {
  // A first read with room for short texts, a second with twice the size the
  // registry asked for.
  regvalue::Bytes data(40, 0);
  DWORD size = static_cast<DWORD>(data.size());
  bool written = false;
  long rc = queryValue(key, name, data.data(), &size, &written);
  if (rc == ERROR_MORE_DATA) {
    // E.g. a 100-byte value rejected by the 40-byte buffer is read again into 200 bytes; size then
    // holds the bytes actually read.
    data.assign(static_cast<std::size_t>(size) * 2, 0);
    size = static_cast<DWORD>(data.size());
    rc = queryValue(key, name, data.data(), &size, &written);
  }
  if (rc != ERROR_SUCCESS) return rc;
  if (byHand) *byHand = written;
  std::u16string units = regvalue::Units(data.data(), size);
  // Text a person wrote with SQL is all text, of either kind.
  if (written || type == FetchRaw) {
    out = std::move(units);
    return ERROR_SUCCESS;
  }
  // The type letter alone tells the kind; the registry type plays no part.
  char16_t letter = units.empty() ? u'\0' : units[0];
  if (type == FetchStr && letter == kCodedLetter)
    throw std::invalid_argument("Value requires call to GetCodedStr");
  if (type == FetchCodedStr && letter == kPlainLetter)
    throw std::invalid_argument("Value requires call to GetStr");
  // The letter is cut off; a value with neither letter passes for either getter and still loses
  // its first unit, and an empty value yields empty text.
  out = units.substr(std::min<std::size_t>(1, units.size()));
  return ERROR_SUCCESS;
}

long QFRegTool::GetStrInternal(HKEY key, const wchar_t* name, std::wstring& out, FetchType type) {
  std::u16string units;
  long rc = GetUnitsInternal(key, name, units, type);
  if (rc == ERROR_SUCCESS) out = Utf16ToWide(units);
  return rc;
}

long QFRegTool::GetStr(const wchar_t* name, std::wstring& value) {
  return GetStrInternal(m_hKey, name, value, FetchStr);
}

long QFRegTool::GetStr(const wchar_t* name, wchar_t* buffer, unsigned long length) {
  // The value must fit the letter and length - 1 units of text with their
  // terminator; there is no second try with more room.
  DWORD type = 0;
  regvalue::Bytes data;
  bool byHand = false;
  long rc = regvalue::Read(m_hKey, name, type, data, &byHand);
  if (rc != ERROR_SUCCESS) return rc;
  // A text written by hand has no letter.
  const std::size_t letter = byHand ? 0 : 1;
  // The check is in bytes and in 64 bits so a huge length cannot wrap: length 10 allows 22 bytes
  // for a program text (letter, nine characters, terminator) and 20 for a hand-written one.
  if (data.size() > (static_cast<unsigned long long>(length) + letter) * 2) return ERROR_MORE_DATA;
  std::u16string units = regvalue::Units(data);
  if (!byHand && !units.empty() && units[0] == kCodedLetter)
    throw std::invalid_argument("Value requires call to GetCodedStr");
  // A null buffer or zero length only tests that the value exists, fits and is not coded.
  if (!buffer || length == 0) return ERROR_SUCCESS;
  std::wstring text = Utf16ToWide(units.substr(std::min(letter, units.size())));
  std::size_t n = std::min<std::size_t>(text.size(), length - 1);
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = L'\0';  // always terminated, also when the text fills the buffer
  return ERROR_SUCCESS;
}

// The same start and step must be given to GetCodedStr to get the text back.
long QFRegTool::AddCodedStr(const wchar_t* name, const wchar_t* text, int start, int step) {
  std::u16string plain = WideToUtf16(text ? text : L"");
  return writeUnits(name, kCodedLetter, CodedString::Scramble(plain, start, step), REG_BINARY);
}

long QFRegTool::AddCodedStr(const wchar_t* name, const std::wstring& text, int start, int step) {
  return AddCodedStr(name, UpToZero(text).c_str(), start, step);
}

long QFRegTool::GetCodedStr(const wchar_t* name, std::wstring& value, int start, int step) {
  std::u16string stored;
  bool byHand = false;
  long rc = GetUnitsInternal(m_hKey, name, stored, FetchCodedStr, &byHand);
  // Text written by hand is in the clear.
  if (rc == ERROR_SUCCESS) value = Utf16ToWide(byHand ? stored : CodedString::Unscramble(stored, start, step));
  return rc;
}

namespace {

// The shared step rule of NextKey and NextValue.
void Step(int& position, int step) {
  // position is the index after the last name found. After index 3 it is 4: step 0 reads index 4,
  // step 1 reads 3 again, step 2 reads 2, and -1 starts over at 0.
  position = step == -1 ? 0 : position - step;
  if (position < 0) position = 0;  // stepping back past the first name
}

template <typename Read>
long Next(int& position, int step, std::wstring& name, Read read) {
  Step(position, step);
  std::wstring found;
  long rc = read(static_cast<DWORD>(position), found);
  if (rc == ERROR_SUCCESS) {
    name = found;
    ++position;
  } else {
    // Any failure, ERROR_NO_MORE_ITEMS included, clears the name and rewinds, so the next call
    // starts from the first name.
    name.clear();
    position = 0;
  }
  return rc;
}

}  // namespace

long QFRegTool::NextKey(std::wstring& name, int step) {
  return Next(m_keyPosition, step, name, [this](DWORD index, std::wstring& out) {
    return regvalue::EnumKeyName(m_hKey, index, out);
  });
}

long QFRegTool::NextValue(std::wstring& name, int step) {
  return Next(m_valuePosition, step, name, [this](DWORD index, std::wstring& out) {
    return regvalue::EnumValueName(m_hKey, index, out, nullptr);
  });
}

long QFRegTool::ValueNames(std::vector<std::wstring>& names) {
  names.clear();
  return RegForEachValue(m_hKey, [&names](const RegValueView& v) { names.push_back(Utf8ToWide(v.name)); });
}

// Removes the named value of the open key. Success returns 1, not ERROR_SUCCESS, so callers must
// test for 1.
long QFRegTool::DeleteKey(const wchar_t* name) {
  forgetValues();
  long rc = RegDeleteValue(m_hKey, name);
  return rc == ERROR_SUCCESS ? 1 : rc;
}

long QFRegTool::DeleteHelper(HKEY key) {
  // Always the first subkey: each delete moves the next one to index 0.
  for (;;) {
    std::wstring name;
    long rc = regvalue::EnumKeyName(key, 0, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY sub = nullptr;
    rc = RegOpenKeyEx(key, name.c_str(), KEY_ALL_ACCESS, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    // Depth first: a subkey is emptied and its handle closed before it is deleted, and the first
    // error stops the walk. The key passed in and its values are kept.
    rc = DeleteHelper(sub);
    RegCloseKey(sub);
    if (rc == ERROR_SUCCESS) rc = RegDeleteKey(key, name.c_str());
    if (rc != ERROR_SUCCESS) return rc;
  }
}

// Opens, empties and deletes the named subkey of the open key within one transaction, committing
// only when every step succeeded; success returns 1.
long QFRegTool::DeleteFolder(const wchar_t* name) {
  RegTransaction transaction;
  long rc = transaction.Status();
  HKEY sub = nullptr;
  if (rc == ERROR_SUCCESS) rc = RegOpenKeyEx(m_hKey, name, KEY_ALL_ACCESS, &sub);
  if (rc == ERROR_SUCCESS) {
    rc = DeleteHelper(sub);
    RegCloseKey(sub);
    if (rc == ERROR_SUCCESS) rc = RegDeleteKey(m_hKey, name);
    if (rc == ERROR_SUCCESS) rc = transaction.Commit();
  }
  return rc == ERROR_SUCCESS ? 1 : rc;
}

// Subkeys go first, then values, each read again at index 0 because every delete moves the next
// one there. Unlike DeleteFolder, success returns ERROR_SUCCESS, which Replicate relies on.
long QFRegTool::DeleteContents() {
  forgetValues();
  RegTransaction transaction;
  long rc = transaction.Status();
  if (rc == ERROR_SUCCESS) rc = DeleteHelper(m_hKey);
  while (rc == ERROR_SUCCESS) {
    std::wstring name;
    rc = regvalue::EnumValueName(m_hKey, 0, name, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      rc = transaction.Commit();
      break;
    }
    if (rc == ERROR_SUCCESS) rc = RegDeleteValue(m_hKey, name.c_str());
  }
  return rc;
}

// Copies subkeys depth first, then the values of source, turned into the program's own kinds; the
// source is only opened for reading and both handles are closed on every path.
long QFRegTool::ReplicateHelper(HKEY target, HKEY source) {
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    long rc = regvalue::EnumKeyName(source, i, name);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY from = nullptr, to = nullptr;
    rc = RegOpenKeyEx(source, name.c_str(), KEY_READ, &from);
    if (rc == ERROR_SUCCESS)
      rc = RegCreateKeyEx(target, name.c_str(), KEY_ALL_ACCESS, &to, nullptr);
    if (rc == ERROR_SUCCESS) rc = ReplicateHelper(to, from);
    if (to) RegCloseKey(to);
    if (from) RegCloseKey(from);
    if (rc != ERROR_SUCCESS) return rc;
  }
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    DWORD type = 0;
    long rc = regvalue::EnumValueName(source, i, name, &type);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    regvalue::Bytes data;
    bool byHand = false;
    rc = regvalue::Read(source, name.c_str(), type, data, &byHand);
    if (rc != ERROR_SUCCESS) return rc;
    if (byHand) {
      // Text written by hand, of whatever type, becomes the program's plain
      // text: it reads in the copy as it read here.
      type = REG_SZ;
      data = regvalue::ToBytes(regvalue::ProgramForm(regvalue::Units(data), true), true);
    } else if (type == REG_DWORD) {
      // A DWORD is cut or zero-padded to exactly four bytes, e.g. two bytes 01 02 become 01 02 00
      // 00.
      data.resize(4, 0);
    } else if (type == REG_SZ || type == REG_BINARY) {
      // Texts travel up to their first zero unit, then terminated.
      data = regvalue::ToBytes(regvalue::Units(data), true);
    } else {
      continue;  // not a kind of ours
    }
    rc = RegSetValueEx(target, name.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) return rc;
  }
}

// Empties the open key and copies the source tree into it inside one transaction; without both
// handles nothing changes. Success returns 1.
long QFRegTool::Replicate(const QFRegTool& source) {
  forgetValues();
  if (!m_hKey || !source.m_hKey) return ERROR_INVALID_HANDLE;
  // Copying a tree into itself would never end (and would empty the source first).
  if (RegKeyIsWithin(m_hKey, source.m_hKey)) return ERROR_INVALID_PARAMETER;
  RegTransaction transaction;
  long rc = transaction.Status();
  if (rc == ERROR_SUCCESS) rc = DeleteContents();
  if (rc == ERROR_SUCCESS) rc = ReplicateHelper(m_hKey, source.m_hKey);
  if (rc == ERROR_SUCCESS) rc = transaction.Commit();
  return rc == ERROR_SUCCESS ? 1 : rc;
}
