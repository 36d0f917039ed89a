/*
 * Keeps a set of observers for each aspect and notifies only the observers registered for the
 * exact aspect published.
 */
#include "RVServices/Subject.h"

#include <vector>

const Aspect Subject::RECEIVE_ALL;

Subject::Subject() : m_registry(std::make_unique<Registry>()) {}

Subject::~Subject() = default;

void Subject::Register(IObserver* observer, const Aspect& aspect) {
  (*m_registry)[aspect].insert(observer);
}

void Subject::Unregister(IObserver* observer, const Aspect& aspect) {
  auto entry = m_registry->find(aspect);
  if (entry != m_registry->end()) entry->second.erase(observer);
}

void Subject::Publish(Subject* subject, const Aspect& aspect) {
  auto entry = m_registry->find(aspect);
  if (entry == m_registry->end()) return;
  // Map entries stay put, so the set may be looked at again after each call.
  const std::set<IObserver*>& current = entry->second;
  // Notifying from a snapshot and checking membership again means an observer removed during a
  // notification is skipped, and one added then is reached only by a later publish.
  const std::vector<IObserver*> observers(current.begin(), current.end());
  for (IObserver* observer : observers)
    if (current.count(observer)) observer->Notify(subject, aspect);
}
