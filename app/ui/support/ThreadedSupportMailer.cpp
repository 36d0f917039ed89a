/*
 * Runs the blocking send on m_thread and posts its result to the application object, so done runs
 * on that object's thread. MakeSupportMailer supplies a send through ToolEmail.
 */
#include "support/ThreadedSupportMailer.h"

#include "email/ToolEmail.h"
#include "win/sync.h"

#include <QCoreApplication>
#include <QMetaObject>

ThreadedSupportMailer::ThreadedSupportMailer(BlockingSend send) : m_send(std::move(send)) {}

ThreadedSupportMailer::~ThreadedSupportMailer() {
  if (m_thread.joinable()) m_thread.join();
}

void ThreadedSupportMailer::Send(const SupportMail& mail, std::function<void(bool sent)> done) {
  // If an earlier send is still running, the caller blocks here until it ends.
  if (m_thread.joinable()) m_thread.join();
  const auto tell = [done](bool sent) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, sent] { done(sent); }, Qt::QueuedConnection);
  };
  // An empty send counts as a failure, and if no thread starts, done still gets false.
  if (!win::StartThread(m_thread, [send = m_send, mail, tell] { tell(send && send(mail)); },
                        "the message is not sent"))
    tell(false);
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
