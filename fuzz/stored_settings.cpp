// Settings read from the store by the program and its plug-ins, over a store
// filled from the input: the mail account (EmailAccount::Load), the update
// check's switches (RVAppSettings), the coding pairs (CodingPairs::Get), a
// server's remote-console values (RCONStoredSettings::Read), its web
// administration login (WebAdminServerData::ReadLogin, with the plug-in's
// default password) and its mailbox login and CA file (MailboxAccount).
// Checked: no reader changes a stored value (some make their empty key,
// as they always have); every value read is the one stored where it was stored as the
// reader's kind, and the reader's default where it is missing or of another
// kind that the reader refuses; a number of another kind reads as anything
// (the readers take any four bytes).
//
// Input: records separated by NUL bytes, each a kind letter, a key digit, a
// name, '=' and a value (UTF-8). Kinds: s a text, c a coded text (with the
// pair of its name's use), d a number (C notation), b the value's bytes as
// binary data, t a text without its type letter (as the first layout kept
// texts). Keys: 0 the settings root, 1 "Email", 2 "CodingPairs",
// 3 "SoftwareUpdate", 4 the server's plug-in key, 5 the plug-in's own key
// below "Plugins". The coding pairs' records are written first, so that the
// coded texts are coded with the pairs the readers will use.
//
// What the lane's table says of it: settings read from a store filled from the
// input (records separated by NUL bytes: a kind letter, s a text, c a coded
// text, d a number, b binary data, t a text without its type letter; a key
// digit, 0 the root, 1 "Email", 2 "CodingPairs", 3 "SoftwareUpdate", 4 a
// server's plug-in key, 5 the plug-in's key below "Plugins"; then name=value):
// the mail account (EmailAccount::Load), the update check's switches
// (RVAppSettings), the coding pairs (CodingPairs::Get), a server's console
// values (RCONStoredSettings::Read), web administration login and default
// password (WebAdminServerData::ReadLogin) and mailbox login and CA file
// (MailboxAccount::ReadStored, ReadCaFile); every value reads as stored where
// it was stored as the reader's kind and as the reader's default where it is
// missing or of a kind the reader refuses, and no reader changes a stored value
// (seeds in corpus/stored_settings/)
#include "RVServices/CodingPairs.h"
#include "RVServices/QFNumber.h"
#include "RVServices/QFRegTool.h"
#include "admin/RCONStoredSettings.h"
#include "email/EmailAccount.h"
#include "gshooks/WebAdminServerData.h"
#include "mail/MailboxAccount.h"
#include "settings/RVAppSettings.h"
#include "win/registry.h"
#include "win/text.h"

#include "FuzzSplit.h"
#include "ScratchFolder.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const wchar_t kPluginGuid[] = L"8c1f0d55-0000-4000-8000-f0550000plug";
const std::wstring kServerKey = L"Servers\\6b1f0d55-0000-4000-8000-f0550000serv\\" + std::wstring(kPluginGuid);
const std::wstring kKeys[] = {L"", L"Email", L"CodingPairs", L"SoftwareUpdate", kServerKey,
                              L"Plugins\\" + std::wstring(kPluginGuid)};
constexpr int kKeyCount = 6;

void Setup() {
  static const bool done = [] {
    const std::string folder = fuzzscratch::Folder("fuzz_stored_settings");
    setenv("RAVENSIGHT_REGISTRY", (folder + "/registry.db").c_str(), 1);
    return true;
  }();
  (void)done;
}

std::wstring Upper(const std::wstring& name) {
  std::wstring upper(name);
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return upper;
}

bool IsAscii(const std::wstring& text) {
  for (wchar_t c : text)
    if (static_cast<std::uint32_t>(c) >= 0x80) return false;
  return true;
}

CodingUse UseOf(const std::wstring& upperName) {
  if (upperName == L"PASSWORD") return CodingUse::PluginPassword;
  if (upperName == L"USERNAME") return CodingUse::MailboxUsername;
  if (upperName == L"AUTHPASS") return CodingUse::EmailAuth;
  if (upperName == L"WEBFTPPASSWORD") return CodingUse::WebUpload;
  return CodingUse::JoinPassword;
}

struct Stored {
  char kind = 0;  // 0: its write failed, what is there is not known
  std::wstring text;
  std::uint32_t number = 0;
};

