// Tells the user at start-up that the settings store cannot be used: which
// file and why, and that changes made now will not be saved; and where a log
// found without its file was kept.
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
