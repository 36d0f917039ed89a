/*
 * Reads and writes the mail account's values under its settings key through QFRegTool. Load starts
 * from the struct's defaults and overwrites each value it manages to read, so a key that will not
 * open yields an all-default account with port 25. The two savers each write their own group of
 * values and report whether every write in that group succeeded.
 */
#include "email/EmailAccount.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"

#include <stdexcept>

namespace {

// Runs one read and swallows std::invalid_argument, leaving the target field at the default it
// already holds.
template <typename Read>
void ReadOr(Read read) {
  try {
    read();
  } catch (const std::invalid_argument&) {
    // A value of the other kind reads as missing.
  }
}

}  // namespace

EmailAccount EmailAccount::Load() {
  EmailAccount account;
  QFRegTool reg;
  if (reg.OpenKey(kKey) != 0) return account;
  ReadOr([&] { reg.GetStr(L"SendFrom", account.sendFrom); });
  ReadOr([&] { reg.GetStr(L"SendTo", account.sendTo); });
  ReadOr([&] { reg.GetStr(L"Address", account.address); });
  reg.GetDword(L"Port", account.port);
  reg.GetDword(L"UseAuth", account.useAuth);
  ReadOr([&] { reg.GetStr(L"AuthUser", account.authUser); });
  const CodingPair pair = CodingPairs::Get(CodingUse::EmailAuth);
  ReadOr([&] { reg.GetCodedStr(L"AuthPass", account.authPass, pair.start, pair.step); });
  ReadOr([&] { reg.GetStr(L"CAFile", account.caFile); });
  reg.CloseKey();
  return account;
}

bool EmailAccount::SaveBasic(const std::wstring& sendFrom, const std::wstring& sendTo, const std::wstring& address,
                             unsigned long port) {
  QFRegTool reg;
  if (reg.OpenKey(kKey) != 0) return false;
  // Each AddStr or AddDword runs before the `&& ok` test, so one failed write does not stop the
  // later values from being written; ok only records that something failed.
  bool ok = reg.AddStr(L"SendFrom", sendFrom) == 0;
  ok = reg.AddStr(L"SendTo", sendTo) == 0 && ok;
  ok = reg.AddStr(L"Address", address) == 0 && ok;
  ok = reg.AddDword(L"Port", port) == 0 && ok;
  reg.CloseKey();
  return ok;
}

bool EmailAccount::SaveAuth(bool useAuth, const std::wstring& authUser, const std::wstring& authPass) {
  QFRegTool reg;
  if (reg.OpenKey(kKey) != 0) return false;
  const CodingPair pair = CodingPairs::Get(CodingUse::EmailAuth);
  bool ok = reg.AddDword(L"UseAuth", useAuth ? 1 : 0) == 0;
  ok = reg.AddStr(L"AuthUser", authUser) == 0 && ok;
  ok = reg.AddCodedStr(L"AuthPass", authPass, pair.start, pair.step) == 0 && ok;
  reg.CloseKey();
  return ok;
}
