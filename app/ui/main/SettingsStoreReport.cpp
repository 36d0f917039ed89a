#include "main/SettingsStoreReport.h"

#include "RVServices/RVError.h"

namespace SettingsStoreReport {

namespace {

std::wstring Why(const win::StoreCheck& check) {
  const std::wstring detail = check.detail.empty() ? std::wstring() : L" (" + check.detail + L")";
  switch (check.problem) {
    case win::StoreProblem::NotAFile:
      return L"a folder or a link is where the file should be";
    case win::StoreProblem::Damaged:
      return L"the file is damaged or is not a settings file" + detail;
    case win::StoreProblem::Newer:
      return L"the file was written by a newer version of Ravensight";
    case win::StoreProblem::ReadOnly:
      return L"the file or its folder cannot be written" + detail;
    case win::StoreProblem::Full:
      return L"the disk is full" + detail;
    case win::StoreProblem::Other:
    case win::StoreProblem::None:
      break;
  }
  return check.detail.empty() ? L"the system gave no reason" : check.detail;
}

}  // namespace

std::wstring Text(const win::StoreCheck& check, const std::wstring& file) {
  if (check.problem == win::StoreProblem::None) return {};
  return L"The settings in \"" + file + L"\" could not be opened: " + Why(check) +
         L". Servers and settings saved there may be missing, and nothing you change now can be saved. "
         L"The file was left as it is.";
}

void Report(const win::StoreCheck& check) {
  const std::wstring text = Text(check, win::RegStoreFile());
  if (!text.empty()) RVError::GetInstance()->SetError(kTitle, text.c_str());
}

}  // namespace SettingsStoreReport
