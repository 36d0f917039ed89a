#include "LoaderLocks.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace win::detail {
namespace {

// The loader's global state (glibc: `_rtld_global`, in ld.so), which holds
// its locks; its bounds come from its symbol. Looked up once, before any
// load could throw.
struct LoaderData {
  std::uintptr_t start = 0;
  std::size_t size = 0;
};

const LoaderData& Data() {
  static const LoaderData data = [] {
    LoaderData found;
    void* address = dlsym(RTLD_DEFAULT, "_rtld_global");
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (address && dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) && symbol &&
        symbol->st_size >= sizeof(pthread_mutex_t)) {
      found.start = reinterpret_cast<std::uintptr_t>(address);
      found.size = symbol->st_size;
    }
    return found;
  }();
  return data;
}

}  // namespace

LoaderLocks LoaderLocks::Held() {
  LoaderLocks held;
  const LoaderData& data = Data();
  const int self = static_cast<int>(gettid());
  // Only a recursive mutex whose owner is this very thread, with a count,
  // is taken for a lock: nothing else in that memory looks so.
  for (std::size_t at = 0; at + sizeof(pthread_mutex_t) <= data.size; at += alignof(pthread_mutex_t)) {
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(data.start + at);
    const auto& m = mutex->__data;
    if (m.__owner == self && m.__lock != 0 && m.__count > 0 && (m.__kind & 0x7f) == PTHREAD_MUTEX_RECURSIVE_NP)
      held.m_locks.push_back({mutex, static_cast<int>(m.__count)});
  }
  return held;
}

int LoaderLocks::ReleaseBeyond(const LoaderLocks& before) const {
  int released = 0;
  for (const Lock& now : m_locks) {
    int kept = 0;
    for (const Lock& then : before.m_locks)
      if (then.mutex == now.mutex) kept = then.count;
    for (int i = kept; i < now.count; ++i) pthread_mutex_unlock(now.mutex);
    if (now.count > kept) ++released;
  }
  return released;
}

}  // namespace win::detail
