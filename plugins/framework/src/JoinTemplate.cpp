/*
 * Builds the command line that starts a game client joining a server, then launches that client
 * through the shell. BuildJoinCommandLine gets each piece from a virtual hook: the port, a leading
 * prefix, a prefix for each parameter, extra options and the address format. A subclass therefore
 * overrides only what differs. The defaults give "+name", "+password", "+exec" and "+connect"
 * followed by address:port. Settings are read under RVSettingsRead scopes, and
 * LaunchJoinApplication reads the application path before it builds the arguments.
 */
#include "RVFramework/JoinTemplate.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "win/prompter.h"
#include "win/shell.h"

namespace {

constexpr wchar_t kAddressPlaceholder[] = L"<address>";

// Adds a piece, one blank before it when the line is not empty.
void AppendPiece(std::wstring& line, const std::wstring& piece) {
  if (piece.empty()) return;
  if (!line.empty()) line += L' ';
  line += piece;
}

}  // namespace

// Returns the server's port from its settings, read under a read lock; this default never fails.
bool JoinTemplate::GetJoinPort(RVPluginServerStruct* entry, std::wstring& port) const {
  RVSettingsRead read(entry->settings);
  port = std::to_wstring(entry->settings->GetServerPort());
  return true;
}

// No prefix by default. An empty prefix leaves commandLine empty, so the first appended piece gets
// no leading blank.
bool JoinTemplate::GetJoinPrefix(RVPluginServerStruct*, std::wstring& prefix) const {
  prefix.clear();
  return true;
}

std::wstring JoinTemplate::GetNamePrefix() const { return L"+name "; }
std::wstring JoinTemplate::GetPasswordPrefix() const { return L"+password "; }
std::wstring JoinTemplate::GetExecPrefix() const { return L"+exec "; }

void JoinTemplate::AppendJoinOptions(IRVServerSettings*, std::wstring&) const {}

// Joins the address and port with a colon, e.g. "host" and "27960" give "host:27960".
bool JoinTemplate::FormatJoinAddress(const std::wstring& address, const std::wstring& port,
                                     std::wstring& target) const {
  target = address + L":" + port;
  return true;
}

std::wstring JoinTemplate::GetConnectPrefix() const { return L"+connect "; }

// Nothing is appended when the value can't be read or is empty, or when the id is none of the
// three built-ins. Otherwise the piece is the hook's prefix followed by the quoted value.
void JoinTemplate::AppendJoinParameter(IRVServerSettings* settings, std::wstring& params, int id) const {
  std::wstring value;
  if (settings->GetJoinParamValue(id, value) != RV_OK || value.empty()) return;
  std::wstring piece;
  switch (id) {
    case JOIN_PARAM_PLAYER_NAME: piece = GetNamePrefix(); break;
    case JOIN_PARAM_PASSWORD: piece = GetPasswordPrefix(); break;
    case JOIN_PARAM_CONFIG_FILE: piece = GetExecPrefix(); break;
    default: return;
  }
  AppendPiece(params, piece + QuoteJoinValue(value));
}

bool JoinTemplate::BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const {
  std::wstring port;
  std::wstring prefix;
  // The hooks that read the server's reply may refuse with a message box:
  // they run before the settings are locked.
  if (!GetJoinPort(entry, port) || !GetJoinPrefix(entry, prefix)) return false;
  std::wstring address;
  std::wstring custom;
  std::wstring params;
  std::wstring options;
  {
    RVSettingsRead read(entry->settings);
    address = entry->settings->GetServerAddress();
    custom = entry->settings->GetJoinCustomParams();
    // The configuration file first, then the name, then the password.
    for (int id : {JOIN_PARAM_CONFIG_FILE, JOIN_PARAM_PLAYER_NAME, JOIN_PARAM_PASSWORD})
      AppendJoinParameter(entry->settings, params, id);
    AppendJoinOptions(entry->settings, options);
  }
  // The address is checked only after the lock is released. A rejected address returns false and
  // leaves commandLine untouched.
  if (!CheckJoinAddress(address)) return false;
  std::wstring target;
  if (!FormatJoinAddress(address, port, target)) return false;
  // When the custom text contains "<address>", only its first occurrence is replaced by the target
  // and no connect piece is added. For example, "-x <address>" with target host:27960 becomes "-x
  // host:27960".
  const std::size_t placeholder = custom.find(kAddressPlaceholder);
  const bool needsConnect = placeholder == std::wstring::npos;
  if (!needsConnect) custom.replace(placeholder, std::char_traits<wchar_t>::length(kAddressPlaceholder), target);
  // The order is prefix, parameters, options, custom text, then connect, with one blank between
  // non-empty pieces.
  commandLine = prefix;
  AppendPiece(commandLine, params);
  AppendPiece(commandLine, options);
  AppendPiece(commandLine, custom);
  if (needsConnect) AppendPiece(commandLine, GetConnectPrefix() + target);
  return true;
}

// Splits the path at its last '/' into a working folder that keeps the slash and a file name, e.g.
// "games/run.exe" gives "games/" and "run.exe". Only '/' separates the two; a path with no '/' is
// passed whole as the file, with no folder.
bool StartJoinApplication(const std::wstring& application, const std::wstring& arguments) {
  const std::size_t slash = application.rfind(L'/');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : application.substr(0, slash + 1);
  const std::wstring file = slash == std::wstring::npos ? application : application.substr(slash + 1);
  // Every result of 32 or less is a failure, not only "file not found".
  if (!file.empty() &&
      win::ShellExecute(nullptr, L"open", file.c_str(), arguments.c_str(), folder.empty() ? nullptr : folder.c_str(),
                        win::SW_SHOWNORMAL) > 32)
    return true;
  // Both an empty file name and a failed shell call end here, with a message box and false.
  win::MessageBox(nullptr, L"Unable to open specified application.", L"Error", win::MB_OK);
  return false;
}

// A null entry returns false and shows no message.
bool LaunchJoinApplication(RVPluginServerStruct* entry, const JoinTemplate& join) {
  if (entry == nullptr) return false;
  std::wstring application;
  {
    RVSettingsRead read(entry->settings);
    application = entry->settings->GetJoinApp();
  }
  std::wstring arguments;
  if (!join.BuildJoinCommandLine(entry, arguments)) return false;
  return StartJoinApplication(application, arguments);
}

// Returns the host-facing result: 1 when the application was started, 0 otherwise.
int JoinServer(RVPluginServerStruct* entry, const JoinTemplate& join) {
  return LaunchJoinApplication(entry, join) ? 1 : 0;
}
