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
// A text as printed: control characters (C0, DEL, C1) as blanks, UTF-8.
std::string ProbeText(std::wstring text);
