// Alien v Predator 2 joins: the game client needs the resource files of the
// server's game ("gamename" rule) and the server given as +gsa switches, so
// this plug-in builds and starts the command line itself.
#pragma once

#include <string>

class IRVServerSettings;
struct RVPluginServerStruct;

// Under the settings' write lock: notes on the application (-1) and the
// custom parameters (-2), and the join parameters 1 "Name" and 2 "Password".
void DeclareFluoriteJoin(IRVServerSettings* settings);
// The application and its command line; false when the join is refused (the
// user has been told, with no lock held).
bool BuildFluoriteCommandLine(RVPluginServerStruct* entry, std::wstring& application, std::wstring& arguments);
// RVPM_JOIN. Refusals and launch failures are shown to the user, with no lock
// held; the answer is 0 for a refusal, else 1.
int JoinFluorite(RVPluginServerStruct* entry);