// What the store holds, by key and upper-case name, as far as it is known.
class Model {
 public:
  void Note(int key, const std::wstring& name, const Stored& value) {
    // A name of other letters may fold to a reader's name ("ſ" to "S"):
    // that key's contents are no longer known.
    if (!IsAscii(name)) m_unknown[key] = true;
    m_values[{key, Upper(name)}] = value;
  }
  bool Known(int key) const { return !m_unknown[key]; }
  // The value when it is there as kind; nothing when it is missing or of
  // another kind.
  std::optional<Stored> Of(int key, const wchar_t* name, char kind) const {
    auto it = m_values.find({key, name});
    if (it == m_values.end() || it->second.kind != kind) return std::nullopt;
    return it->second;
  }
  bool Missing(int key, const wchar_t* name) const { return m_values.find({key, name}) == m_values.end(); }

 private:
  std::map<std::pair<int, std::wstring>, Stored> m_values;
  bool m_unknown[kKeyCount] = {};
};

[[noreturn]] void Violation(const char* reader, const char* what, const std::wstring& read = L"",
                            const std::wstring& stored = L"") {
  std::fprintf(stderr, "%s: %s\n  read:   %s\n  stored: %s\n", reader, what, win::WideToUtf8(read).c_str(),
               win::WideToUtf8(stored).c_str());
  __builtin_trap();
}

// A text that must read as stored (kind s or c), else as its default where
// the value is missing or of a kind the reader refuses (refused).
void ExpectText(const Model& model, int key, const wchar_t* name, char kind, const std::wstring& read,
                const std::wstring& fallback, const char* reader, const char* refused = "") {
  if (!model.Known(key)) return;
  if (auto stored = model.Of(key, name, kind)) {
    if (read != stored->text) Violation(reader, "a text read otherwise than stored", read, stored->text);
    return;
  }
  bool isDefault = model.Missing(key, name);
  for (const char* r = refused; *r; ++r) isDefault = isDefault || model.Of(key, name, *r).has_value();
  if (isDefault && read != fallback) Violation(reader, "a missing or refused value not read as its default", read, fallback);
}

// A number or switch that reads as stored, else as its default when missing.
template <typename T>
void ExpectNumber(const Model& model, int key, const wchar_t* name, T read, T stored, T fallback,
                  const char* reader) {
  if (!model.Known(key)) return;
  if (model.Of(key, name, 'd')) {
    if (read != stored) Violation(reader, "a number read otherwise than stored", std::to_wstring(read), std::to_wstring(stored));
  } else if (model.Missing(key, name) && read != fallback) {
    Violation(reader, "a missing number not read as its default", std::to_wstring(read), std::to_wstring(fallback));
  }
}

std::uint32_t NumberOf(const Model& model, int key, const wchar_t* name) {
  auto stored = model.Of(key, name, 'd');
  return stored ? stored->number : 0;
}

// Raw values (binary data, a text without its type letter) as another
// program or an old layout left them.
long WriteRaw(int key, const std::wstring& name, win::DWORD type, const std::string& data) {
  const std::wstring path =
      kKeys[key].empty() ? std::wstring(QFRegTool::kRootPath) : std::wstring(QFRegTool::kRootPath) + L"\\" + kKeys[key];
  win::HKEY raw = nullptr;
  long rc = win::RegCreateKeyEx(win::HKEY_CURRENT_USER, path.c_str(), win::KEY_ALL_ACCESS, &raw, nullptr);
  if (rc != win::ERROR_SUCCESS) return rc;
  rc = win::RegSetValueEx(raw, name.c_str(), type, reinterpret_cast<const win::BYTE*>(data.data()),
                          static_cast<win::DWORD>(data.size()));
  win::RegCloseKey(raw);
  return rc;
}

long Write(int key, char kind, const std::wstring& name, const std::wstring& value, Stored& stored) {
  stored.text = value;
  if (kind == 'b') return WriteRaw(key, name, win::REG_BINARY, win::WideToUtf8(value));
  if (kind == 't') return WriteRaw(key, name, win::REG_SZ, win::WideToUtf16LE(value) + std::string(2, '\0'));
  QFRegTool reg;
  long rc = reg.OpenKey(kKeys[key]);
  if (rc != win::ERROR_SUCCESS) return rc;
  if (kind == 's') {
    rc = reg.AddStr(name.c_str(), value);
  } else if (kind == 'c') {
    const CodingPair pair = CodingPairs::Get(UseOf(Upper(name)));
    rc = reg.AddCodedStr(name.c_str(), value, pair.start, pair.step);
  } else {
    stored.number = static_cast<std::uint32_t>(std::wcstoul(value.c_str(), nullptr, 0));
    rc = reg.AddDword(name.c_str(), stored.number);
  }
  reg.CloseKey();
  return rc;
}

