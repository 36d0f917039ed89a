// Observers registered per Aspect, notified by Publish on the publishing
// thread in ascending order of their addresses. No lock: one subject is
// registered with and published on one thread.
//
// An observer may register or unregister observers (itself included) while it
// is being notified: Publish walks a copy of the set and skips an observer
// that was unregistered meanwhile. The subject itself must outlive Publish.
#pragma once

#include "RVServices/Aspect.h"
#include "RVServices/IObserver.h"
#include "RVServices/RVExport.h"

#include <map>
#include <memory>
#include <set>

class RVSERVICES_API Subject {
 public:
  // Publish gives it no special meaning: only its own observers hear it.
  static const Aspect RECEIVE_ALL;

  Subject();
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;
  // Observers are neither told nor deleted.
  virtual ~Subject();

  void Register(IObserver* observer, const Aspect& aspect);
  void Unregister(IObserver* observer, const Aspect& aspect);
  void Publish(Subject* subject, const Aspect& aspect);

 private:
  using Registry = std::map<Aspect, std::set<IObserver*>>;
  std::unique_ptr<Registry> m_registry;
};
