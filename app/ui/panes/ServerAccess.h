// The host objects behind a server record: the settings, live data and
// plug-in the record carries through the server manager's adapters. Null
// when the record carries none (or another kind of object, as in tests of
// the manager alone).
#pragma once

#include "servers/MonitoredServerInfo.h"

class RVSettings;
class RuntimeServerData;
class ServerPlugin;

RVSettings* SettingsOf(const MonitoredServerInfo* info);
RuntimeServerData* DataOf(const MonitoredServerInfo* info);
ServerPlugin* PluginOf(const MonitoredServerInfo* info);
