// The outside service that tells whether a newer version exists. It runs on
// the update-check thread and announces a newer version by posting
// WM_RV_UPDATE_FOUND to the notify window; any other end of a check posts
// WM_RV_UPDATE_CHECKED with an UpdateCheckResult, so that a check the user
// asked for can say what happened. Nothing is downloaded or run.
#pragma once

#include "win/types.h"

#include <functional>

// wParam of WM_RV_UPDATE_CHECKED.
enum UpdateCheckResult : int {
  UPDATE_CHECK_CURRENT = 0,     // the offered version is not newer than ours
  UPDATE_CHECK_NO_ADDRESS = 1,  // no update address is set
  UPDATE_CHECK_FAILED = 2,      // the address gave no answer, or no version
};

class IUpdateService {
 public:
  virtual ~IUpdateService() = default;
  // `cancelled` turns true when the program wants the thread to end; a long
  // check gives up then.
  virtual void Check(win::HWND notifyWindow, const std::function<bool()>& cancelled) = 0;
};