// False when the store did not take the input's values (nothing to check).
bool Fill(const std::vector<std::string>& parts, Model& model) {
  win::RegTransaction transaction;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& part : parts) {
      if (part.size() < 3) continue;
      const char kind = part[0];
      const int key = part[1] - '0';
      if (key < 0 || key >= kKeyCount || std::string("scdbt").find(kind) == std::string::npos) continue;
      if ((key == 2) != (pass == 0)) continue;
      const std::wstring text = win::Utf8ToWide(part.substr(2));
      const std::size_t equals = text.find(L'=');
      if (equals == std::wstring::npos || equals == 0) continue;
      const std::wstring name = text.substr(0, equals);
      Stored stored;
      stored.kind = kind;
      if (Write(key, kind, name, text.substr(equals + 1), stored) != win::ERROR_SUCCESS) stored.kind = 0;
      model.Note(key, name, stored);
    }
  }
  return transaction.Commit() == win::ERROR_SUCCESS;
}

void CheckEmail(const Model& m) {
  const EmailAccount account = EmailAccount::Load();
  const char* r = "EmailAccount::Load";
  ExpectText(m, 1, L"SENDFROM", 's', account.sendFrom, L"", r, "c");
  ExpectText(m, 1, L"SENDTO", 's', account.sendTo, L"", r, "c");
  ExpectText(m, 1, L"ADDRESS", 's', account.address, L"", r, "c");
  ExpectText(m, 1, L"AUTHUSER", 's', account.authUser, L"", r, "c");
  ExpectText(m, 1, L"CAFILE", 's', account.caFile, L"", r, "c");
  ExpectText(m, 1, L"AUTHPASS", 'c', account.authPass, L"", r, "s");
  ExpectNumber<unsigned long>(m, 1, L"PORT", account.port, NumberOf(m, 1, L"PORT"), EmailAccount::kDefaultPort, r);
  ExpectNumber<bool>(m, 1, L"USEAUTH", account.useAuth, NumberOf(m, 1, L"USEAUTH") != 0, false, r);
}

void CheckAppSettings(const Model& m) {
  RVAppSettings* settings = RVAppSettings::GetInstance();
  const char* r = "RVAppSettings";
  ExpectNumber<bool>(m, 3, L"ENABLED", settings->IsEnabled(), NumberOf(m, 3, L"ENABLED") != 0, true, r);
  ExpectNumber<int>(m, 3, L"INTERVAL", settings->GetInterval(), static_cast<int>(NumberOf(m, 3, L"INTERVAL")), 2, r);
  RVAppSettings::DestroyInstance();
}

void CheckCodingPairs(const Model& m) {
  for (CodingUse use : {CodingUse::EmailAuth, CodingUse::JoinPassword, CodingUse::WebUpload, CodingUse::PluginPassword,
                        CodingUse::MailboxUsername}) {
    const CodingPair pair = CodingPairs::Get(use), builtIn = CodingPairs::BuiltIn(use);
    const std::wstring stem = Upper(CodingPairs::Name(use));
    const std::wstring start = stem + L"START", step = stem + L"STEP";
    // Only numbers count: any other kind gives the built-in number.
    auto expect = [&](const std::wstring& name, int read, int fallback) {
      if (!m.Known(2) || m.Of(2, name.c_str(), 0)) return;
      auto stored = m.Of(2, name.c_str(), 'd');
      const int wanted = stored ? static_cast<int>(stored->number) : fallback;
      if (read != wanted)
        Violation("CodingPairs::Get", "a number read otherwise than stored", std::to_wstring(read),
                  std::to_wstring(wanted));
    };
    expect(start, pair.start, builtIn.start);
    expect(step, pair.step, builtIn.step);
  }
}

