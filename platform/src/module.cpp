#include "win/module.h"

#include "ElfImage.h"
#include "Kernel.h"
#include "ModuleTable.h"
#include "WindowTable.h"
#include "win/text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace win {
namespace {

struct ModuleRecord {
  std::string path;          // full path of the file, as it was loaded
  std::string realPath;      // the same with links resolved: the file's identity
  void* dl = nullptr;        // dlopen handle while loaded
  link_map* map = nullptr;   // tells its own symbols from those of its dependencies
  int refs = 0;              // LoadLibrary references
  bool permanent = false;    // the program, or a library linked at start-up
  unsigned generation = 0;   // counts loads, see ModuleResources
  const ResourceTable* resources = nullptr;
};

// Records are never deleted: a handle stays a valid pointer after its module
// is unloaded (and names the same file again if it is reloaded).
class ModuleList {
 public:
  std::mutex lock;            // guards the records' fields and the list
  std::recursive_mutex loader;  // one load or unload at a time, DllMain included
  std::vector<std::unique_ptr<ModuleRecord>> records;
  std::unordered_set<const ModuleRecord*> known;
  ModuleRecord* program = nullptr;
  // Libraries whose start threw (under the loader lock): the system keeps
  // them half started, and would hand them out again as loaded.
  std::vector<std::pair<const link_map*, std::string>> thrown;

  ModuleRecord* Find(HMODULE h) {
    auto* r = reinterpret_cast<ModuleRecord*>(h);
    return known.count(r) ? r : nullptr;
  }
  ModuleRecord* Add(std::unique_ptr<ModuleRecord> r) {
    known.insert(r.get());
    records.push_back(std::move(r));
    return records.back().get();
  }
};

// Left alive at exit: plug-ins may still be unloaded while statics die.
ModuleList& List() {
  static auto* list = new ModuleList;
  return *list;
}

thread_local std::wstring t_loadError;
thread_local bool t_loadThrew = false;
std::atomic<bool> g_loaderLocked{false};

// dlopen is declared not to throw, so a handler around a plain call would
// be left out (and the loader lock's guard with it); a library's static
// constructor throws through it all the same.
void* (*volatile const g_dlopen)(const char*, int) = dlopen;

std::string TypeName(const std::type_info* type) {
  if (!type) return "an unknown type";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type->name();
  std::free(name);
  return text;
}

// Sets the program's handling again when a load or an unload returns.
struct SignalHandlingAfter {
  ~SignalHandlingAfter() { RestoreSignalHandling(); }
};

HMODULE ToHandle(ModuleRecord* r) { return reinterpret_cast<HMODULE>(r); }

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) + "/" + path : path;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

