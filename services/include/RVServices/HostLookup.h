// A server's address text resolved without blocking the caller (the remote
// consoles on the GUI thread): a dotted IPv4 address at once, a host name on
// a thread of its own, after which `message` is posted to `window` with
// wParam = the lookup's number; the window's handler then takes the result.
#pragma once

#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"
#include "win/types.h"

#include <string>

class RVSERVICES_API HostLookup {
 public:
  // True, with the address in network byte order, when the text is a dotted
  // IPv4 address: nothing to look up.
  static bool Dotted(const std::wstring& text, unsigned long& address);

  // Starts resolving `text` as QFNetUtil::getServerFromString does and
  // answers the lookup's number (never 0). The message comes once, also
  // when the name does not resolve; never when the lookup was forgotten.
  static unsigned Start(const std::wstring& text, win::HWND window, win::UINT message);
  // The result of a lookup whose message came, taken once: RV_OK and the
  // address; RV_FAIL when the name did not resolve or the number is unknown.
  static RVRESULT Take(unsigned number, unsigned long& address);
  // The caller no longer wants the result.
  static void Forget(unsigned number);
};