void CheckServerReaders(const Model& m) {
  {
    const RCONStoredSettings stored = RCONStoredSettings::Read(kServerKey, RCONStoredSettings::kResetBufferLength);
    const char* r = "RCONStoredSettings::Read";
    ExpectText(m, 4, L"PASSWORD", 'c', stored.password, L"", r, "s");
    ExpectText(m, 4, L"BUFFERLENGTH", 's', stored.bufferLengthText, RCONStoredSettings::kResetBufferLength, r, "c");
    if (stored.bufferLength != QFLeadingInt(stored.bufferLengthText))
      Violation(r, "the buffer length is not the text's number", std::to_wstring(stored.bufferLength),
                stored.bufferLengthText);
    ExpectNumber<bool>(m, 4, L"REMEMBER", stored.remember, NumberOf(m, 4, L"REMEMBER") != 0, false, r);
  }
  {
    gshooks::WebAdminServerData login;
    login.ReadLogin(kServerKey, kPluginGuid);
    const char* r = "WebAdminServerData::ReadLogin";
    // The plug-in's default: its own text, else the built-in one.
    const auto own = m.Of(5, L"DEFAULTWEBADMINPASSWORD", 's');
    const std::wstring fallback = own ? own->text : gshooks::WebAdminServerData::kDefaultPassword;
    const bool fallbackKnown = m.Known(5) && (own || m.Missing(5, L"DEFAULTWEBADMINPASSWORD") ||
                                              m.Of(5, L"DEFAULTWEBADMINPASSWORD", 'c'));
    if (m.Known(4)) {
      // Stored plain by an older version, it is still the server's password.
      const auto plain = m.Of(4, L"PASSWORD", 's'), coded = m.Of(4, L"PASSWORD", 'c');
      const std::optional<std::wstring> wanted = plain   ? std::optional(plain->text)
                                                 : coded ? std::optional(coded->text)
                                                 : m.Missing(4, L"PASSWORD") && fallbackKnown
                                                     ? std::optional(fallback)
                                                     : std::nullopt;
      if (wanted && login.password != *wanted) Violation(r, "the password read otherwise", login.password, *wanted);
    }
    ExpectText(m, 4, L"USERNAME", 's', login.userName, L"Admin", r, "c");
    ExpectText(m, 4, L"PORT", 's', login.port, L"80", r, "c");
    ExpectNumber<bool>(m, 4, L"REMEMBER", login.remember, NumberOf(m, 4, L"REMEMBER") != 0, false, r);
  }
  {
    const mail::MailboxLogin login = mail::MailboxAccount::ReadStored(kServerKey);
    const char* r = "MailboxAccount::ReadStored";
    ExpectText(m, 4, L"PASSWORD", 'c', login.password, L"", r, "s");
    ExpectText(m, 4, L"USERNAME", 'c', login.user, L"", r, "s");
    ExpectNumber<bool>(m, 4, L"REMEMBER", login.remember, NumberOf(m, 4, L"REMEMBER") != 0, false, r);
    ExpectText(m, 4, L"CAFILE", 's', mail::MailboxAccount::ReadCaFile(kServerKey), L"",
               "MailboxAccount::ReadCaFile", "c");
  }
}

// Every value below the settings root: key path, name, type and data.
void Values(win::HKEY key, const std::wstring& path, int depth, std::string& out) {
  if (depth > 16) return;
  for (win::DWORD i = 0;; ++i) {
    wchar_t name[1024];
    win::DWORD length = 1024, type = 0, size = 0;
    if (win::RegEnumValue(key, i, name, &length, &type, nullptr, &size) != win::ERROR_SUCCESS) break;
    std::string data(size, '\0');
    length = 1024;
    if (win::RegEnumValue(key, i, name, &length, &type, reinterpret_cast<win::BYTE*>(data.data()), &size) !=
        win::ERROR_SUCCESS)
      break;
    out += win::WideToUtf8(path + L"|" + std::wstring(name, length)) + "|" + std::to_string(type) + "|" +
           data.substr(0, size) + "\n";
  }
  for (win::DWORD i = 0;; ++i) {
    wchar_t name[300];
    if (win::RegEnumKey(key, i, name, 300) != win::ERROR_SUCCESS) break;
    win::HKEY sub = nullptr;
    if (win::RegOpenKeyEx(key, name, win::KEY_READ, &sub) != win::ERROR_SUCCESS) continue;
    Values(sub, path + L"\\" + name, depth + 1, out);
    win::RegCloseKey(sub);
  }
}

std::string AllValues() {
  std::string out;
  win::HKEY root = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, QFRegTool::kRootPath, win::KEY_READ, &root) != win::ERROR_SUCCESS)
    return out;
  Values(root, L"", 0, out);
  win::RegCloseKey(root);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Setup();
  Model model;
  if (Fill(SplitAtNul(bytes, size), model)) {
    const std::string before = AllValues();
    CheckEmail(model);
    CheckAppSettings(model);
    CheckCodingPairs(model);
    CheckServerReaders(model);
    if (AllValues() != before) Violation("a reader", "changed a stored value");
  }
  QFRegTool root;
  if (root.OpenKey() == win::ERROR_SUCCESS) root.DeleteContents();
  root.CloseKey();
  return 0;
}
