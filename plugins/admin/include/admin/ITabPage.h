// A page of a tabbed plug-in pane (the Admin pane's Console and Settings).
// The pane hands the page its server, the host's Apply and Reset, and asks
// before leaving a page with edits. GUI thread only.
#pragma once

#include "win/types.h"

struct RVPluginServerStruct;

class ITabPage {
 public:
  // SetServer flags: rebuild the console from the whole buffer; load the
  // session's values into the settings. A shown server or a tab change
  // passes both.
  static constexpr win::LPARAM kRebuildConsole = 1;
  static constexpr win::LPARAM kLoadSettings = 2;
  static constexpr win::LPARAM kShown = kRebuildConsole | kLoadSettings;

  virtual bool IsModified() = 0;
  // The answer Yes to the unsaved-changes question.
  virtual int Save() = 0;
  virtual int SetServer(RVPluginServerStruct* server, win::LPARAM flags) = 0;
  virtual int Apply(win::WPARAM wParam, win::LPARAM lParam) = 0;
  virtual int Reset(win::WPARAM wParam, win::LPARAM lParam) = 0;
  virtual int Show(bool show) = 0;

 protected:
  ~ITabPage() = default;
};