link_map* MapOf(void* dl) {
  link_map* map = nullptr;
  if (dl && dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The object whose mapping holds the address.
link_map* MapOfAddress(const void* address, Dl_info* info = nullptr) {
  Dl_info local{};
  link_map* map = nullptr;
  if (!dladdr1(address, info ? info : &local, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
    return nullptr;
  return map;
}

const ResourceTable* FindResources(ModuleRecord* r);

// Caller holds the list lock.
ModuleRecord* ProgramRecord(ModuleList& list) {
  if (!list.program) {
    auto r = std::make_unique<ModuleRecord>();
    r->dl = dlopen(nullptr, RTLD_NOW);
    r->map = MapOf(r->dl);
    r->path = ProgramPath();
    r->realPath = r->path;
    r->permanent = true;
    r->generation = 1;
    list.program = list.Add(std::move(r));
    list.program->resources = FindResources(list.program);
  }
  return list.program;
}

// Never called with the list lock held: dlsym runs the resolver of a symbol
// marked as an indirect function, which is the module's own code and may
// call back into the layer (LoadString takes the lock).
void* OwnSymbolOf(void* dl, const link_map* map, const char* name) {
  if (!dl || !name) return nullptr;
  dlerror();
  void* sym = dlsym(dl, name);
  if (!sym) return nullptr;
  // dlsym also searches the module's dependencies (libRVServices, libc):
  // only a symbol that lies inside the module itself counts.
  return MapOfAddress(sym) == map ? sym : nullptr;
}

void* OwnSymbolOf(const ModuleRecord* r, const char* name) { return OwnSymbolOf(r->dl, r->map, name); }

const ResourceTable* FindResources(void* dl, const link_map* map) {
  auto* table = static_cast<const ResourceTable*>(OwnSymbolOf(dl, map, RV_RESOURCE_SYMBOL_NAME));
  return table && table->version == kResourceTableVersion ? table : nullptr;
}

// For the program, whose code runs anyway: its lookup may run under the lock.
const ResourceTable* FindResources(ModuleRecord* r) { return FindResources(r->dl, r->map); }

ModuleRecord* LiveRecordOfMap(ModuleList& list, link_map* map) {
  for (auto& r : list.records)
    if (r->dl && r->map == map) return r.get();
  return nullptr;
}

// Where the object's segments lie in memory (only its code's, with `code`).
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> SegmentsOf(const link_map* map, bool code = false) {
  struct Search {
    const link_map* map;
    bool code;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments;
  } search{map, code, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const char* name = s->map->l_name ? s->map->l_name : "";
        if (info->dlpi_addr != s->map->l_addr || std::strcmp(info->dlpi_name ? info->dlpi_name : "", name) != 0)
          return 0;
        for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type == PT_LOAD && (!s->code || (p.p_flags & PF_X))) s->segments.emplace_back(info->dlpi_addr + p.p_vaddr, info->dlpi_addr + p.p_vaddr + p.p_memsz);
        }
        return 1;
      },
      &search);
  return search.segments;
}

// Before the module's code is unmapped: nothing of the layer may point into
// it any more (window classes and procedures), so that a copy loaded later,
// wherever it is mapped, is the only one called. Resources are dropped with
// the record's fields; icons hold copies.
void DropCodeOf(HMODULE module, const link_map* map) {
  const auto segments = map ? SegmentsOf(map) : decltype(SegmentsOf(map)){};
  auto inCode = [&](const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return std::any_of(segments.begin(), segments.end(),
                       [at](const auto& s) { return at >= s.first && at < s.second; });
  };
  detail::KernelGuard lock(detail::KernelLock());
  detail::WindowTable::Get().RemoveCodeOf(module, inCode);
}

// A library named without a folder is looked for beside the program first,
// as Windows does, then by the system's search.
std::string ResolveLibraryPath(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  std::string local = WideToUtf8(GetProgramFolder()) + "/" + path;
  return access(local.c_str(), F_OK) == 0 ? local : path;
}

// The loader trusts a library's headers: a file cut short faults (SIGBUS)
// on first touch of a page past its end, and a damaged header sends it to
// wild addresses (SIGSEGV inside dlopen). Such a file is refused here, before
// it is mapped; so is anything that is not a regular file (a FIFO would
// block the open for ever). A file that is no 64-bit ELF file is left to
// dlopen to refuse.
bool IsSoundLibrary(const std::string& file, std::string& why) {
  const std::string fault = detail::ElfImage::FaultOfFile(file);
  if (fault.empty()) return true;
  why = file + ": " + fault;
  return false;
}

}  // namespace

