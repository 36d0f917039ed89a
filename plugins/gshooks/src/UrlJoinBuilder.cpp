#include "gshooks/UrlJoinBuilder.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVResult.h"

namespace gshooks {

void AppendUrlOption(IRVServerSettings* settings, std::wstring& options, int id) {
  std::wstring value;
  if (settings->GetJoinParamValue(id, value) != RV_OK || value.empty()) return;
  if (!options.empty()) options += L'?';
  options += id == 1 ? L"Name=" : L"Password=";
  options += value;
}

bool BuildUrlJoinCommandLine(RVPluginServerStruct* entry, const wchar_t* separator, std::wstring& out) {
  // The port first, with no lock held: a refusal shows its message.
  std::wstring port;
  if (!GetJoinPortFromRule(entry->data, L"hostport", port)) return false;
  std::wstring address, custom, options;
  {
    RVSettingsRead read(entry->settings);
    address = entry->settings->GetServerAddress();
    custom = entry->settings->GetJoinCustomParams();
    AppendUrlOption(entry->settings, options, 1);
    AppendUrlOption(entry->settings, options, 2);
  }
  out = address + L":" + port;
  bool first = true;
  for (const std::wstring* part : {&options, &custom}) {
    if (part->empty()) continue;
    if (first) out += separator;
    first = false;
    out += L'?';
    out += *part;
  }
  return true;
}

}  // namespace gshooks
