// The join command line of the Unreal-engine games: one URL,
// address ":" port, then the separator ("/", or nothing) once, and each of
// "Name=<name>", "Password=<password>" and the user's own text that is not
// empty, each after a "?". The port is the "hostport" rule. The URL up to the
// user's text is quoted when a value holds a blank or a quote, so that it
// stays one argument.
#pragma once

#include <string>

class IRVServerSettings;
struct RVPluginServerStruct;

namespace gshooks {

// Appends "Name=" (id 1) or "Password=" (id 2) and the parameter's value,
// after a "?" when options is not empty; nothing when the value is empty or
// the parameter is not declared. Values go in as they are.
void AppendUrlOption(IRVServerSettings* settings, std::wstring& options, int id);

// False when the server gave no usable "hostport" or the address is not one
// (the user has been told, with no lock held).
bool BuildUrlJoinCommandLine(RVPluginServerStruct* entry, const wchar_t* separator, std::wstring& out);

}  // namespace gshooks
