#include "support/ThreadedSupportMailer.h"

#include "email/ToolEmail.h"

#include <QCoreApplication>
#include <QMetaObject>

ThreadedSupportMailer::ThreadedSupportMailer(BlockingSend send) : m_send(std::move(send)) {}

ThreadedSupportMailer::~ThreadedSupportMailer() {
  if (m_thread.joinable()) m_thread.join();
}

void ThreadedSupportMailer::Send(const SupportMail& mail, std::function<void(bool sent)> done) {
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread([send = m_send, mail, done = std::move(done)] {
    const bool sent = send && send(mail);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, sent] { done(sent); }, Qt::QueuedConnection);
  });
}

std::shared_ptr<ISupportMailer> MakeSupportMailer() {
  // The account of the Email settings; the dialogue blocks only the
  // mailer's own thread, and reports its failures itself.
  return std::make_shared<ThreadedSupportMailer>([](const SupportMail& mail) {
    ToolEmail email;
    email.setSendTo(mail.recipient);
    email.setSubject(mail.subject);
    email.setBody(mail.body);
    return email.sendNow();
  });
}
