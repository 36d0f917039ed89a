#include "plugins/PluginThreadStart.h"

#include "plugins/PluginCode.h"
#include "plugins/PluginFault.h"
#include "win/codemark.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

namespace PluginThreadStart {
namespace {

using Start = void* (*)(void*);
using Create = int (*)(pthread_t*, const pthread_attr_t*, Start, void*);

thread_local Counts t_counts;

struct Begin {
  Start start;
  void* argument;
  int file;
};

void* RunMarked(void* raw) {
  const Begin begin = *static_cast<Begin*>(raw);
  delete static_cast<Begin*>(raw);
  win::SetCodeMark({begin.file, static_cast<unsigned char>(PluginCode::Place::kOwnThread)});
  PluginFault::StackUntilThreadEnds();
  return begin.start(begin.argument);
}

Create Next() {
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}
// Looked up as the program starts: later, a load that threw may hold the
// loader's lock for good.
[[gnu::constructor]] void LookUpNext() { Next(); }

}  // namespace

Counts Started() noexcept { return t_counts; }

}  // namespace PluginThreadStart

// Every pthread_create of the process, the program's own, the plug-ins' and
// libstdc++'s (std::thread) alike.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*start)(void*), void* argument) noexcept {
  using namespace PluginThreadStart;
  const Create next = Next();
  if (!next) return EAGAIN;
  ++t_counts.started;
  const win::CodeMark mark = win::GetCodeMark();
  if (mark.file < 0) return next(thread, attr, start, argument);
  auto* begin = new (std::nothrow) Begin{start, argument, mark.file};
  if (!begin) return EAGAIN;
  const int made = next(thread, attr, RunMarked, begin);
  if (made != 0) {
    delete begin;
    return made;
  }
  ++t_counts.marked;
  return 0;
}
