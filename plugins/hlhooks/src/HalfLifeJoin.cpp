/*
 * Builds a join command line's pieces: the prefix from the server's game-folder rule and Steam app
 * id, and options from the console join parameter.
 */
#include "HalfLifeJoin.h"

#include "HalfLifeHooks.h"
#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/IRVServerSettings.h"

namespace hlhooks {

// Returns false, with the prefix left empty, when the rule cannot be read. For example, folder
// "mod" with app 70 gives: -game  "mod"  -applaunch 70
bool HalfLifeJoin::GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const {
  prefix.clear();
  std::wstring folder;
  if (!GetGameFolderFromRule(entry->data, m_gameDirRow, folder)) return false;
  // The blanks of both pieces stay: two before the quoted folder, two after.
  if (!folder.empty()) prefix = L"-game  \"" + folder + L"\" ";
  if (m_steamAppId != 0) prefix += L" -applaunch " + std::to_wstring(m_steamAppId);
  return true;
}

void HalfLifeJoin::AppendJoinOptions(IRVServerSettings* settings, std::wstring& options) const {
  std::wstring value;
  // Only the exact value TRUE adds "-console", and no blank is added before it.
  if (settings->GetJoinParamValue(kConsoleOption, value) == RV_OK && value == L"TRUE") options += L"-console";
}

}  // namespace hlhooks
