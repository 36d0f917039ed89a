#include "web/WebPassSet.h"

bool WebPassSet::Run(std::function<void()> pass) {
  std::lock_guard lock(m_lock);
  if (m_stopping.load()) return false;
  Reap();
  auto entry = std::make_unique<Pass>();
  Pass* raw = entry.get();
  entry->thread = std::thread([raw, pass = std::move(pass)] {
    pass();
    raw->done.store(true);
  });
  m_passes.push_back(std::move(entry));
  return true;
}

int WebPassSet::Running() {
  std::lock_guard lock(m_lock);
  Reap();
  return static_cast<int>(m_passes.size());
}

void WebPassSet::Reap() {
  for (auto it = m_passes.begin(); it != m_passes.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = m_passes.erase(it);
    } else {
      ++it;
    }
  }
}

void WebPassSet::Shutdown() {
  std::list<std::unique_ptr<Pass>> passes;
  {
    std::lock_guard lock(m_lock);
    m_stopping.store(true);
    passes.swap(m_passes);
  }
  for (auto& pass : passes) pass->thread.join();
}
