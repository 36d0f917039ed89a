// How a connection reports back to its session. Called on the GUI thread.
#pragma once

#include <string>

class IRCONNetworkDelegate {
 public:
  virtual void EmptyCallback() = 0;
  // The exchange of the current command has ended, with success or failure;
  // exactly once per accepted command.
  virtual void OnCommandFinished() = 0;
  // One console line: a reply line, an error text or a busy notice.
  virtual void OnResponseLine(std::wstring line) = 0;

 protected:
  ~IRCONNetworkDelegate() = default;
};
