// QFRegTool: export of key trees to XML documents and import back.
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RegUpdaterTool.h"
#include "RegValue.h"
#include "win/text.h"

#include <algorithm>
#include <new>

using namespace win;

namespace {

// Only documents at this layout or later have their coded-letter texts turned back into REG_BINARY
// by ImportHelper.
constexpr unsigned kCurrentLayout = 2;

// Starts with room for the longest key name and doubles while the store asks for more, stopping
// short of 1 << 20 characters; the name is taken up to its first zero.
long EnumDocumentKey(CNodestore& doc, unsigned long index, std::wstring& name) {
  std::wstring buffer(kMaxKeyNameLength + 1, L'\0');
  for (;;) {
    long rc = doc.RegEnumKeyW(index, buffer.data(), buffer.size());
    if (rc == ERROR_MORE_DATA && buffer.size() < (1u << 20)) {
      buffer.assign(buffer.size() * 2, L'\0');
      continue;
    }
    if (rc == ERROR_SUCCESS) name = buffer.c_str();
    return rc;
  }
}

// The store reports the needed length; names longer than kMaxImportedValueName give
// kValueTooLarge, others get one buffer of that length plus a terminator. If the store asks for
// more while the buffer already fits, ERROR_MORE_DATA is returned rather than looping.
long EnumDocumentValue(CNodestore& doc, unsigned long index, std::wstring& name) {
  std::wstring buffer(260, L'\0');
  for (;;) {
    unsigned long length = buffer.size();
    long rc = doc.RegEnumValueW(index, buffer.data(), &length, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA && length > QFRegTool::kMaxImportedValueName) return QFRegTool::kValueTooLarge;
    if (rc == ERROR_MORE_DATA && length + 1 > buffer.size()) {
      buffer.assign(length + 1, L'\0');
      continue;
    }
    if (rc == ERROR_SUCCESS) name = buffer.c_str();
    return rc;
  }
}

// Asks for the size first, refuses anything above kMaxImportedValueBytes, then reads and trims to
// the size actually returned.
long ReadDocumentValue(CNodestore& doc, const wchar_t* name, regvalue::Bytes& data) {
  unsigned long size = 0;
  long rc = doc.RegQueryValueExW(name, nullptr, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (size > QFRegTool::kMaxImportedValueBytes) return QFRegTool::kValueTooLarge;
  data.assign(size, 0);
  rc = doc.RegQueryValueExW(name, nullptr, data.data(), &size);
  if (rc == ERROR_SUCCESS) data.resize(size);
  return rc;
}

}  // namespace

bool QFRegTool::IsAcceptableKeyName(const std::wstring& name) {
  // Taken literally: a name that would name another place in the registry
  // (a path, or "here" or "up") or none at all is refused.
  return !name.empty() && name != L"." && name != L".." && name.find(L'\\') == std::wstring::npos;
}

long QFRegTool::BeginExportToXML() {
  // Only one export at a time; a second Begin, or a failed allocation, returns -1.
  if (m_exporter) return -1;
  m_exporter = new (std::nothrow) CNodestore();
  if (!m_exporter) return -1;
  return m_exporter->RegLoadXML(nullptr);
}

// Writes the source key's tree under path in the export document; -1 if no export was begun or
// source has no open key.
long QFRegTool::ExportKeyToXML(const wchar_t* path, QFRegTool& source) {
  if (!m_exporter || !source.m_hKey) return -1;
  // The key tree as it stands at one moment, read in one state of the store
  // (each read its own state cost the most of a large export).
  RegReadTransaction state;
  CNodestore key;
  long rc = m_exporter->RegCreateKeyExW(path, key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = ExportHelper(key, source.m_hKey);
  key.RegCloseKey();
  return rc;
}

// The document is saved only for a non-empty path but always closed and freed, so an empty path
// discards it.
long QFRegTool::EndExportToXML(const wchar_t* path) {
  if (!m_exporter) return -1;
  long rc = ERROR_SUCCESS;
  if (path && *path) rc = m_exporter->RegSaveXML(path);
  m_exporter->RegCloseXML();
  delete m_exporter;
  m_exporter = nullptr;
  return rc;
}

CNodestore* QFRegTool::GetXMLExporter() { return m_exporter; }

CNodestore* QFRegTool::GetXMLImporter() { return m_importer; }

long QFRegTool::ExportHelper(CNodestore& target, HKEY source) {
  // Values first, all read in one query: texts with their type letter (a
  // coded string stays coded; a text written by hand gets the plain one),
  // without terminator; numbers as numbers.
  long written = ERROR_SUCCESS;
  // The callback cannot stop the walk, so after the first write error it skips the remaining
  // values and the error is returned afterwards; a read error is reported first. Values of other
  // types are not exported.
  long read = RegForEachValue(source, [&target, &written](const RegValueView& v) {
    if (written != ERROR_SUCCESS) return;
    const std::wstring name = Utf8ToWide(v.name);
    if (v.byHand) {
      const regvalue::Bytes text =
          regvalue::ToBytes(regvalue::ProgramForm(regvalue::Units(v.data, v.size), true), false);
      written = target.RegSetValueExW(name.c_str(), REG_SZ, text.data(), text.size());
    } else if (v.type == REG_SZ || v.type == REG_BINARY) {
      // Up to the first zero unit.
      std::size_t size = 0;
      while (size + 1 < v.size && (v.data[size] || v.data[size + 1])) size += 2;
      written = target.RegSetValueExW(name.c_str(), REG_SZ, v.data, size);
    } else if (v.type == REG_DWORD) {
      // As a read into four bytes: more does not fit, less leaves zeros.
      BYTE data[4] = {};
      if (v.size > sizeof data) {
        written = ERROR_MORE_DATA;
        return;
      }
      std::copy(v.data, v.data + v.size, data);
      written = target.RegSetValueExW(name.c_str(), REG_DWORD, data, 4);
    }
  });
  if (read != ERROR_SUCCESS) return read;
  if (written != ERROR_SUCCESS) return written;
  // Subkeys follow, each created in the document and filled recursively; the registry handle is
  // closed whatever the outcome.
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    long rc = regvalue::EnumKeyName(source, i, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY from = nullptr;
    rc = RegOpenKeyEx(source, name.c_str(), KEY_READ, &from);
    if (rc != ERROR_SUCCESS) return rc;
    CNodestore to;
    rc = target.RegCreateKeyExW(name.c_str(), to, nullptr);
    if (rc == ERROR_SUCCESS) {
      rc = ExportHelper(to, from);
      to.RegCloseKey();
    }
    RegCloseKey(from);
    if (rc != ERROR_SUCCESS) return rc;
  }
}

long QFRegTool::BeginImportFromXML(const wchar_t* path) {
  // A second Begin while an import is open returns -1 and leaves that import alone.
  if (m_importer) return -1;
  m_importer = new (std::nothrow) CNodestore();
  if (!m_importer) return -1;
  if (!path || !*path) return -1;  // the document stays until EndImportFromXML
  return m_importer->RegLoadXML(path);
}

// Creates subkey below the open key, fills it from documentKey and, when the document says so,
// brings it up to date from its recorded version with RegUpdaterTool; the transaction is committed
// only if all of that succeeded.
long QFRegTool::ImportFromXML(const wchar_t* subkey, CNodestore& documentKey) {
  if (!subkey || !*subkey) return -1;
  // The new key appears whole, already converted, or not at all.
  RegTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return transaction.Status();
  HKEY key = nullptr;
  long rc = RegCreateKeyEx(m_hKey, subkey, KEY_ALL_ACCESS, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = ImportHelper(documentKey, key);
  int needsConversion = 0;
  unsigned version = 0;
  if (rc == ERROR_SUCCESS &&
      documentKey.RegGetNeedsConversion(needsConversion, version) == ERROR_SUCCESS &&
      needsConversion) {
    RegUpdaterTool updater;
    rc = updater.BringKeyUpToDate(key, static_cast<int>(version));
  }
  RegCloseKey(key);
  if (rc == ERROR_SUCCESS) rc = transaction.Commit();
  return rc;
}

// Always succeeds, with or without an open document.
long QFRegTool::EndImportFromXML() {
  if (m_importer) {
    m_importer->RegCloseXML();
    delete m_importer;
    m_importer = nullptr;
  }
  return ERROR_SUCCESS;
}

// Only DWORD and text values are taken; DWORDs become exactly four bytes and texts are written
// whole with a terminator.
long QFRegTool::ImportHelper(CNodestore& source, HKEY target) {
  int needsConversion = 0;
  unsigned version = 0;
  bool current = source.RegGetNeedsConversion(needsConversion, version) == ERROR_SUCCESS &&
                 version >= kCurrentLayout;
  for (unsigned long i = 0;; ++i) {
    std::wstring name;
    long rc = EnumDocumentValue(source, i, name);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    unsigned long type = 0;
    rc = source.RegQueryValueExW(name.c_str(), &type, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_DWORD && type != REG_SZ) continue;
    regvalue::Bytes data;
    rc = ReadDocumentValue(source, name.c_str(), data);
    if (rc != ERROR_SUCCESS) return rc;
    if (type == REG_DWORD) {
      data.resize(4, 0);
    } else {
      // The whole text; from a current document an 'E' text is a coded value again.
      std::u16string units = regvalue::Units(data);
      if (current && !units.empty() && units[0] == regvalue::kCodedLetter) type = REG_BINARY;
      data = regvalue::ToBytes(units, true);
    }
    rc = RegSetValueEx(target, name.c_str(), static_cast<DWORD>(type), data.data(),
                       static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) return rc;
  }
  for (unsigned long i = 0;; ++i) {
    std::wstring name;
    long rc = EnumDocumentKey(source, i, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    // A subkey name that is empty, a dot name or contains a backslash ends the whole import with
    // ERROR_INVALID_PARAMETER, so the caller's transaction is not committed.
    if (!IsAcceptableKeyName(name)) return ERROR_INVALID_PARAMETER;
    CNodestore from;
    rc = source.RegOpenKeyW(name.c_str(), from);
    if (rc != ERROR_SUCCESS) return rc;
    HKEY to = nullptr;
    rc = RegCreateKeyEx(target, name.c_str(), KEY_ALL_ACCESS, &to, nullptr);
    if (rc == ERROR_SUCCESS) {
      rc = ImportHelper(from, to);
      RegCloseKey(to);
    }
    from.RegCloseKey();
    if (rc != ERROR_SUCCESS) return rc;
  }
}
