/*
 * Keeps one mailbox login and a CA file path behind a single mutex, so one thread can set them
 * while another reads them through copies. It also reads and writes a login stored under a
 * settings key through QFRegTool. The password and user name there are coded with the pairs that
 * CodingPairs gives for their uses. ReadStored and WriteStored open and close their own key and do
 * not take the mutex.
 */
#include "mail/MailboxAccount.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"

#include <stdexcept>

namespace mail {

namespace {

// Any nonzero status from GetCodedStr, or an invalid_argument it throws, gives an empty string, so
// a missing value and an unreadable one look alike to the caller.
std::wstring ReadCoded(QFRegTool& reg, const wchar_t* name, CodingUse use) {
  const CodingPair pair = CodingPairs::Get(use);
  std::wstring value;
  try {
    if (reg.GetCodedStr(name, value, pair.start, pair.step) != 0) value.clear();
  } catch (const std::invalid_argument&) {
    value.clear();  // a plain value where a coded one belongs
  }
  return value;
}

}  // namespace

// Takes a reference on both interfaces for the account's lifetime; the destructor releases them in
// reverse order.
MailboxAccount::MailboxAccount(IRVServerSettings* s, IRVServerData* d) : settings(s), data(d) {
  settings->AddRef();
  data->AddRef();
}

MailboxAccount::~MailboxAccount() {
  data->Release();
  settings->Release();
}

// Returns a copy made under the lock, so the caller keeps nothing that a concurrent SetLogin could
// change.
MailboxLogin MailboxAccount::GetLogin() const {
  std::lock_guard<std::mutex> lock(m_credentials);
  return m_login;
}

void MailboxAccount::SetLogin(const MailboxLogin& login) {
  std::lock_guard<std::mutex> lock(m_credentials);
  m_login = login;
}

std::wstring MailboxAccount::GetCaFile() const {
  std::lock_guard<std::mutex> lock(m_credentials);
  return m_caFile;
}

void MailboxAccount::SetCaFile(const std::wstring& file) {
  std::lock_guard<std::mutex> lock(m_credentials);
  m_caFile = file;
}

std::wstring MailboxAccount::ReadCaFile(const std::wstring& settingsKey) {
  QFRegTool reg;
  // A key that cannot be opened returns before CloseKey, which is only called after a successful
  // OpenKey.
  if (reg.OpenKey(settingsKey) != 0) return std::wstring();
  std::wstring file;
  try {
    if (reg.GetStr(L"CAFile", file) != 0) file.clear();
  } catch (const std::invalid_argument&) {
    file.clear();  // a value of another kind
  }
  reg.CloseKey();
  return file;
}

MailboxLogin MailboxAccount::ReadStored(const std::wstring& settingsKey) {
  MailboxLogin login;
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != 0) return login;
  login.password = ReadCoded(reg, L"Password", CodingUse::PluginPassword);
  login.user = ReadCoded(reg, L"Username", CodingUse::MailboxUsername);
  bool remember = false;
  // Remember is true only when the read succeeds and the stored value is nonzero; a failed read
  // gives false.
  login.remember = reg.GetDword(L"Remember", remember) == 0 && remember;
  reg.CloseKey();
  return login;
}

bool MailboxAccount::WriteStored(const std::wstring& settingsKey, const MailboxLogin& login) {
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != 0) return false;
  const CodingPair passwordPair = CodingPairs::Get(CodingUse::PluginPassword);
  const CodingPair userPair = CodingPairs::Get(CodingUse::MailboxUsername);
  // When remember is off, empty strings overwrite the stored password and user name, so turning it
  // off erases them.
  bool stored = reg.AddCodedStr(L"Password", login.remember ? login.password : std::wstring(), passwordPair.start,
                                passwordPair.step) == 0;
  // Each write comes before "&& stored", so a write still happens after an earlier one failed; the
  // result is true only if all three returned 0.
  stored = reg.AddCodedStr(L"Username", login.remember ? login.user : std::wstring(), userPair.start,
                           userPair.step) == 0 && stored;
  stored = reg.AddDword(L"Remember", login.remember ? 1 : 0) == 0 && stored;
  reg.CloseKey();
  return stored;
}

}  // namespace mail
