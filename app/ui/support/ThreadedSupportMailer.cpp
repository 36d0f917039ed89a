#include "support/ThreadedSupportMailer.h"

#include "RVServices/RVError.h"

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
  return std::make_shared<ThreadedSupportMailer>([](const SupportMail&) {
    RVError::GetInstance()->SetError(L"Email Error", L"This build cannot send e-mail yet.");
    return false;
  });
}
