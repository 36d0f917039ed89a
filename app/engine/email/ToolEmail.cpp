#include "email/ToolEmail.h"

#include "email/EmailAccount.h"
#include "email/SaslSession.h"
#include "email/SmtpDialogue.h"
#include "win/sync.h"
#include "win/window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The background sends of the process: counted so that exit waits for them,
// stopped through one flag.
struct Senders {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
  std::atomic<bool> abort{false};
};

Senders& TheSenders() {
  static Senders* senders = new Senders;  // outlives every sender thread
  return *senders;
}

// A wait longer than every step of a stopped dialogue (each ends within
// 100 ms of the flag).
constexpr auto kExitWait = std::chrono::seconds(10);

}  // namespace

ToolEmail::ToolEmail() {
  load();
  m_job.subject.clear();
  m_job.body.clear();
}

ToolEmail::~ToolEmail() = default;

void ToolEmail::load() {
  const EmailAccount account = EmailAccount::Load();
  m_job.sendFrom = account.sendFrom;
  m_job.sendTo = account.sendTo;
  m_job.address = account.address;
  m_job.port = static_cast<int>(account.port);
  m_job.useAuth = account.useAuth;
  m_job.authUser = account.authUser;
  m_job.authPass = account.authPass;
  m_job.caFile = account.caFile;
}

bool ToolEmail::runJob(const EmailJob& job) {
  SmtpDialogue dialogue(job, &TheSenders().abort);
  return dialogue.Run();
}

void ToolEmail::startThread(EmailJob job, Completion done) {
  Senders& senders = TheSenders();
  {
    std::lock_guard<std::mutex> hold(senders.lock);
    ++senders.running;
  }
  const auto ended = [] {
    Senders& senders = TheSenders();
    std::lock_guard<std::mutex> hold(senders.lock);
    --senders.running;
    senders.ended.notify_all();
  };
  const bool started = win::StartDetachedThread(
      [job = std::move(job), done, ended]() mutable {
        const bool sent = runJob(job);
        job.authPass.assign(job.authPass.size(), L'\0');
        if (done) win::PostToGuiThread([done = std::move(done), sent] { done(sent); });
        ended();
      },
      "this e-mail is not sent");
  if (started) return;
  if (done) win::PostToGuiThread([done = std::move(done)] { done(false); });
  ended();
}

bool ToolEmail::send(bool background) {
  if (background) {
    startThread(m_job, nullptr);
    return true;
  }
  return runJob(m_job);
}

void ToolEmail::sendThen(Completion done) { startThread(m_job, std::move(done)); }

int ToolEmail::runningSends() {
  Senders& senders = TheSenders();
  std::lock_guard<std::mutex> hold(senders.lock);
  return senders.running;
}

bool ToolEmail::initSasl() {
  TheSenders().abort = false;
  SaslSession::Initialize();
  return true;
}

void ToolEmail::doneSasl() {
  Senders& senders = TheSenders();
  senders.abort = true;
  std::unique_lock<std::mutex> hold(senders.lock);
  // A send that does not end in time keeps the library: ending it under a
  // running session would crash.
  if (!senders.ended.wait_for(hold, kExitWait, [&] { return senders.running == 0; })) return;
  hold.unlock();
  SaslSession::Finish();
}
