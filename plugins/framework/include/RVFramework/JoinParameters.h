// The three built-in join parameters a plug-in may declare for a server:
//   1 "Player Name", 2 "Password" (password type), 3 "Config File".
#pragma once

class IRVServerSettings;

constexpr int JOIN_PARAM_PLAYER_NAME = 1;
constexpr int JOIN_PARAM_PASSWORD = 2;
constexpr int JOIN_PARAM_CONFIG_FILE = 3;

// Declares built-in parameter id (1 to 3) with its name, description and
// type; the caller holds the settings' write lock. Gives the settings'
// answer, RV_OUT_OF_RANGE for any other id.
int DeclareJoinParameter(IRVServerSettings* settings, int id, bool required);