HMODULE LoadLibrary(const std::wstring& path) {
  ModuleList& list = List();
  std::lock_guard<std::recursive_mutex> loader(list.loader);
  SignalHandlingAfter restore;
  t_loadThrew = false;
  std::string file = ResolveLibraryPath(WideToUtf8(path));
  if (file.empty()) {
    t_loadError = L"empty library name";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string unsound;
  if (!IsSoundLibrary(file, unsound)) {
    t_loadError = Utf8ToWide(unsound);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* dl = nullptr;
  try {
    dl = g_dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  } catch (...) {
    // A static constructor of the library threw out of the system's loader,
    // past its unlocking: the library stays mapped, half started, never
    // handed out, and the loader stays locked by this thread (see module.h).
    g_loaderLocked = true;
    const std::string why = "it threw " + CurrentExceptionText() + " while loading";
    if (void* kept = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      std::lock_guard<std::mutex> guard(list.lock);
      list.thrown.emplace_back(MapOf(kept), why);  // its reference stays: the library cannot go
    }
    t_loadError = Utf8ToWide(why);
    t_loadThrew = true;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  if (!dl) {
    const char* why = dlerror();
    t_loadError = Utf8ToWide(why ? why : "cannot load library");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  link_map* map = MapOf(dl);
  {
    std::lock_guard<std::mutex> guard(list.lock);
    for (const auto& [thrownMap, why] : list.thrown) {
      if (thrownMap != map) continue;
      dlclose(dl);
      t_loadError = Utf8ToWide(why);
      t_loadThrew = true;
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  // Outside the lock, see OwnSymbolOf.
  const ResourceTable* resources = FindResources(dl, map);
  ModuleRecord* record = nullptr;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    ProgramRecord(list);
    if (ModuleRecord* live = LiveRecordOfMap(list, map)) {
      // Already loaded: one more reference. The record keeps a single dlopen
      // reference of its own, so this one goes back at once.
      ++live->refs;
      dlclose(dl);
      return ToHandle(live);
    }
    std::string loaded = AbsolutePath(map && map->l_name && *map->l_name ? map->l_name : file);
    std::string real = RealPath(loaded);
    for (auto& r : list.records)
      if (!r->dl && r->realPath == real) record = r.get();
    if (!record) {
      record = list.Add(std::make_unique<ModuleRecord>());
      record->realPath = real;
    }
    record->path = loaded;
    record->dl = dl;
    record->map = map;
    record->refs = 1;
    ++record->generation;
    record->resources = resources;
  }

  auto dllMain = reinterpret_cast<DLLMAIN>(OwnSymbolOf(record, "DllMain"));
  if (dllMain) {
    BOOL ok = FALSE;
    std::string thrown;
    try {
      ok = dllMain(ToHandle(record), DLL_PROCESS_ATTACH, nullptr);
    } catch (...) {
      thrown = CurrentExceptionText();
    }
    if (!ok) {
      {
        std::lock_guard<std::mutex> guard(list.lock);
        record->dl = nullptr;
        record->map = nullptr;
        record->refs = 0;
        record->resources = nullptr;
      }
      // What the refused attach registered goes too.
      DropCodeOf(ToHandle(record), map);
      dlclose(dl);
      t_loadThrew = !thrown.empty();
      t_loadError = Utf8ToWide(thrown.empty() ? "DllMain of " + record->path + " refused to attach"
                                              : "it threw " + thrown + " while loading");
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return ToHandle(record);
}

BOOL FreeLibrary(HMODULE module) {
  ModuleList& list = List();
  std::lock_guard<std::recursive_mutex> loader(list.loader);
  SignalHandlingAfter restore;
  ModuleRecord* record;
  void* dl;
  link_map* map;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    record = list.Find(module);
    if (!record || !record->dl || record->refs <= 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--record->refs > 0 || record->permanent) return TRUE;
    dl = record->dl;
    map = record->map;
  }
  // Detach runs before dlclose, so it runs even when the system keeps the
  // library mapped.
  if (auto dllMain = reinterpret_cast<DLLMAIN>(OwnSymbolOf(record, "DllMain"))) {
    try {
      dllMain(module, DLL_PROCESS_DETACH, nullptr);
    } catch (...) {
    }
  }
  {
    std::lock_guard<std::mutex> guard(list.lock);
    record->dl = nullptr;
    record->map = nullptr;
    record->resources = nullptr;
  }
  // A class the module left registered (also one under another module's
  // handle) would keep a procedure that the unloading takes away; loaded
  // again, the module registers anew.
  DropCodeOf(module, map);
  dlclose(dl);
  return TRUE;
}

void* GetProcAddress(HMODULE module, const char* name) {
  ModuleList& list = List();
  void* dl = nullptr;
  link_map* map = nullptr;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    ModuleRecord* record = module ? list.Find(module) : ProgramRecord(list);
    if (!record || !record->dl) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    dl = record->dl;
    map = record->map;
  }
  // The caller's reference keeps the module loaded meanwhile.
  void* sym = OwnSymbolOf(dl, map, name);
  if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
  return sym;
}

std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ModuleCodeRanges(HMODULE module) {
  const link_map* map = nullptr;
  {
    ModuleList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    if (ModuleRecord* record = list.Find(module)) map = record->map;
  }
  return map ? SegmentsOf(map, true) : std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{};
}

std::wstring GetLoadError() { return t_loadError; }

bool LoadThrew() { return t_loadThrew; }

bool LoaderLockedByAThrow() { return g_loaderLocked; }

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return TypeName(&typeid(e)) + " (\"" + e.what() + "\")";
  } catch (...) {
    return "an exception of type " + TypeName(abi::__cxa_current_exception_type());
  }
}

HMODULE GetModuleHandle(const wchar_t* name) {
  ModuleList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  ModuleRecord* program = ProgramRecord(list);
  if (!name) return ToHandle(program);
  std::string wanted = WideToUtf8(name);
  bool byPath = wanted.find('/') != std::string::npos;
  if (byPath) wanted = RealPath(wanted);
  for (auto& r : list.records) {
    if (!r->dl || (r->refs <= 0 && r.get() != program)) continue;
    std::string base = r->path.substr(r->path.rfind('/') + 1);
    if ((byPath && r->realPath == wanted) || (!byPath && base == wanted)) return ToHandle(r.get());
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

std::wstring GetModuleFileName(HMODULE module) {
  ModuleList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  ModuleRecord* record = module ? list.Find(module) : ProgramRecord(list);
  return record && record->dl ? Utf8ToWide(record->path) : std::wstring();
}

std::wstring GetProgramFolder() {
  std::string path = ProgramPath();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return L".";
  return Utf8ToWide(slash == 0 ? std::string("/") : path.substr(0, slash));
}

HMODULE GetModuleFromAddress(const void* address) {
  link_map* map = MapOfAddress(address);
  if (!map) return nullptr;
  ModuleList& list = List();
  std::string name;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    ModuleRecord* program = ProgramRecord(list);
    if (map == program->map) return ToHandle(program);
    if (ModuleRecord* live = LiveRecordOfMap(list, map)) return ToHandle(live);
    if (!map->l_name || !*map->l_name) return nullptr;
    name = map->l_name;
  }
  // Another library (libRVServices, or one a plug-in brought with it)
  // becomes a module that stays for the life of the process: the record's
  // reference keeps it mapped. Its table is looked up outside the lock, as a
  // loaded module's is (see OwnSymbolOf).
  void* dl = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!dl) return nullptr;
  if (MapOf(dl) != map) {
    dlclose(dl);  // another library of that name now: the address's is gone
    return nullptr;
  }
  const ResourceTable* resources = FindResources(dl, map);
  HMODULE found;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    if (ModuleRecord* live = LiveRecordOfMap(list, map)) {
      found = ToHandle(live);  // another thread made its record meanwhile
    } else {
      auto r = std::make_unique<ModuleRecord>();
      r->path = AbsolutePath(name);
      r->realPath = RealPath(r->path);
      r->dl = dl;
      r->map = map;
      r->permanent = true;
      r->generation = 1;
      r->resources = resources;
      return ToHandle(list.Add(std::move(r)));
    }
  }
  dlclose(dl);
  return found;
}

namespace detail {

const ResourceTable* ModuleResources(HMODULE module, unsigned* generation) {
  ModuleList& list = List();
  std::lock_guard<std::mutex> guard(list.lock);
  ModuleRecord* record = module ? list.Find(module) : ProgramRecord(list);
  if (!record || !record->dl) return nullptr;
  if (generation) *generation = record->generation;
  return record->resources;
}

}  // namespace detail
}  // namespace win
