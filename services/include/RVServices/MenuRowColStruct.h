// The context of a click in the players list: the row and column of the cell,
// both -1 when no cell was hit. The host fills both before passing it on.
#pragma once

#include "RVServices/IRVPluginMenu.h"
#include "RVServices/RVExport.h"

class RVSERVICES_API MenuRowColStruct : public IRVPluginMenu::IRVMenuContext {
 public:
  MenuRowColStruct();
  MenuRowColStruct(int row, int col);
  virtual ~MenuRowColStruct();

  IRVPluginMenu::IRVMenuContextType GetType() const override;

  int row;
  int col;
};
