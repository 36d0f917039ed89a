/*
 * Declares and carries out Alien v Predator 2 joins. DeclareFluoriteJoin extends two help texts
 * and adds Name and Password. JoinFluorite has BuildFluoriteCommandLine read the "hostport" and
 * "gamename" rules, copy the user's values under the read lock and check the address. It then
 * starts the program with resources, +gsa switches and custom text.
 */
#include "FluoriteJoin.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVResult.h"

#include <string>

namespace {

// Reads the current description and writes it back with a blank line and the text after it, so
// each call adds another paragraph.
void AppendToDescription(IRVServerSettings* settings, int id, const wchar_t* text) {
  std::wstring description;
  settings->GetJoinParamDescription(id, description);
  settings->SetJoinParamDescription(id, description + L"\r\n\r\n" + text);
}

// The resource files each recognised game loads, in its order.
const wchar_t* ResourcesOf(const std::wstring& gameName) {
  // Exact, case-sensitive match; any other name, an empty one included, gives null, which the
  // builder turns into a refusal.
  if (gameName == L"fluorite")
    return L"-rez FLUORITE.REZ -rez SOUNDS.REZ -rez FLUORITEL.REZ -rez FLUORITEDLL.REZ -rez MULTI.REZ "
           L"-rez fluoritep.rez -rez fluoritep1.rez";
  if (gameName == L"fluoriteph")
    return L"-rez \\FLUORITE.REZ -rez \\SOUNDS.REZ -rez MULTI.REZ -rez FLUORITEDLL.REZ -rez FLUORITEL.REZ "
           L"-rez FLUORITEP.REZ -rez FLUORITEP1.REZ -rez FLUORITEX.REZ";
  return nullptr;
}

}  // namespace

void DeclareFluoriteJoin(IRVServerSettings* settings) {
  AppendToDescription(settings, JOIN_PARAM_ID_APPLICATION,
                      L"Choose an appropriate \"Lithtech.exe\" to launch the the game. Other executables will not "
                      L"work.");
  AppendToDescription(settings, JOIN_PARAM_ID_CUSTOM,
                      L"You may need to add a series of -rez parameters depending on the addons you have installed. "
                      L"Please read the directions of those addons for more information.");
  settings->AddJoinParam(1, L"Name", L"The player name you would like to use on the server.", false,
                         JOIN_PARAM_TYPE_TEXT);
  settings->AddJoinParam(2, L"Password", L"Enter the password if the server is password protected.", false,
                         JOIN_PARAM_TYPE_PASSWORD);
}

bool BuildFluoriteCommandLine(RVPluginServerStruct* entry, std::wstring& application, std::wstring& arguments) {
  // Each refusal shows its message with no lock held.
  std::wstring port;
  if (!GetJoinPortFromRule(entry->data, L"hostport", port)) return false;
  const wchar_t* resources = ResourcesOf(ReadJoinRule(entry->data, L"gamename").value);
  if (!resources) return RefuseJoin(L"The server did not have a recognized game name. Could not complete join.");
  std::wstring name, password, address, custom;
  {
    // Everything is copied into locals here so the lock is released before the address check,
    // which may show a message.
    RVSettingsRead read(entry->settings);
    if (entry->settings->GetJoinParamValue(1, name) != RV_OK) name.clear();
    if (entry->settings->GetJoinParamValue(2, password) != RV_OK) password.clear();
    address = entry->settings->GetServerAddress();
    application = entry->settings->GetJoinApp();
    custom = entry->settings->GetJoinCustomParams();
  }
  if (!CheckJoinAddress(address)) return false;
  arguments = resources;
  arguments += L" +gsa 1 +gsa_ip " + address + L" +gsa_port " + port;
  if (!password.empty()) arguments += L" +gsa_pw " + QuoteJoinValue(password);
  if (!name.empty()) arguments += L" +gsa_name " + QuoteJoinValue(name);
  if (!custom.empty()) arguments += L" " + custom;
  return true;
}

int JoinFluorite(RVPluginServerStruct* entry) {
  // A null entry answers 1, not the refusal answer 0.
  if (!entry) return 1;
  std::wstring application, arguments;
  if (!BuildFluoriteCommandLine(entry, application, arguments)) return 0;
  StartJoinApplication(application, arguments);
  return 1;
}
