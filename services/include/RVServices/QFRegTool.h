// The one way to read and write settings: one key of the per-user registry
// below the product root, with typed values. Numbers are REG_DWORD; plain
// strings are REG_SZ holding 'R' + text; coded strings (passwords) are
// REG_BINARY holding 'E' + the scrambled text (CodedString, CodingPairs).
// A text a person wrote into the store with SQL has neither letter: every
// string reader (GetStr and GetCodedStr alike) gives it whole, as written.
// Every registry operation returns the registry's code (0 success, 2 missing,
// 234 more data, 259 no more items) unless said otherwise.
//
// An object is made for one piece of work and used by one thread at a time.
// Its two enumeration positions are its own, so enumerations of different
// objects never disturb each other.
#pragma once

#include "RVServices/RVExport.h"
#include "win/registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CNodestore;

class RVSERVICES_API QFRegTool {
 public:
  static constexpr const wchar_t* kRootPath = L"SOFTWARE\\Quillfeather\\Ravensight\\3.4";

  QFRegTool();
  // Closes the current key and any export or import document.
  virtual ~QFRegTool();
  QFRegTool(const QFRegTool&) = delete;
  QFRegTool& operator=(const QFRegTool&) = delete;

  // Opens root (+ "\" + path), creating every missing key, with full access
  // as the current key; a key still open is closed first. disposition:
  // REG_CREATED_NEW_KEY (1) or REG_OPENED_EXISTING_KEY (2).
  long OpenKey();
  long OpenKey(unsigned long& disposition);
  long OpenKey(const wchar_t* path);
  long OpenKey(const std::wstring& path);
  long OpenKey(const wchar_t* path, unsigned long& disposition);
  long OpenKey(const std::wstring& path, unsigned long& disposition);
  // Opens root + "\" + path as the current key only when it exists: 2 when
  // it does not, and nothing is created.
  long OpenExistingKey(const std::wstring& path);
  // 0 when no key is open. A failure to close is reported in the error
  // window ("There was an error closing the registry"); the key is forgotten.
  long CloseKey();

  long AddDword(const wchar_t* name, unsigned long value);
  // The outputs change only on success.
  long GetDword(const wchar_t* name, int& value);
  long GetDword(const wchar_t* name, unsigned long& value);
  long GetDword(const wchar_t* name, bool& value);

  long AddStr(const wchar_t* name, const wchar_t* value);
  long AddStr(const wchar_t* name, const std::wstring& value);
  // The text after the type letter (a text written by hand whole); a coded
  // value throws std::invalid_argument "Value requires call to GetCodedStr".
  // The output changes only on success.
  long GetStr(const wchar_t* name, std::wstring& value);
  // At most length - 1 characters and a terminator into buffer (length in
  // characters); ERROR_MORE_DATA when the value does not fit.
  long GetStr(const wchar_t* name, wchar_t* buffer, unsigned long length);

  // start and step: the pair of the value's place of use (CodingPairs).
  long AddCodedStr(const wchar_t* name, const wchar_t* text, int start, int step);
  long AddCodedStr(const wchar_t* name, const std::wstring& text, int start, int step);
  // A plain value throws std::invalid_argument "Value requires call to GetStr";
  // a text written by hand is in the clear and read whole.
  long GetCodedStr(const wchar_t* name, std::wstring& value, int start, int step);

  // While one lives, the Get calls on the tool's current key answer from
  // all its values, read at once when it was made, instead of one query
  // each (a server's settings are dozens of values). Only for reads inside
  // one state of the store (a RegReadTransaction); a write or another key
  // through the tool ends it early. A failed read leaves the queries.
  class ValueSnapshot {
   public:
    explicit ValueSnapshot(QFRegTool& tool);
    ~ValueSnapshot();
    ValueSnapshot(const ValueSnapshot&) = delete;
    ValueSnapshot& operator=(const ValueSnapshot&) = delete;

   private:
    QFRegTool& m_tool;
  };

  // One subkey or value name of the current key per call. step -1 starts
  // again at the first; any other step is subtracted from the position first
  // (0 goes on, 1 reads the last name again, 2 steps back two; never before
  // the first). After the last name, or on any error: the empty name, the
  // error (259 at the end) and the position back at the first.
  long NextKey(std::wstring& name, int step);
  long NextValue(std::wstring& name, int step);
  // Every value name of the current key, in NextValue's order, in one read:
  // 0, or the registry's error with the names read before it.
  long ValueNames(std::vector<std::wstring>& names);

