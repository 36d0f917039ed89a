/*
 * Holds the support recipient and the topic list, and writes the text of the support mail. Body
 * puts the question first, then the program part (two program strings and PluginPart), then the
 * system part (SystemPart and one LibraryVersion per library). Each part is replaced by "Disabled"
 * when it is not asked for, and every line ends in CR LF. SystemPart and LibraryVersion read
 * version numbers through VersionNumbers.
 */
#include "support/Help.h"

#include "plugins/ServerPlugin.h"
#include "panes/PaneWidgets.h"
#include "win/text.h"

#include <cwctype>
#include <sstream>

#ifndef RV_SUPPORT_ADDRESS
#define RV_SUPPORT_ADDRESS "support@example.invalid"
#endif

namespace {

// System texts are UTF-8.
std::wstring Widen(const std::string& text) { return win::Utf8ToWide(text); }

// "6.1.0-18-amd64" -> 6, 1, 0; missing parts 0. False without a leading number.
bool VersionNumbers(const std::string& text, int numbers[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    // Returns part > 0: "" or "abc" fails with all zeros, while "6." gives 6, 0, 0 and true.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return part > 0;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits past the cap are read but not added, so a long run stops at 999999999 or below and
      // the int cannot overflow.
      if (value < 100000000) value = value * 10 + (text[i] - '0');
      ++i;
    }
    numbers[part] = static_cast<int>(value);
    if (i >= text.size() || text[i] != '.') return true;
    ++i;
  }
  return true;
}

}  // namespace

const wchar_t* const Help::kSupportAddress = L"" RV_SUPPORT_ADDRESS;

Help::Help(std::wstring recipient) : m_recipient(std::move(recipient)) {}

bool Help::IsRealAddress(const std::wstring& address) {
  const std::size_t at = address.rfind(L'@');
  if (at == 0 || at == std::wstring::npos || at + 1 == address.size()) return false;
  for (wchar_t c : address)
    if (c <= L' ' || c == 0x7F) return false;
  std::wstring domain = address.substr(at + 1);
  for (wchar_t& c : domain) c = static_cast<wchar_t>(std::towlower(c));
  // The domain is non-empty here; "a@." leaves it empty once the dot goes, and the final check
  // refuses it.
  if (domain.back() == L'.') domain.pop_back();  // the root's dot
  const std::size_t dot = domain.rfind(L'.');
  const std::wstring top = dot == std::wstring::npos ? domain : domain.substr(dot + 1);
  for (const wchar_t* reserved : {L"test", L"example", L"invalid", L"localhost"})
    if (top == reserved) return false;
  for (const wchar_t* reserved : {L"example.com", L"example.net", L"example.org"}) {
    const std::wstring name = reserved;
    if (domain == name || (domain.size() > name.size() && domain.ends_with(L"." + name))) return false;
  }
  return !domain.empty();
}

const std::vector<Help::Topic>& Help::Topics() {
  // Built once. Every topic gets the recipient given to the constructor, and the indented labels
  // list under the first.
  if (m_topics.empty()) {
    m_topics = {
        {L"Ravensight", m_recipient, L"QFSoft: Ravensight (priority)"},
        {L"  - Bug Report", m_recipient, L"QFSoft: Ravensight (bug - priority)"},
        {L"  - Feature Request", m_recipient, L"QFSoft: Ravensight (feature - priority)"},
        {L"  - Comment", m_recipient, L"QFSoft: Ravensight (comment - priority)"},
    };
  }
  return m_topics;
}

std::wstring Help::Body(const std::wstring& question, bool programPart, bool systemPart,
                        const std::vector<ServerPlugin*>& plugins, const SystemFacts& facts) {
  std::wostringstream out;
  out << question << kLineBreak << kLineBreak;
  out << L"********* Ravensight Info *********" << kLineBreak;
  if (programPart) {
    out << ProgramString(108) << kLineBreak << ProgramString(109) << kLineBreak;
    out << L"************ Plugin Info ************" << kLineBreak << PluginPart(plugins);
  } else {
    out << L"Disabled" << kLineBreak;
  }
  out << L"************ System Info ************" << kLineBreak;
  if (systemPart) {
    out << SystemPart(facts);
    out << L"************ Library Info ***********" << kLineBreak;
    for (const SystemFacts::Library& library : facts.libraries) out << LibraryVersion(library);
  } else {
    out << L"Disabled" << kLineBreak;
  }
  return out.str();
}

std::wstring Help::PluginPart(const std::vector<ServerPlugin*>& plugins) {
  // Each pointer is dereferenced, so the list must hold no null entry.
  if (plugins.empty()) return std::wstring(L"NO PLUGINS LOADED") + kLineBreak;
  std::wostringstream out;
  for (ServerPlugin* plugin : plugins)
    out << plugin->GetName() << L"   " << plugin->GetVersion() << L"   " << win::AnsiToWide(plugin->GetHandle().toCharString())
        << kLineBreak;
  return out.str();
}

std::wstring Help::SystemPart(const SystemFacts& facts) {
  std::wostringstream out;
  if (!facts.kernel) {
    out << L"uname Failed!!!" << kLineBreak;
    return out.str();
  }
  const SystemFacts::Kernel& kernel = *facts.kernel;
  int numbers[3];
  // The result is ignored. An unreadable release prints 0.0, and "6.1.0-18-amd64" prints "Kernel
  // Version: 6.1"; the full release follows on the Build line.
  VersionNumbers(kernel.release, numbers);
  out << L"Kernel Version: " << numbers[0] << L"." << numbers[1] << L" ("
      << (facts.distribution.empty() ? std::wstring(L"Unknown Distribution") : Widen(facts.distribution)) << L")"
      << kLineBreak;
  out << L"Suite: " << Widen(kernel.sysname) << L" " << Widen(kernel.machine) << kLineBreak;
  out << L"Build: " << Widen(kernel.release) << L" " << Widen(kernel.version) << kLineBreak;
  return out.str();
}

std::wstring Help::LibraryVersion(const SystemFacts::Library& library) {
  std::wostringstream out;
  out << library.name << L": ";
  int numbers[3];
  if (!library.version) {
    out << L"*** Could not open ***";
  } else if (!VersionNumbers(*library.version, numbers)) {
    out << L"*** Version unreadable: " << Widen(*library.version) << L" ***";
  } else {
    // "5.15.2" gives "5.15 Build: 2 (5.15.2)", and a lone "8" gives "8.0 Build: 0 (8.0.0)".
    out << numbers[0] << L"." << numbers[1] << L" Build: " << numbers[2] << L" (" << numbers[0] << L"."
        << numbers[1] << L"." << numbers[2] << L")" << kLineBreak << L"Platform Build: Linux";
  }
  out << kLineBreak;
  return out.str();
}
