// A server's stored key, as a store or an import left it, read back by
// RVSettings::Load with its join parameters, then the game client's command
// line built by one of the join builders over reply rules from the input.
// Checked: the line splits (by the rules ShellExecute splits it with, after
// the C string it is handed as) into exactly the arguments meant. The
// arguments meant are those of the same build over the same settings and
// rules in which every value from the store or the server that holds a
// blank, a quote, a backslash or a NUL is replaced by a plain word, then put
// back into the arguments: such a value may never end an argument or make
// one. The user's own join text is split as typed in both. After the
// import's removal, none of the values it removes is left and their
// switches are off.
//
// Input: the first byte picks the builder; bit 7 of the second runs the
// import's removal of the values that start programs first. Then records
// separated by NUL bytes, each a kind letter, a name, '=' and a value
// (UTF-8): s/d/c a text, number or coded text of the server key, j/p a text
// or coded text of the plug-in's join parameters, r a reply rule, o the
// server list's stored order (the name is ignored), read back as the list
// reads it: one handle for each piece, each a part of the stored text.
//
// What the lane's table says of it: a server's stored key (texts, numbers,
// coded texts, join parameters; first byte the builder, second byte bit 7 the
// import's removal of the values that start programs first) read back by
// RVSettings::Load, the plug-in's join parameters declared over it, and the
// game client's command line built by one of the join builders (template, Quake
// game folder and connect-only, Half-Life and Steam, GameSpy template with
// Battlefield, Battlefront, Calcite and Medal of Honor hooks, Unreal URL with
// and without separator, Fluorite) over reply rules from the input; the line,
// split as ShellExecute splits the C string it gets, gives exactly the
// arguments of the same build in which every stored or server value holding a
// blank, a quote, a backslash or a NUL is a plain word: no such value ends an
// argument or makes one (the user's own join text is split as typed). After the
// import's removal, none of the values it removes is left in the key or its
// join parameters (nor the FTP password and port that went with a login and
// host); a switch is off where a value it needs held something (Use Sounds a
// sound, web output its template, the local copy its folder, the upload its FTP
// host), web output perhaps also where that left it neither output, and every
// other switch is as it was. Also the server list's stored order, read back one
// handle a piece (seeds in corpus/settings_join/, among them plain server
// addresses of every kind the address check tells apart)
#include "settings/RVSettings.h"
#include "settings/SettingsText.h"

#include "CalciteJoin.h"
#include "FluoriteJoin.h"
#include "HalfLifeJoin.h"
#include "RVFramework/JoinChecks.h"
#include "RVHostApi/JoinParam.h"
#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "gshooks/BattlefrontTraits.h"
#include "gshooks/GameSpyJoin.h"
#include "gshooks/MedalOfHonorTraits.h"
#include "importexport/ActiveImportValues.h"
#include "quakehooks/QuakeJoin.h"
#include "tree/ServerOrder.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "win/prompter.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/text.h"

#include "FuzzSplit.h"
#include "ScratchFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const wchar_t kServer[] = L"6b1f0d55-0000-4000-8000-f0220000join";
const wchar_t kPlugin[] = L"8c1f0d55-0000-4000-8000-f0220000plug";
const wchar_t kTokenMark[] = L"Zq9T";
constexpr int kOption = 501;

// Refusals are answered at once and not kept.
class QuietPrompter final : public win::Prompter {
 public:
  int MessageBox(win::HWND, const std::wstring&, const std::wstring&, win::UINT) override { return win::IDOK; }
  bool ChooseFile(const win::FileChooserRequest&, std::wstring&) override { return false; }
  bool ChooseFolder(win::HWND, const std::wstring&, const std::wstring&, std::wstring&) override { return false; }
};

void Setup() {
  static const bool done = [] {
    const std::string folder = fuzzscratch::Folder("fuzz_settings_join");
    setenv("RAVENSIGHT_REGISTRY", (folder + "/registry.db").c_str(), 1);
    win::SetPrompter(std::make_shared<QuietPrompter>());
    return true;
  }();
  (void)done;
}

// The builders, as the plug-ins set them up.
const gshooks::PluginTraits kBattlefield{.texts = gshooks::kBattlefieldJoinTexts};
const gshooks::PluginTraits kBattlefront{.texts = {.name = L"-name ", .password = L"-ppass "},
                                         .joinOptions = gshooks::AppendEmailAddress};
