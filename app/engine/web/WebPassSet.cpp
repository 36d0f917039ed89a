/*
 * Runs each pass on its own thread, with an entry in m_passes that the thread marks done under the
 * shared lock before signalling ended; Run and Running join done entries through Reap. Shutdown
 * raises the stop flag, waits up to kShutdownWait for all entries to be done, detaches those still
 * running and sets g_passesLeft, then joins the rest after unlocking. The lambda holds Shared by
 * shared_ptr, so a detached thread can still lock and signal once the set is gone.
 */
#include "web/WebPassSet.h"

#include "web/WebReports.h"
#include "win/sync.h"

#include <algorithm>

namespace {
std::atomic<bool> g_passesLeft{false};
}  // namespace

WebPassSet::WebPassSet() : m_shared(std::make_shared<Shared>()) {}

bool WebPassSet::PassesLeftRunning() { return g_passesLeft.load(); }

bool WebPassSet::Run(std::function<void()> pass) {
  std::lock_guard lock(m_shared->lock);
  if (m_shared->stopping.load()) return false;
  Reap();
  auto entry = std::make_shared<Pass>();
  // Not run, as after Shutdown: the caller gives back what the pass holds.
  if (!win::StartThread(
          entry->thread,
          [shared = m_shared, entry, pass = std::move(pass)]() mutable {
            pass();
            // Releases the pass's captures before done is set, so Shutdown never sees a pass as
            // done while it still holds them.
            pass = nullptr;
            std::lock_guard lock(shared->lock);
            entry->done = true;
            shared->ended.notify_all();
          },
          "this pass of a server's web output is not made"))
    return false;
  m_passes.push_back(std::move(entry));
  return true;
}

std::shared_ptr<WebReports> WebPassSet::ReportsOf(const RVHandle& server) {
  std::lock_guard lock(m_shared->lock);
  std::shared_ptr<WebReports>& reports = m_reports[server];
  if (!reports) reports = std::make_shared<WebReports>();
  return reports;
}

int WebPassSet::Running() {
  std::lock_guard lock(m_shared->lock);
  Reap();
  return static_cast<int>(m_passes.size());
}

void WebPassSet::Reap() {
  for (auto it = m_passes.begin(); it != m_passes.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = m_passes.erase(it);
    } else {
      ++it;
    }
  }
}

void WebPassSet::Shutdown() {
  std::list<std::shared_ptr<Pass>> passes;
  {
    std::unique_lock lock(m_shared->lock);
    m_shared->stopping.store(true);
    m_shared->ended.wait_for(lock, kShutdownWait, [this] {
      return std::all_of(m_passes.begin(), m_passes.end(), [](const auto& pass) { return pass->done; });
    });
    // Moved out under the lock, so a second Shutdown finds no entries.
    passes.swap(m_passes);
    for (auto& pass : passes)
      if (!pass->done) {
        // It keeps what it reaches (its job, its references, the shared
        // state); the program ends without destructors.
        pass->thread.detach();
        g_passesLeft.store(true);
      }
  }
  for (auto& pass : passes)
    if (pass->thread.joinable()) pass->thread.join();
}
