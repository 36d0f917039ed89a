// How the Priority Support pane sends its mail: on another thread, so the
// window never waits for the mail server; the result comes back to the GUI
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct SupportMail {
  std::wstring recipient;
  std::wstring subject;
  std::wstring body;
};

class ISupportMailer {
 public:
  virtual ~ISupportMailer() = default;
  // Starts the send and returns at once; `done` runs later on the GUI
  // thread with true when the mail went out. Failures are reported in the
  // error window ("Email Error") by the sender.
  virtual void Send(const SupportMail& mail, std::function<void(bool sent)> done) = 0;
};

// The program's mailer: the stored e-mail settings.
std::shared_ptr<ISupportMailer> MakeSupportMailer();
