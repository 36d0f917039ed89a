// The outside service that tells whether a newer version exists. It runs on
// the update-check thread and announces a newer version by posting
// WM_RV_UPDATE_FOUND to the notify window. Nothing is downloaded or run.
#pragma once

#include "win/types.h"

#include <functional>

class IUpdateService {
 public:
  virtual ~IUpdateService() = default;
  // `cancelled` turns true when the program wants the thread to end; a long
  // check gives up then.
  virtual void Check(win::HWND notifyWindow, const std::function<bool()>& cancelled) = 0;
};
