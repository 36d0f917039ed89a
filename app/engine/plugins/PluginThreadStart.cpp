#include "plugins/PluginThreadStart.h"

#include "plugins/PluginCode.h"
#include "plugins/PluginFault.h"
#include "win/codemark.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unwind.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The module that holds an address, found without the loader's lock (a
// load that threw may hold it for good; the list's own lock is brief).
struct Module {
  std::uintptr_t address = 0;
  std::uintptr_t base = 0;
  const char* name = nullptr;
  bool program = false;  // the executable
  bool found = false;
  int index = 0;
};

int Holds(dl_phdr_info* info, std::size_t, void* raw) {
  auto* module = static_cast<Module*>(raw);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type != PT_LOAD || module->address < from || module->address - from >= segment.p_memsz) continue;
    module->base = info->dlpi_addr;
    module->name = info->dlpi_name;
    module->program = module->index == 0;
    module->found = true;
    return 1;
  }
  ++module->index;
  return 0;
}

Module ModuleOf(std::uintptr_t address) {
  Module module;
  module.address = address;
  dl_iterate_phdr(Holds, &module);
  return module;
}

// What only passes a request for a thread on: the C and C++ libraries
// (std::thread) and QThread::start. The code that called them asked.
struct PassOn {
  std::uintptr_t libc = 0, libcxx = 0;
  void* qthreadStart = nullptr;
};
PassOn g_passOn;

std::uintptr_t BaseOf(const char* symbol) {
  void* at = dlsym(RTLD_DEFAULT, symbol);
  return at ? ModuleOf(reinterpret_cast<std::uintptr_t>(at)).base : 0;
}

// Looked up as the program starts: later, a load that threw may hold the
// loader's lock for good.
[[gnu::constructor]] void LookUpNext() {
  Next();
  g_passOn.libc = BaseOf("gnu_get_libc_version");
  g_passOn.libcxx = BaseOf("_ZSt9terminatev");
  g_passOn.qthreadStart = dlsym(RTLD_DEFAULT, "_ZN7QThread5startENS_8PriorityE");
}

constexpr int kDepth = 24;
struct Frames {
  std::uintptr_t at[kDepth];
  int count = 0;
};

_Unwind_Reason_Code Collect(_Unwind_Context* context, void* raw) {
  auto* frames = static_cast<Frames*>(raw);
  if (frames->count == kDepth) return _URC_END_OF_STACK;
  frames->at[frames->count++] = static_cast<std::uintptr_t>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

void* FunctionOf(std::uintptr_t address) { return _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(address)); }

bool QtLibrary(const char* path) {
  if (!path) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash ? slash + 1 : path, "libQt", 5) == 0;
}

// Whose thread a request made under the mark of `marked` starts: the code
// that asked decides, the first caller past those that only pass it on. A
// file's code, the program's own (its services for files, such as
// win::CreateThread; those of its own start under win::ProgramCode) or a
// library the file brought along make it the file's; Qt's code makes it
// the program's: Qt's threads (its pools, host lookups, D-Bus, network
// access, file-system models) serve the whole process, whoever first needs
// them, and work queued there is not the file's for that. Where the asker
// cannot be told, the mark decides, as it always did.
int OwnerOf(int marked) {
  Frames frames;
  _Unwind_Backtrace(Collect, &frames);
  bool past = false;  // past this pthread_create
  for (int i = 0; i < frames.count; ++i) {
    const std::uintptr_t at = frames.at[i] - 1;  // within the call, not after it
    if (!past) {
      past = FunctionOf(at) == reinterpret_cast<void*>(&pthread_create);
      continue;
    }
    const int file = PluginCode::FileOfAddress(at);
    if (file >= 0) return file;
    const Module module = ModuleOf(at);
    if (!module.found) return marked;
    if (module.base == g_passOn.libc || module.base == g_passOn.libcxx) continue;
    if (g_passOn.qthreadStart && FunctionOf(at) == g_passOn.qthreadStart) continue;
    if (module.program) return marked;
    return QtLibrary(module.name) ? -1 : marked;
  }
  return marked;
}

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
  const int file = mark.file < 0 ? -1 : OwnerOf(mark.file);
  if (file < 0) return next(thread, attr, start, argument);
  auto* begin = new (std::nothrow) Begin{start, argument, file};
  if (!begin) return EAGAIN;
  const int made = next(thread, attr, RunMarked, begin);
  if (made != 0) {
    delete begin;
    return made;
  }
  ++t_counts.marked;
  return 0;
}
