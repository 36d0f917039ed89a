// Dynamic libraries as modules.
//
// LoadLibrary opens a library with dlopen(RTLD_NOW | RTLD_LOCAL) and calls its
// exported DllMain(module, DLL_PROCESS_ATTACH, nullptr); a second load of the
// same file only counts a reference. The last FreeLibrary calls
// DllMain(module, DLL_PROCESS_DETACH, nullptr) before dlclose, so detach runs
// even when the system keeps the library mapped. GetProcAddress finds only the
// module's own exports, never a symbol of a library it depends on.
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
