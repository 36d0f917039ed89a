/*
 * Migrates a settings registry tree from version 1 to version 2 inside a registry transaction and
 * rewrites every text value. Password and user name values are decoded with the old scheme and
 * written again with the coding pairs from ReadPairs. BringRegistryUpToDate walks the tool's own
 * key and BringKeyUpToDate walks a given key. Both go through Version1To2Helper, which handles all
 * subkeys before a key's own values and passes each text value to migrateValue.
 */
#include "RVServices/RegUpdaterTool.h"

#include "RVServices/CodedString.h"
#include "RegValue.h"
#include "win/text.h"

using namespace win;

RegUpdaterTool::RegUpdaterTool() = default;

RegUpdaterTool::~RegUpdaterTool() = default;

RegUpdaterTool::Pairs RegUpdaterTool::ReadPairs() {
  return {CodingPairs::Get(CodingUse::PluginPassword), CodingPairs::Get(CodingUse::WebUpload),
          CodingPairs::Get(CodingUse::MailboxUsername)};
}

void RegUpdaterTool::BringRegistryUpToDate() {
  // Up to date, as at nearly every start: known without the write lock,
  // which at start-up waits for the store's check.
  {
    unsigned long version = 0;
    const bool current = OpenKey() == ERROR_SUCCESS && GetDword(L"RegistryVersion", version) == ERROR_SUCCESS &&
                         version >= 2;
    CloseKey();
    if (current) return;
  }
  RegTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return;
  if (OpenKey() != ERROR_SUCCESS) return;
  unsigned long version = 0;
  // The version is checked again inside the transaction, because the tree may have been migrated
  // between the quick check and this point.
  if (GetDword(L"RegistryVersion", version) == ERROR_SUCCESS && version >= 2) {
    CloseKey();
    return;
  }
  // The version is part of the same commit as the tree, so a migration cut
  // short is neither marked done nor half applied.
  long rc = Version1To2Helper(CurrentKey(), false, ReadPairs());
  if (rc == ERROR_SUCCESS) rc = AddDword(L"RegistryVersion", 2);
  CloseKey();
  if (rc == ERROR_SUCCESS) transaction.Commit();
}

long RegUpdaterTool::BringKeyUpToDate(HKEY key, int version) {
  if (version == 2) return ERROR_SUCCESS;
  // Only versions 1 and 2 are known; any other version fails with -1 and nothing is touched.
  if (version != 1) return -1;
  RegTransaction transaction;
  long rc = transaction.Status();
  if (rc == ERROR_SUCCESS) rc = Version1To2Helper(key, false, ReadPairs());
  if (rc == ERROR_SUCCESS) rc = transaction.Commit();
  return rc;
}

long RegUpdaterTool::Version1To2Helper(HKEY key, bool belowMailboxKey, const Pairs& pairs) {
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    long rc = regvalue::EnumKeyName(key, i, name);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY sub = nullptr;
    rc = RegOpenKeyEx(key, name.c_str(), KEY_ALL_ACCESS, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    // Once a key named for the mailbox plug-in is reached, every key below it, at any depth,
    // counts as below it.
    bool mailbox = belowMailboxKey || regvalue::SameName(name, kMailboxPluginGuid);
    rc = Version1To2Helper(sub, mailbox, pairs);
    RegCloseKey(sub);
    if (rc != ERROR_SUCCESS) return rc;
  }
  // Rewriting a value keeps its place, so the index walk sees each once.
  for (DWORD i = 0;; ++i) {
    std::wstring name;
    DWORD type = 0;
    long rc = regvalue::EnumValueName(key, i, name, &type);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    // Only REG_SZ values are rewritten and other types stay as they are; a failed enumeration ends
    // the walk with its code.
    if (rc == ERROR_SUCCESS && type == REG_SZ) rc = migrateValue(key, name, belowMailboxKey, pairs);
    if (rc != ERROR_SUCCESS) return rc;
  }
}

long RegUpdaterTool::migrateValue(HKEY key, const std::wstring& name, bool belowMailboxKey,
                                  const Pairs& pairs) {
  DWORD type = 0;
  regvalue::Bytes data;
  long rc = regvalue::Read(key, name.c_str(), type, data);
  if (rc != ERROR_SUCCESS) return rc;
  std::wstring text = Utf16ToWide(regvalue::Units(data));
  const CodingPair* pair = nullptr;
  // Password and WebFTPPassword are re-coded wherever they appear, and Username only below the
  // mailbox key; every other text value is written back with AddStr.
  if (regvalue::SameName(name, L"Password"))
    pair = &pairs.pluginPassword;
  else if (regvalue::SameName(name, L"WebFTPPassword"))
    pair = &pairs.webUpload;
  else if (belowMailboxKey && regvalue::SameName(name, L"Username"))
    pair = &pairs.mailboxUsername;
  // The write goes through this tool with the migrated key as its current
  // key for that one call.
  HKEY previous = CurrentKey();
  SetCurrentKey(key);
  if (pair) {
    DecodeVer1To2String(text, pair->start, pair->step);
    rc = AddCodedStr(name.c_str(), text, pair->start, pair->step);
  } else {
    rc = AddStr(name.c_str(), text);
  }
  SetCurrentKey(previous);
  return rc;
}

void RegUpdaterTool::DecodeVer1To2String(std::wstring& text, int start, int step) {
  // Each byte is decoded with a running key: the byte read as signed, minus the key. A difference
  // of zero becomes minus the key, and only the low eight bits are kept. Example: with key 3, byte
  // 65 gives 62; with key 65, byte 65 gives -65, which is stored as 191.
  step = CodedString::ClampStep(step);
  int key = CodedString::ClampStart(start);
  std::string bytes = WideToAnsi(text);
  for (char& c : bytes) {
    auto difference = static_cast<std::int16_t>(static_cast<signed char>(c) - key);
    int plain = difference != 0 ? difference : -key;
    c = static_cast<char>(static_cast<unsigned>(plain) & 0xFFu);
    key = CodedString::NextKey(key, step);
  }
  text = AnsiToWide(bytes);
}
