#include "plugins/PluginFileCheck.h"

#include "RVServices/RVError.h"
#include "win/module.h"
#include "win/registry.h"

namespace PluginFileCheck {

std::vector<win::ModuleCheckVerdict> Check(const std::vector<std::wstring>& paths) {
  win::ModuleCheckOptions options;
  options.helper = win::GetProgramFolder() + L"/" + kHelperName;
  const std::wstring store = win::RegStoreFile();
  const std::size_t slash = store.rfind(L'/');
  if (slash != std::wstring::npos) options.cacheFile = store.substr(0, slash + 1) + L"plugin-checks";
  std::vector<win::ModuleCheckVerdict> verdicts = win::CheckModules(paths, options);
  for (const win::ModuleCheckVerdict& verdict : verdicts) {
    if (verdict.kind != win::ModuleCheckVerdict::kLoad || verdict.why.empty()) continue;
    RVError::GetInstance()->SetError(
        L"Plugin Error", (L"The plugins could not be checked before loading (" + verdict.why +
                          L"). They are loaded unchecked; a plugin that crashes can end the program.")
                             .c_str());
    break;
  }
  return verdicts;
}

std::wstring RefusalReason(const win::ModuleCheckVerdict& verdict, bool remembered) {
  return L"It was refused: " + verdict.why + (remembered ? L". It is tried again once the file changes." : L".");
}

}  // namespace PluginFileCheck
