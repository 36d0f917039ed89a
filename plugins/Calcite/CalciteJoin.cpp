#include "CalciteJoin.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVPluginServerStruct.h"

bool HostNamePrefix(RVPluginServerStruct* entry, std::wstring& prefix) {
  prefix.clear();
  const JoinRule name = ReadJoinRule(entry->data, L"hostname");
  if (name.value.empty()) return RefuseJoin(kJoinUpdateFirst);
  // The name comes from the server and is quoted into the command line.
  if (!IsSafeServerName(name.value))
    return RefuseJoin(L"The server's \"hostname\" rule holds quotes, ';' or control characters. "
                      L"The join was not started.");
  // Escaped too: a name that ends in a backslash would otherwise escape
  // the closing quote and take the rest of the line with it.
  prefix = L"+gn  " + QuoteJoinValue(name.value) + L" ";
  return true;
}
