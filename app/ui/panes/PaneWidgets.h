// Small pieces the panes share: the template's etched line and the
// program's strings.
#pragma once

#include <string>

class QFrame;

// A sunken horizontal line.
QFrame* EtchedLine();
// A string of the program's string table; empty when it has none.
std::wstring ProgramString(unsigned id);
