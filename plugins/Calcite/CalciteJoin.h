// Calcite's join prefix: the server's name from its "hostname" rule.
#pragma once

#include <string>

struct RVPluginServerStruct;

// "+gn  \"<hostname>\" ". No rules or no name yet: the update message and
// false; a name with quotes, ';' or control characters: refused, false.
bool HostNamePrefix(RVPluginServerStruct* entry, std::wstring& prefix);
