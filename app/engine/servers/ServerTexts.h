// The server manager's texts and registry names.
#pragma once

namespace ServerTexts {
inline constexpr const wchar_t* kServersKey = L"Servers";
// In the root key: the servers' handles in the user's list order, joined by
// "," (the server tree writes it).
inline constexpr const wchar_t* kServerOrderValue = L"ServerOrder";
inline constexpr const wchar_t* kWarningTitle = L"Warning";
inline constexpr const wchar_t* kPluginMissing =
    L"Could not find the plugin for server \"%s\". It was reset to have no plugin.";
// The servers of a plug-in file refused at this start, in one warning for
// each file: the first server by name, the others counted (%3%: "1 other
// server", "4 other servers"); %2% says which file.
inline constexpr const wchar_t* kPluginRefusedOne =
    L"Could not find the plugin for server \"%1%\": %2% The server is shown without a plugin and is not "
    L"monitored until the file loads again; its settings are kept.";
inline constexpr const wchar_t* kPluginRefusedMany =
    L"Could not find the plugin for server \"%1%\" and %3%: %2% The %4% servers are shown without "
    L"a plugin and are not monitored until the file loads again; their settings are kept.";
// The status line of such a server, on its own pane once the warning's
// window is closed: the refusal's words follow, on one line.
inline constexpr const wchar_t* kNotMonitoredRefused = L"Not monitored: ";
inline constexpr const wchar_t* kNotMonitoredMayBeRefused =
    L"Not monitored: its plugin was not found, and a plugin file refused at this start may hold it.";
inline constexpr const wchar_t* kRefusedFileNamed =
    L"the plugin file %1% is refused at this start (see the Plugin Error).";
inline constexpr const wchar_t* kRefusedFileUnnamed =
    L"a plugin file refused at this start may hold the plugin (see the Plugin Errors).";
inline constexpr const wchar_t* kRegistryErrorTitle = L"Registry Error";
inline constexpr const wchar_t* kRegistryErrors =
    L"At least one server contained registry errors and was deleted.";
inline constexpr const wchar_t* kServersNotRead =
    L"At least one server could not be read from the settings and is not shown. It was left in the settings as "
    L"it is.";
inline constexpr const wchar_t* kNewNotSaved =
    L"The new server could not be saved in the settings: it will be gone at the next start.";
inline constexpr const wchar_t* kDeleteNotSaved =
    L"\"%s\" could not be deleted from the settings: it will be back at the next start.";
inline constexpr const wchar_t* kStartErrorTitle = L"Error Starting Server";
inline constexpr const wchar_t* kMonitorLimit =
    L"Server \"%s\" could not be set to monitor. There is a limit to the number of servers that can be "
    L"concurrently monitored";
inline constexpr const wchar_t* kMonitorNoPlugin =
    L"Server \"%s\" could not be set to monitor. It has no server type.";
inline constexpr const wchar_t* kDeleteTitle = L"Can't Delete Server";
inline constexpr const wchar_t* kDeleteBusy = L"\"%s\" is pinging and could not be deleted.";
inline constexpr const wchar_t* kDeleteWeb = L"\"%s\" is parsing web templates and could not be deleted.";
inline constexpr const wchar_t* kDeleteOther = L"\"%s\" is in a state in which it could not be deleted.";
inline constexpr const wchar_t* kMemoryTitle = L"Memory Error";
inline constexpr const wchar_t* kRefreshCycle = L"Couldn't begin refresh cycle.";
inline constexpr const wchar_t* kPingErrorTitle = L"Plugin Error";
inline constexpr const wchar_t* kPingNotStarted = L"\"%s\" could not be pinged.";
}  // namespace ServerTexts
