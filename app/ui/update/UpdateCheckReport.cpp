/*
 * Turns the integer result of an update check the user asked for into message text and shows it in
 * a topmost OK box under the shared caption. Text picks the words, and Show adds an information
 * icon for an up-to-date result or a warning icon for anything else.
 */
#include "update/UpdateCheckReport.h"

#include "update/HttpUpdateService.h"
#include "win/prompter.h"
#include "win/text.h"

std::wstring UpdateCheckReport::UpToDateText() {
  return L"Ravensight " + win::Utf8ToWide(HttpUpdateService::DefaultVersion()) + L" is up to date.";
}

std::wstring UpdateCheckReport::Text(int result) {
  switch (result) {
    case UPDATE_CHECK_CURRENT: return UpToDateText();
    case UPDATE_CHECK_NO_ADDRESS: return kNoAddressText;
    default: break;
  }
  // Any result other than the two named ones counts as a failure. Its reason comes from
  // HttpUpdateService, and an empty reason falls back to kFailedText.
  const std::string reason = HttpUpdateService::LastFailure();
  if (reason.empty()) return kFailedText;
  return L"The check for updates failed: " + win::Utf8ToWide(reason) + L".";
}

void UpdateCheckReport::Show(win::HWND owner, int result) {
  const win::UINT icon = result == UPDATE_CHECK_CURRENT ? win::MB_ICONINFORMATION : win::MB_ICONWARNING;
  win::MessageBox(owner, Text(result).c_str(), kCaption, win::MB_OK | icon | win::MB_TOPMOST);
}

void UpdateCheckReport::ShowNoDownloadAddress(win::HWND owner) {
  win::MessageBox(owner, kNoDownloadText, kCaption, win::MB_OK | win::MB_ICONWARNING | win::MB_TOPMOST);
}