const gshooks::PluginTraits kCalcite{.joinPrefix = HostNamePrefix};
const gshooks::PluginTraits kMedalOfHonor{.texts = {.name = L"+name ", .password = L"+password "},
                                          .joinOptions = gshooks::AppendShowIntro};
const gshooks::PluginTraits kUnreal{.builder = gshooks::JoinBuilder::Url};
const gshooks::PluginTraits kRune{.builder = gshooks::JoinBuilder::Url, .urlSeparator = L""};
const gshooks::PluginTraits kBlankSeparator{.port = gshooks::JoinPort::Configured,
                                            .texts = {.separator = L" ", .connect = L"-client "}};
constexpr int kBuilders = 13;

void Declare(int builder, IRVServerSettings* settings) {
  settings->WriteLock();
  if (builder == 12) {
    DeclareFluoriteJoin(settings);
  } else {
    for (int id : {JOIN_PARAM_PLAYER_NAME, JOIN_PARAM_PASSWORD, JOIN_PARAM_CONFIG_FILE})
      DeclareJoinParameter(settings, id, false);
    if (builder == 3 || builder == 4) settings->AddJoinParam(kOption, L"Console", L"", false, JOIN_PARAM_TYPE_BOOLEAN);
    if (builder == 6) gshooks::DeclareEmailAddress(settings);
    if (builder == 8) gshooks::DeclareShowIntro(settings);
  }
  settings->WriteUnlock();
}

bool Build(int builder, RVPluginServerStruct* entry, std::wstring& line) {
  switch (builder) {
    case 0: return JoinTemplate().BuildJoinCommandLine(entry, line);
    case 1: return quake::GameFolderJoin(L"fs_game", L"baseq3").BuildJoinCommandLine(entry, line);
    case 2: return quake::ConnectOnlyJoin().BuildJoinCommandLine(entry, line);
    case 3: return hlhooks::HalfLifeJoin(L"gamedir", 0).BuildJoinCommandLine(entry, line);
    case 4: return hlhooks::HalfLifeJoin(L"gamedir", 240).BuildJoinCommandLine(entry, line);
    case 5: return gshooks::GameSpyJoin(kBattlefield).BuildJoinCommandLine(entry, line);
    case 6: return gshooks::GameSpyJoin(kBattlefront).BuildJoinCommandLine(entry, line);
    case 7: return gshooks::GameSpyJoin(kCalcite).BuildJoinCommandLine(entry, line);
    case 8: return gshooks::GameSpyJoin(kMedalOfHonor).BuildJoinCommandLine(entry, line);
    case 9: return gshooks::GameSpyJoin(kUnreal).BuildJoinCommandLine(entry, line);
    case 10: return gshooks::GameSpyJoin(kRune).BuildJoinCommandLine(entry, line);
    case 11: return gshooks::GameSpyJoin(kBlankSeparator).BuildJoinCommandLine(entry, line);
    default: {
      std::wstring application;
      return BuildFluoriteCommandLine(entry, application, line);
    }
  }
}

