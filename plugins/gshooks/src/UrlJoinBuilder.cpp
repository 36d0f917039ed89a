#include "gshooks/UrlJoinBuilder.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVResult.h"
#include "win/shell.h"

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
  if (!CheckJoinAddress(address)) return false;
  out = address + L":" + port;
  if (!options.empty()) out += separator + (L'?' + options);
  // A name or password with a blank or a quote stays inside the URL: that
  // part is quoted, and the user's own text follows as typed.
  out = win::QuoteArgument(out);
  if (!custom.empty()) out += (options.empty() ? separator : L"") + (L'?' + custom);
  return true;
}

}  // namespace gshooks
