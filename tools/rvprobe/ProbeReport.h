// What the probe prints: one "Key: value" line per value, then each table
// as "Table:", "Columns:" and "Row:" lines with tab-separated cells. Control
// characters inside a text become blanks, so that each item stays on its
// line. UTF-8.
#pragma once

#include <ostream>
#include <string>

class RuntimeServerData;
class ServerPlugin;

void PrintProbeReport(RuntimeServerData* data, ServerPlugin* plugin, std::ostream& out);
// The report of a ping that gave no result: not started, or given up on
// after `waitedSeconds`. What the plug-in wrote so far says nothing of the
// server, so only what happened is printed.
void PrintNoResultReport(ServerPlugin* plugin, bool started, int waitedSeconds, std::ostream& out);
// A text as printed: control characters (C0, DEL, C1) as blanks, UTF-8.
std::string ProbeText(std::wstring text);
