// An ISupportMailer that runs a blocking send on a thread of its own and
// hands the result to the GUI thread. One send at a time; the destructor
// waits for a running one.
#pragma once

#include "support/ISupportMailer.h"

#include <thread>

class ThreadedSupportMailer final : public ISupportMailer {
 public:
  // True when the mail went out; runs on the mailer's thread.
  using BlockingSend = std::function<bool(const SupportMail&)>;

  explicit ThreadedSupportMailer(BlockingSend send);
  ~ThreadedSupportMailer() override;
  ThreadedSupportMailer(const ThreadedSupportMailer&) = delete;
  ThreadedSupportMailer& operator=(const ThreadedSupportMailer&) = delete;

  void Send(const SupportMail& mail, std::function<void(bool sent)> done) override;

 private:
  BlockingSend m_send;
  std::thread m_thread;
};
