// Tells the user at start-up that the settings store cannot be used: which
// file and why, and that changes made now will not be saved; and where a log
// found without its file was kept.
//
// The report says whether the servers show: a store that opened but cannot be
// written "can be seen but not saved" (or "cannot be saved" on a full disk);
// one that could not be opened at all (also on a full disk, or with its last
// changes in a log that a read-only disk keeps from being read) "could not be
// opened" and the program "starts without the servers"; each with what the user
// can do. For a damaged store or one too large to check it names the help's
// section "When the settings file cannot be used", whose commands move the
// damaged file aside with its log and journal, copy what can still be read into
// the new file beside what it holds (keys matched by their path, a value both
// hold keeping the new file's, the server order of both joined where servers
// were copied, so that a second run changes nothing; each step stopping with a
// word on failure, leaving no file behind), or undo the change left in the
// journal.
//
// Each command stops, naming the file in use, where XDG_CONFIG_HOME or
// RAVENSIGHT_REGISTRY makes it another than the one the command is run on, or
// where the settings file is a link (naming the file it leads to, whose folder
// they are run in; moving it aside there leaves an empty file where the link
// leads, for the next start). A store through a link is named by the file it
// leads to; a side file that is no file (a folder, a device, a link, a pipe) is
// named with what it is and the way out. The report quotes SQLite's words on
// one line, and names where a log or journal found without its file was kept
// aside, with the name to give it beside the moved file. ui_SettingsStoreReport
// runs the help's commands as a user would, also where the folder or its files
// are missing.
#pragma once

#include "win/registry.h"

#include <string>

namespace SettingsStoreReport {

inline constexpr const wchar_t* kTitle = L"Registry Error";

// The text for a check's result, with the logs it kept aside; empty when the
// store is sound and nothing was kept aside.
std::wstring Text(const win::StoreCheck& check, const std::wstring& file);
// Reports it through the error window (nothing when the store is sound).
void Report(const win::StoreCheck& check);

}  // namespace SettingsStoreReport