// A value from the store or the server, or the plain word that stands for it.
class Tokens {
 public:
  std::wstring Of(const std::wstring& value) {
    if (value.find_first_of(std::wstring(L" \t\"\\\0", 5)) == std::wstring::npos) return value;
    const std::wstring token = kTokenMark + std::to_wstring(m_values.size()) + L"Z";
    m_values.emplace_back(token, value);
    return token;
  }
  // The arguments with each word replaced by its value.
  std::vector<std::wstring> PutBack(std::vector<std::wstring> args) const {
    for (const auto& [token, value] : m_values)
      for (std::wstring& arg : args)
        for (std::size_t at = arg.find(token); at != std::wstring::npos; at = arg.find(token, at + value.size()))
          arg.replace(at, token.size(), value);
    return args;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_values;
};

// What ShellExecute makes of a line: the C string, split.
std::vector<std::wstring> Arguments(const std::wstring& line) { return win::SplitCommandLine(line.c_str()); }

[[noreturn]] void Violation(const std::wstring& line, const std::wstring& model) {
  std::fprintf(stderr, "join line splits into other arguments than meant:\n  %s\n  meant as %s\n",
               win::WideToUtf8(line).c_str(), win::WideToUtf8(model).c_str());
  __builtin_trap();
}

using Rules = std::vector<std::pair<std::wstring, std::wstring>>;

// Writes the records into the store and gives the rules; false when the
// input holds the plain words' mark.
bool Store(const std::vector<std::string>& parts, Rules& rules) {
  const std::wstring key = std::wstring(L"Servers\\") + kServer;
  // One commit for the whole key.
  win::RegTransaction transaction;
  QFRegTool server;
  if (server.OpenKey(key) != win::ERROR_SUCCESS) __builtin_trap();
  // A loadable key, unless the input says otherwise.
  server.AddDword(L"SettingsVersion", 2);
  server.AddDword(L"ServerPort", 27015);
  server.AddStr(L"ServerAddress", std::wstring(L"10.0.0.5"));
  server.AddStr(L"UserSetServerName", std::wstring(L"Fuzz"));
  server.AddStr(L"PluginHandle", std::wstring(kPlugin));
  std::wstring plugin = kPlugin;
  const CodingPair pair = CodingPairs::Get(CodingUse::JoinPassword);
  std::vector<std::pair<char, std::pair<std::wstring, std::wstring>>> join;
  for (const std::string& part : parts) {
    if (part.size() < 2) continue;
    const std::wstring text = win::Utf8ToWide(part.substr(1));
    if (text.find(kTokenMark) != std::wstring::npos) return false;
    const std::size_t equals = text.find(L'=');
    if (equals == std::wstring::npos || equals == 0) continue;
    const std::wstring name = text.substr(0, equals);
    const std::wstring value = text.substr(equals + 1);
    switch (part[0]) {
      case 's':
        server.AddStr(name.c_str(), value);
        if (name == L"PluginHandle") plugin = value;
        break;
      case 'd': server.AddDword(name.c_str(), static_cast<std::uint32_t>(std::wcstoul(value.c_str(), nullptr, 0))); break;
      case 'c': server.AddCodedStr(name.c_str(), value, pair.start, pair.step); break;
      case 'j':
      case 'p': join.push_back({part[0], {name, value}}); break;
      case 'r': rules.emplace_back(name, value); break;
      case 'o': {
        QFRegTool root;
        if (root.OpenKey() == win::ERROR_SUCCESS) root.AddStr(L"ServerOrder", value);
        break;
      }
      default: break;
    }
  }
  server.CloseKey();
  QFRegTool params;
  if (QFRegTool::IsAcceptableKeyName(plugin) && params.OpenKey(key + L"\\JoinParams\\" + plugin) == win::ERROR_SUCCESS) {
    for (const auto& [kind, value] : join) {
      if (kind == 'j')
        params.AddStr(value.first.c_str(), value.second);
      else
        params.AddCodedStr(value.first.c_str(), value.second, pair.start, pair.step);
    }
    params.CloseKey();
  }
  transaction.Commit();
  return true;
}

void CheckJoin(int builder, RVSettings& settings, const Rules& rules) {
  FakeServerData data;
  data.PublishRules(rules);
  RVPluginServerStruct entry{RVHandle{}, std::wstring(L"Servers\\") + kServer};
  entry.data = &data;
  entry.settings = &settings;
  std::wstring line;
  if (!Build(builder, &entry, line)) return;

  // The same build with every value that could split or end an argument
  // replaced by a plain word.
  Tokens tokens;
  FakeServerSettings model;
  Declare(builder, &model);
  settings.ReadLock();
  model.WriteLock();
  model.address = tokens.Of(settings.GetServerAddress());
  model.port = settings.GetServerPort();
  model.joinApp = settings.GetJoinApp();
  model.joinCustomParams = settings.GetJoinCustomParams();
  for (int id : {JOIN_PARAM_PLAYER_NAME, JOIN_PARAM_PASSWORD, JOIN_PARAM_CONFIG_FILE, kOption}) {
    std::wstring value;
    if (settings.GetJoinParamValue(id, value) == RV_OK) model.SetJoinParamValue(id, tokens.Of(value));
  }
  model.WriteUnlock();
  settings.ReadUnlock();
  Rules modelRules;
  for (const auto& [name, value] : rules) modelRules.emplace_back(name, tokens.Of(value));
  FakeServerData modelData;
  modelData.PublishRules(modelRules);
  RVPluginServerStruct modelEntry{RVHandle{}, entry.settingsKey};
  modelEntry.data = &modelData;
  modelEntry.settings = &model;
  std::wstring modelLine;
  // Plain words pass every check that the values passed.
  if (!Build(builder, &modelEntry, modelLine)) Violation(line, L"(refused)");
  if (Arguments(line) != tokens.PutBack(Arguments(modelLine))) Violation(line, modelLine);
}

// A switch as it was before the removal, and whether a value it needs held
// something then (a text beyond its type letter, or any other value).
struct SwitchBefore {
  bool declined = false;
  bool present = false;
  win::DWORD type = 0, value = 0;
};

win::HKEY OpenServer() {
  const std::wstring key = std::wstring(QFRegTool::kRootPath) + L"\\Servers\\" + kServer;
  win::HKEY server = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, key.c_str(), win::KEY_READ, &server) != win::ERROR_SUCCESS)
    return nullptr;
  return server;
}

