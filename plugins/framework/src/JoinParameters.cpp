/*
 * Registers one of three built-in join parameters with a server's settings. It takes the shown
 * name and description from kBuiltIn, at index id minus one. The password parameter is declared
 * with the password type and the other two as text.
 */
#include "RVFramework/JoinParameters.h"

#include "RVHostApi/IRVServerSettings.h"

namespace {

struct BuiltInParameter {
  const wchar_t* name;
  const wchar_t* description;
};

// Indexed by id - 1.
constexpr BuiltInParameter kBuiltIn[] = {
    {L"Player Name", L"The name you want to play on the server as."},
    {L"Password", L"The password used to connect to the server"},
    {L"Config File", L"The config file to use with this session."},
};

}  // namespace

int DeclareJoinParameter(IRVServerSettings* settings, int id, bool required) {
  // Ids outside the player-name to config-file range return RV_OUT_OF_RANGE before kBuiltIn is
  // indexed.
  if (id < JOIN_PARAM_PLAYER_NAME || id > JOIN_PARAM_CONFIG_FILE) return RV_OUT_OF_RANGE;
  const BuiltInParameter& param = kBuiltIn[id - 1];
  return settings->AddJoinParam(id, param.name, param.description, required,
                                id == JOIN_PARAM_PASSWORD ? JOIN_PARAM_TYPE_PASSWORD : JOIN_PARAM_TYPE_TEXT);
}
