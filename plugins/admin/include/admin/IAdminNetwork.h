// A connection that speaks one game's remote-console protocol.
#pragma once

#include "RVServices/Subject.h"

#include <string>

class IAdminNetwork : public Subject {
 public:
  // 1 the exchange has started, 0 it failed at once (reported and ended),
  // -4 the connection is busy.
  virtual int SendCommand(const std::wstring& command, const std::wstring& password) = 0;
  // From the moment a command is accepted until its exchange ends.
  virtual bool IsBusy() = 0;
};
