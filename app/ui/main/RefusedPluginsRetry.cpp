/*
 * Forgets the kept plug-in refusals through PluginFileCheck and reports the outcome in a topmost
 * message box. Its text depends on whether the cache file was written and how many files were
 * forgotten.
 */
#include "main/RefusedPluginsRetry.h"

#include "plugins/PluginFileCheck.h"
#include "plugins/RefusalText.h"
#include "win/prompter.h"

#include <vector>

namespace RefusedPluginsRetry {
namespace {

// A failed write takes precedence, naming the cache file and the reason. Otherwise zero, one or
// several forgotten files choose the wording, and each file is listed on its own CRLF-ended line.
std::wstring Text(bool written, const std::vector<std::wstring>& forgotten, const std::wstring& why) {
  if (!written)
    return L"The refusals could not be forgotten: " + PluginFileCheck::DefaultCacheFile() +
           L" could not be written (" + why +
           L"). \"Where things are kept\" in the help says how to have the files tried again.";
  if (forgotten.empty()) return L"No plugin file is refused.";
  const bool one = forgotten.size() == 1;
  std::wstring text = one ? L"This plugin file is tried again, as it is, at the next start of Ravensight:\r\n"
                          : L"These plugin files are tried again, as they are, at the next start of Ravensight:\r\n";
  for (const std::wstring& file : forgotten) text += file + L"\r\n";
  return text + (one ? L"If it fails again, it is refused again." : L"One that fails again is refused again.");
}

}  // namespace

bool Any() { return !PluginFileCheck::KeptRefusals().empty(); }

void Run(win::HWND owner) {
  std::vector<std::wstring> forgotten;
  std::wstring why;
  const bool written = PluginFileCheck::ForgetRefusals(forgotten, why);
  // The warning icon is used only when the write failed.
  win::MessageBox(owner, Text(written, forgotten, why).c_str(), RefusalText::kRetryCommand,
                  win::MB_OK | (written ? win::MB_ICONINFORMATION : win::MB_ICONWARNING) | win::MB_TOPMOST);
}

}  // namespace RefusedPluginsRetry
