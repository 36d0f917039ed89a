// Brings settings of layout 1 (strings without type letter, passwords
// scrambled per 8-bit character) up to layout 2 (QFRegTool's typed values).
// Each migration is one registry transaction: a crash or a failed write
// leaves the old layout whole, and it is tried again at the next start.
#pragma once

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"

class RVSERVICES_API RegUpdaterTool : public QFRegTool {
 public:
  // The mailbox plug-in's GUID text (its string 3): below a key of that name
  // "Username" is a coded value too.
  static constexpr const wchar_t* kMailboxPluginGuid = L"B32E02E1-2F94-11d5-9614-0040333C2E7E";

  RegUpdaterTool();
  ~RegUpdaterTool() override;

  // Migrates the whole settings root unless "RegistryVersion" is 2 or more,
  // and sets it to 2 with the same commit. Reports nothing.
  void BringRegistryUpToDate();
  // version 1: migrates the tree below key (0, or the first registry error,
  // with nothing changed); 2: nothing, 0; any other: -1.
  long BringKeyUpToDate(win::HKEY key, int version);

 private:
  struct Pairs {
    CodingPair pluginPassword, webUpload, mailboxUsername;
  };
  long Version1To2Helper(win::HKEY key, bool belowMailboxKey, const Pairs& pairs);
  long migrateValue(win::HKEY key, const std::wstring& name, bool belowMailboxKey,
                    const Pairs& pairs);
  static Pairs ReadPairs();
  // Replaces a layout-1 scrambled text by its plain text.
  static void DecodeVer1To2String(std::wstring& text, int start, int step);
};