bool HeldSomething(win::HKEY key, const wchar_t* name) {
  win::DWORD type = 0, size = 0;
  if (win::RegQueryValueEx(key, name, &type, nullptr, &size) != win::ERROR_SUCCESS) return false;
  if (type != win::REG_SZ) return true;
  std::string bytes(size, '\0');
  if (win::RegQueryValueEx(key, name, &type, reinterpret_cast<win::BYTE*>(bytes.data()), &size) != win::ERROR_SUCCESS)
    return false;
  bytes.resize(size);
  std::wstring text = win::Utf16LEToWide(bytes);
  text = text.substr(0, text.find(L'\0'));
  return !text.empty() && text != L"R" && text != L"E";
}

SwitchBefore ReadSwitch(win::HKEY key, const wchar_t* name) {
  SwitchBefore s;
  win::DWORD size = sizeof s.value;
  s.present = win::RegQueryValueEx(key, name, &s.type, reinterpret_cast<win::BYTE*>(&s.value), &size) ==
              win::ERROR_SUCCESS;
  return s;
}

std::vector<SwitchBefore> SwitchesBefore() {
  std::vector<SwitchBefore> before;
  win::HKEY server = OpenServer();
  for (const ActiveImportValues::Switch& s : ActiveImportValues::Switches()) {
    SwitchBefore b = server ? ReadSwitch(server, s.name) : SwitchBefore{};
    for (const wchar_t* need : s.needs) b.declined = b.declined || (server && HeldSomething(server, need));
    before.push_back(b);
  }
  if (server) win::RegCloseKey(server);
  return before;
}

bool Off(const SwitchBefore& s) { return s.present && s.type == win::REG_DWORD && s.value == 0; }
bool On(const SwitchBefore& s) { return s.present && s.type == win::REG_DWORD && s.value != 0; }
bool Same(const SwitchBefore& a, const SwitchBefore& b) {
  return a.present == b.present && (!a.present || (a.type == b.type && (a.type != win::REG_DWORD || a.value == b.value)));
}

