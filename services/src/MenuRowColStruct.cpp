#include "RVServices/MenuRowColStruct.h"

// Starts at "no cell" rather than at garbage; the host sets both anyway.
MenuRowColStruct::MenuRowColStruct() : row(-1), col(-1) {}
MenuRowColStruct::MenuRowColStruct(int r, int c) : row(r), col(c) {}
MenuRowColStruct::~MenuRowColStruct() = default;

IRVPluginMenu::IRVMenuContextType MenuRowColStruct::GetType() const {
  return IRVPluginMenu::RV_CONTEXT_ROWCOL;
}
