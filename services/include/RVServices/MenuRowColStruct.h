// The context of a click in the players list: the row and column of the cell,
// both -1 when no cell was hit. The host fills both before passing it on.
//
// The host also copies the clicked row's cells, column by column, when the
// menu opens (empty when no cell was hit). A refresh may replace the rows
// before the user picks a command, so a command acts on these cells rather
// than on whatever row `row` names by then.
#pragma once

#include "RVServices/IRVPluginMenu.h"
#include "RVServices/RVExport.h"

#include <string>
#include <vector>

class RVSERVICES_API MenuRowColStruct : public IRVPluginMenu::IRVMenuContext {
 public:
  MenuRowColStruct();
  MenuRowColStruct(int row, int col);
  virtual ~MenuRowColStruct();

  IRVPluginMenu::IRVMenuContextType GetType() const override;

  int row;
  int col;
  std::vector<std::wstring> cells;
};