// After the import's removal: none of the values that start programs or
// write files is left in the server's key or its join parameters, nor what
// went with one (the FTP password with the login, the port with the host).
// A switch is stored off where a value it needs held something, and is left
// as it was otherwise; web output may also go off where the removal left it
// neither of its outputs. hadLogin, hadHost: the login and the host were
// there before.
void CheckRemoved(bool hadLogin, bool hadHost, const std::vector<SwitchBefore>& before) {
  win::HKEY server = OpenServer();
  if (!server) __builtin_trap();
  auto present = [](win::HKEY k, const wchar_t* name) {
    return win::RegQueryValueEx(k, name, nullptr, nullptr, nullptr) != win::ERROR_FILE_NOT_FOUND;
  };
  auto removed = [&](const wchar_t* name) {
    if (present(server, name)) {
      std::fprintf(stderr, "left after the removal: %s\n", win::WideToUtf8(name).c_str());
      __builtin_trap();
    }
  };
  for (const wchar_t* name : {L"WebTemplateLoc", L"WebFinalLoc", L"WebFTPAddress", L"WebFTPLogin", L"WebFTPPath",
                              L"SoundBudJoin", L"SoundBudLeft", L"SoundPlayerJoin", L"SoundPlayerLeft",
                              L"SoundServerUp", L"SoundServerDown", L"JoinApp", L"JoinParams"})
    removed(name);
  if (hadLogin) removed(L"WebFTPPassword");
  if (hadHost) removed(L"WebFTPPort");
  std::vector<SwitchBefore> after;
  for (const ActiveImportValues::Switch& s : ActiveImportValues::Switches()) after.push_back(ReadSwitch(server, s.name));
  // WebEnable, WebLocalEnable, WebFTPEnable, SoundUse.
  const bool outputTaken = before[1].declined || before[2].declined;
  const bool noOutputLeft = !On(after[1]) && !On(after[2]);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool right = before[i].declined ? Off(after[i])
                       : i == 0 && outputTaken && noOutputLeft ? Off(after[i]) || Same(before[i], after[i])
                                                               : Same(before[i], after[i]);
    if (!right) {
      std::fprintf(stderr, "%s after the removal: %s\n", before[i].declined ? "not stored off" : "changed",
                   win::WideToUtf8(ActiveImportValues::Switches()[i].name).c_str());
      __builtin_trap();
    }
  }
  win::HKEY join = nullptr;
  if (win::RegOpenKeyEx(server, L"JoinParams", win::KEY_READ, &join) == win::ERROR_SUCCESS) {
    const std::wstring application = std::to_wstring(JOIN_PARAM_ID_APPLICATION),
                       custom = std::to_wstring(JOIN_PARAM_ID_CUSTOM);
    wchar_t name[300];
    for (win::DWORD i = 0; win::RegEnumKey(join, i, name, 300) == win::ERROR_SUCCESS; ++i) {
      win::HKEY plugin = nullptr;
      if (win::RegOpenKeyEx(join, name, win::KEY_READ, &plugin) != win::ERROR_SUCCESS) __builtin_trap();
      if (present(plugin, application.c_str()) || present(plugin, custom.c_str())) {
        std::fprintf(stderr, "a join parameter that starts programs left below %s\n", win::WideToUtf8(name).c_str());
        __builtin_trap();
      }
      win::RegCloseKey(plugin);
    }
    win::RegCloseKey(join);
  }
  win::RegCloseKey(server);
}

bool HasValue(const wchar_t* name) {
  const std::wstring key = std::wstring(QFRegTool::kRootPath) + L"\\Servers\\" + kServer;
  win::HKEY server = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, key.c_str(), win::KEY_READ, &server) != win::ERROR_SUCCESS)
    return false;
  const bool found = win::RegQueryValueEx(server, name, nullptr, nullptr, nullptr) != win::ERROR_FILE_NOT_FOUND;
  win::RegCloseKey(server);
  return found;
}

void CheckServerOrder() {
  QFRegTool root;
  std::wstring order;
  if (root.OpenKey() != win::ERROR_SUCCESS || root.GetStr(L"ServerOrder", order) != win::ERROR_SUCCESS) return;
  const std::vector<RVHandle> handles = ServerOrder::Parse(order);
  const std::size_t pieces = order.empty() ? 0 : std::count(order.begin(), order.end(), L',') + 1;
  if (handles.size() != pieces) __builtin_trap();
  for (const RVHandle& handle : handles)
    if (order.find(HandleText(handle)) == std::wstring::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  Setup();
  const int builder = bytes[0] % kBuilders;
  const bool removeActive = (bytes[1] & 0x80) != 0;
  const std::vector<std::string> parts = SplitAtNul(bytes + 2, size - 2);
  Rules rules;
  if (Store(parts, rules)) {
    if (removeActive) {
      const bool hadLogin = HasValue(L"WebFTPLogin"), hadHost = HasValue(L"WebFTPAddress");
      const std::vector<SwitchBefore> switches = SwitchesBefore();
      if (ActiveImportValues::Remove(std::wstring(L"Servers\\") + kServer) == win::ERROR_SUCCESS)
        CheckRemoved(hadLogin, hadHost, switches);
    }
    auto* settings = new RVSettings();
    if (settings->Load(RVHandle(kServer)) == RV_OK) {
      Declare(builder, settings);
      CheckJoin(builder, *settings, rules);
    }
    settings->Release();
    CheckServerOrder();
  }
  QFRegTool root;
  if (root.OpenKey() == win::ERROR_SUCCESS) root.DeleteContents();
  root.CloseKey();
  return 0;
}