  // Deletes the value `name` of the current key: 1, or the registry's error.
  long DeleteKey(const wchar_t* name);
  // Deletes the subkey with everything below it, all or nothing: 1, or the
  // registry's error (2 when there is no such subkey).
  long DeleteFolder(const wchar_t* name);
  // Deletes every subkey and value of the current key: 0 or the error.
  long DeleteContents();
  // Replaces the current key's contents by a copy of the source's current
  // key tree, all or nothing: 1, or the error (ERROR_INVALID_PARAMETER when
  // the current key lies inside the source's).
  long Replicate(const QFRegTool& source);

  // XML export: a new document (-1 when one is open or the library is
  // missing); the source's current key tree copied below path (-1 without an
  // export or without a source key); the document saved unless path is
  // empty, then closed (-1 without an export).
  long BeginExportToXML();
  long ExportKeyToXML(const wchar_t* path, QFRegTool& source);
  long EndExportToXML(const wchar_t* path);
  CNodestore* GetXMLExporter();
  // XML import: the file loaded as the importer document (-1 when one is
  // open or the path is empty; the document then stays until
  // EndImportFromXML). ImportFromXML copies a document key's tree into a new
  // subkey of the current key and brings it up to the current layout, all
  // or nothing (-1 for an empty subkey name). A value whose data is longer
  // than kMaxImportedValueBytes, or whose name is longer than
  // kMaxImportedValueName characters, is refused with kValueTooLarge: no
  // setting is near that, and every later start would read it.
  static constexpr unsigned long kMaxImportedValueBytes = 64 * 1024;
  static constexpr long kValueTooLarge = 223;  // Win32's ERROR_FILE_TOO_LARGE
  static constexpr unsigned long kMaxImportedValueName = 16383;
  long BeginImportFromXML(const wchar_t* path);
  long ImportFromXML(const wchar_t* subkey, CNodestore& documentKey);
  long EndImportFromXML();
  CNodestore* GetXMLImporter();
  // Whether a key name from a document is taken: never one that a path would
  // read as another place (a '\\', "." or "..") and never an empty one.
  static bool IsAcceptableKeyName(const std::wstring& name);

 protected:
  enum FetchType { FetchStr = 0, FetchCodedStr = 1, FetchRaw = 2 };

  long GetDwordInternal(win::HKEY key, const wchar_t* name, unsigned long& value);
  long GetStrInternal(win::HKEY key, const wchar_t* name, std::wstring& out, FetchType type);
  // As GetStrInternal, giving the stored UTF-16 units themselves (FetchRaw:
  // with the type letter); `byHand` (may be null): whether the value is text
  // a person wrote with SQL, which has no type letter.
  long GetUnitsInternal(win::HKEY key, const wchar_t* name, std::u16string& out, FetchType type,
                        bool* byHand = nullptr);
  long DeleteHelper(win::HKEY key);
  long ReplicateHelper(win::HKEY target, win::HKEY source);
  long ExportHelper(CNodestore& target, win::HKEY source);
  long ImportHelper(CNodestore& source, win::HKEY target);

  win::HKEY CurrentKey() const { return m_hKey; }
  void SetCurrentKey(win::HKEY key) { m_hKey = key; }

 private:
  long openPath(const std::wstring& path, unsigned long* disposition);
  long writeUnits(const wchar_t* name, char16_t letter, std::u16string_view text, win::DWORD type);

  // RegQueryValueEx, answered from the snapshot of key's values when held.
  long queryValue(win::HKEY key, const wchar_t* name, win::BYTE* data, win::DWORD* size, bool* byHand);
  void forgetValues() { m_values.reset(); }

  std::wstring m_rootPath;
  win::HKEY m_hKey = nullptr;
  // Every value's folded name and data in one buffer, found by the name as
  // the registry folds it (the items sorted by it).
  struct Snapshot {
    struct Item {
      std::uint32_t fold, foldSize, data, dataSize;  // offsets into bytes
      bool byHand;
    };
    std::string bytes;
    std::vector<Item> items;
    std::string_view Fold(const Item& item) const { return std::string_view(bytes).substr(item.fold, item.foldSize); }
  };
  std::unique_ptr<Snapshot> m_values;
  std::string m_fold;  // the name looked up, its room kept
  CNodestore* m_exporter = nullptr;
  CNodestore* m_importer = nullptr;
  int m_keyPosition = 0;
  int m_valuePosition = 0;
};
