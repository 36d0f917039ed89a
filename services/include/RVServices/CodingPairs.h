// The start and step pairs with which coded strings are written and read,
// one per place of use. They are settings: DWORD values "<Use>Start" and
// "<Use>Step" in the key "CodingPairs" below the settings root. A missing
// value counts as the built-in number, so settings written before the pairs
// became settings read back unchanged. They are read, never written here.
#pragma once

#include "RVServices/RVExport.h"

struct CodingPair {
  int start;
  int step;
};

enum class CodingUse {
  EmailAuth,        // "AuthPass" (key "Email"), "EmailAuthPass" (per server)
  JoinPassword,     // join parameters of the password kind
  WebUpload,        // "WebFTPPassword" (per server)
  PluginPassword,   // "Password" in a plug-in's per-server key
  MailboxUsername,  // "Username" in the mailbox plug-in's per-server key
};

class RVSERVICES_API CodingPairs {
 public:
  static constexpr const wchar_t* kKey = L"CodingPairs";

  // The pair from the settings, each number falling back to its built-in one.
  static CodingPair Get(CodingUse use);
  static CodingPair BuiltIn(CodingUse use);
  // The values' name stem ("EmailAuth", ...).
  static const wchar_t* Name(CodingUse use);
};
