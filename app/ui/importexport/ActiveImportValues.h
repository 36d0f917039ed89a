// The values of a server's settings that start programs or write files when
// the server is used: the join application and its free parameters, the web
// template and output folders, the FTP host, login and path, the alert
// sounds. An export file may come from anyone, so an import asks before it
// takes them.
#pragma once

#include <string>
#include <vector>

class CNodestore;

namespace ActiveImportValues {

// True when the document key of one server holds any of them with a text.
bool Carries(CNodestore& serverKey);
// Deletes them from a server's settings key (a path below the product root),
// its join parameters included, with what belongs to one that was there
// (the FTP password to the login, the port to the host), and stores off
// only the switches that need one that held something: Use Sounds for a
// sound, web output for its templates, the local copy for its folder, the
// upload for its FTP host (and web output too when that leaves it with
// neither). 0, or the first registry error.
long Remove(const std::wstring& serverKeyPath);

// A switch that Remove stores off, with the values it needs.
struct Switch {
  const wchar_t* name;
  std::vector<const wchar_t*> needs;
};
const std::vector<Switch>& Switches();

}  // namespace ActiveImportValues
