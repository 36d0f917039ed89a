#include "Wait.h"

#include "WindowTable.h"

#include <algorithm>
#include <chrono>

namespace win::detail {

namespace {

// The thread is on each object's list of waiters for as long as it waits.
// A wait nested in a procedure run by an outer wait (on the same objects)
// adds entries of its own and takes only those away again.
class Registration {
 public:
  Registration(ThreadState& me, const ObjectList& objects) : m_me(me) {
    for (auto& object : objects) {
      if (std::find(m_objects.begin(), m_objects.end(), object.get()) != m_objects.end()) continue;
      std::lock_guard<std::mutex> guard(object->lock);
      object->waiters.push_back(&m_me);
      m_objects.push_back(object.get());
    }
  }
  ~Registration() {
    for (KernelObject* object : m_objects) {
      std::lock_guard<std::mutex> guard(object->lock);
      auto& waiters = object->waiters;
      waiters.erase(std::find(waiters.begin(), waiters.end(), &m_me));
    }
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  ThreadState& m_me;
  std::vector<KernelObject*> m_objects;  // kept alive by the wait's ObjectList
};

constexpr DWORD kNotYet = 0xFFFFFFFEu;

DWORD tryAcquireAny(ThreadState& me, const ObjectList& objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    std::lock_guard<std::mutex> guard(objects[i]->lock);
    if (!objects[i]->IsSignalledFor(me)) continue;
    bool abandoned = KernelObject::Acquire(objects[i], me);
    return (abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0) + static_cast<DWORD>(i);
  }
  return kNotYet;
}

// All objects locked at once, in ascending address order (every wait-all
// takes them so, and nobody else holds two), then all taken or none.
// `order` holds the indexes sorted by address.
DWORD tryAcquireAll(ThreadState& me, const ObjectList& objects,
                    const std::vector<std::size_t>& order) {
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(order.size());
  for (std::size_t i : order) locks.emplace_back(objects[i]->lock);
  for (auto& object : objects)
    if (!object->IsSignalledFor(me)) return kNotYet;
  DWORD result = WAIT_OBJECT_0;
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (KernelObject::Acquire(objects[i], me) && result == WAIT_OBJECT_0)
      result = WAIT_ABANDONED + static_cast<DWORD>(i);
  return result;
}

}  // namespace

bool HandleOneSent(KernelGuard& lock, ThreadState& me) {
  std::shared_ptr<SentMessage> sent = me.queue.TakeSent();
  if (!sent) return false;
  Window* window = WindowTable::Get().Find(sent->msg.hwnd);
  if (!window || window->owner.get() != &me) {
    sent->Complete(0, false);
    return true;
  }
  WNDPROC proc = window->proc;
  const int codeFile = window->codeFile;
  const MSG msg = sent->msg;
  lock.unlock();
  LRESULT result = 0;
  try {
    const ProcedureMark mark(codeFile);
    result = proc ? proc(msg.hwnd, msg.message, msg.wParam, msg.lParam)
                  : DefWindowProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  } catch (...) {
    // The sender must not hang on a procedure that failed.
    lock.lock();
    sent->Complete(0, true);
    throw;
  }
  lock.lock();
  sent->Complete(result, true);
  return true;
}

void SleepUnlocked(KernelGuard& lock, ThreadState& me,
                   const ThreadWaker::Clock::time_point* deadline) {
  lock.unlock();
  me.waker.Sleep(deadline);
  lock.lock();
}

DWORD WaitForObjects(ThreadState& me, const ObjectList& objects, bool waitAll,
                     DWORD milliseconds, bool messages) {
  using Clock = ThreadWaker::Clock;
  const bool timed = milliseconds != INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timed ? milliseconds : 0);
  std::vector<std::size_t> order;
  if (waitAll) {
    for (std::size_t i = 0; i < objects.size(); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::less<KernelObject*>()(objects[a].get(), objects[b].get());
    });
  }
  Registration registration(me, objects);
  for (;;) {
    me.waker.Arm();
    if (messages) {
      KernelGuard lock(KernelLock());
      if (HandleOneSent(lock, me)) continue;
    }
    const DWORD result = waitAll ? tryAcquireAll(me, objects, order) : tryAcquireAny(me, objects);
    if (result != kNotYet) return result;
    if (messages) {
      KernelGuard lock(KernelLock());
      if (me.queue.HasPosted() || me.queue.HasQuit())
        return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
    }
    if (timed && Clock::now() >= deadline) return WAIT_TIMEOUT;
    me.waker.Sleep(timed ? &deadline : nullptr);
  }
}

}  // namespace win::detail
