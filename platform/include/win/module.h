// Dynamic libraries as modules.
//
// LoadLibrary opens a library with dlopen(RTLD_NOW | RTLD_LOCAL) and calls its
// exported DllMain(module, DLL_PROCESS_ATTACH, nullptr); a second load of the
// same file only counts a reference. The last FreeLibrary calls
// DllMain(module, DLL_PROCESS_DETACH, nullptr) before dlclose, so detach runs
// even when the system keeps the library mapped. GetProcAddress finds only the
// module's own exports, never a symbol of a library it depends on.
//
// LoadLibrary is dlopen(RTLD_NOW | RTLD_LOCAL). A name without a folder is
// looked for beside the program first, then by the system's library search. A
// module handle points to a record of the layer that is never freed: after the
// last FreeLibrary it is refused everywhere (GetProcAddress, LoadString,
// GetModuleFileName, a second FreeLibrary), and a reload of the same file gives
// the same handle again. The record keeps one dlopen reference however often
// the file is loaded; the reference count is ours.
//
// dlopen and with DLL_PROCESS_DETACH before dlclose, so detach runs even when
// the system keeps the library mapped. Attach returning FALSE (or throwing)
// fails the load with ERROR_DLL_INIT_FAILED; detach is then not called. Loads
// and unloads, DllMain included, run one at a time under a recursive loader
// lock (a DllMain may load other modules); lookups do not wait for it.
//
// - After detach (or an attach that refused) the module's window classes are
//   unregistered, as Windows does when a DLL unloads, and so is every class
//   whose procedure lies in the module's code whatever module it was registered
//   for (a plug-in whose DllMain was not found knows no handle of its own and
//   registers under the program's); a window still alive whose procedure lies
//   there gets none (GWLP_WNDPROC 0, its messages go to DefWindowProc). A class
//   left behind would keep a procedure of the unmapped code, and the module
//   loaded again, possibly elsewhere, could not register its own. Resources
//   need nothing: the record forgets its table and icons hold copies.
// - GetProcAddress finds only the module's own exports: dlsym on an RTLD_LOCAL
//   handle also searches the module's dependencies (libc, libRVServices), so
//   the found address is checked with dladdr1(..., RTLD_DL_LINKMAP) to lie in
//   the module's own link map. The same check finds DllMain and the resource
//   table. dlsym runs without the module list's lock: for a symbol marked as an
//   indirect function it runs the module's resolver, which is the module's own
//   code and may call LoadString (which takes that lock).
// - GetModuleHandle(nullptr) and a null module anywhere are the program.
//   GetModuleFromAddress also knows other libraries (libRVServices, or one a
//   plug-in brought with it): they become modules that stay for the life of
//
// counts the restores of the calling thread (a caller compares it around a
// call: the change was that call's, or a thread's running meanwhile),
// LastSignalHandlingChange names the calling thread's last, and
// TakeSignalHandlingChange the first of any thread since it was last taken (a
// trial refuses the file for it). Nothing is restored while no handling is kept
// (ForgetSignalHandling).
//
// - A static constructor that throws unwinds through the system's loader
//   (dlopen is C and catches nothing) past its unlocking, which then stays
//   locked by the calling thread for the rest of the process: LoadLibrary
//   catches the exception and fails (LoadThrew, "it threw ... while loading");
//   the library stays mapped and half started, never handed out. Only that
//   thread can load, look up or unload libraries from then on; another thread's
//   load, lookup or unload, or its first thread_local with a destructor (which
//   registers with the loader), waits for ever. The layer does not let the lock
//   go (that would need the C library's private layout); LoaderLockedByAThrow
//   tells that it happened. So only a process that ends after such a file may
//   load a file untried: the trial's helper ends with the file's refusal and
//   another helper takes the files after it, and the program loads no file that
//   was not tried (app/engine/plugins/PluginFileCheck); one that passed its
//   trial and throws in the program makes the program start itself again
//   without it (app/engine/plugins/PluginLoadMark). CurrentExceptionText names
//   an exception being handled.
#pragma once

#include "win/signalstate.h"
#include "win/types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace win {

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// The entry a module may export as "DllMain" (extern "C"). FALSE on attach
// makes LoadLibrary fail (the library is closed again, no detach).
using DLLMAIN = BOOL (*)(HINSTANCE module, DWORD reason, void* reserved);

constexpr long ERROR_DLL_INIT_FAILED = 1114;

// Null on failure; GetLastError then gives ERROR_MOD_NOT_FOUND (no file or
// not loadable) or ERROR_DLL_INIT_FAILED (DllMain refused), and GetLoadError
// the loader's own text. A name without a folder is looked for beside the
// program first, then by the system's library search.
HMODULE LoadLibrary(const std::wstring& path);
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, const char* name);  // null module: the program
std::wstring GetLoadError();  // the last failed LoadLibrary's loader message, this thread
// True when that failure was an exception thrown by the module's code (a
// static constructor or DllMain): GetLoadError then says "it threw <exception>
// while loading". A throw out of a static constructor leaves the
// system's loader locked by the calling thread for the rest of the process
// (it unwinds through the loader, past its unlocking): only this thread can
// load, look up or unload libraries from then on, and another thread's
// first thread_local with a destructor waits for ever. Only a process that
// ends after such a file (a trial's helper) should load untried files.
bool LoadThrew();
// Whether any load in this process threw so: the loader is then locked by
// the thread that made it, and another thread's wait for anything that
// needs the loader never ends (a quit waits for none of them).
bool LoaderLockedByAThrow();
// Inside a catch block: the exception being handled, in words (its type,
// and the text of a std::exception).
std::string CurrentExceptionText();

// Null names the program itself. Otherwise finds a module already loaded by
// LoadLibrary with the given file name or full path; null when none.
// Handles stay distinct pointers for the life of the process; one whose module
// was unloaded is refused (and names the same file again after a reload).
HMODULE GetModuleHandle(const wchar_t* name);
// Full path of the module's file ("" for an unknown handle).
std::wstring GetModuleFileName(HMODULE module);
// The folder of the running program, without a trailing slash.
std::wstring GetProgramFolder();
// The module whose code or data contains the given address (null when none);
// a library linked at start-up, such as libRVServices, is a module too.
HMODULE GetModuleFromAddress(const void* address);
// Where the module's own code (its executable segments) lies in memory
// while it is loaded: [from, to) pairs; none for an unknown handle.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ModuleCodeRanges(HMODULE module);

// LoadLibrary and FreeLibrary set back, as they return, what the module's
// code changed of the program's signal handling once it is kept (see
// win/signalstate.h).

}  // namespace win
