// Two network helpers that keep no state and run on any thread (the plug-ins
// call them on the ping workers).
#pragma once

#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"

#include <string>

class RVSERVICES_API QFNetUtil {
 public:
  virtual ~QFNetUtil();

  // A dotted IPv4 address, or else a host name resolved to its first IPv4
  // address; network byte order. RV_FAIL (address all bits set) when the
  // name does not resolve or cannot be a host name. Resolving blocks.
  static RVRESULT getServerFromString(const wchar_t* text, unsigned long& address);
  // The fixed text of a Winsock error code (the platform maps errno to those
  // codes); "Uknown Error Occured" and RV_FAIL for any other code.
  static RVRESULT getStringFromWinsockError(int code, std::wstring& text);
};
