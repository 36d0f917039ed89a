// Dynamic libraries as modules.
//
// LoadLibrary opens a library with dlopen(RTLD_NOW | RTLD_LOCAL) and calls its
// exported DllMain(module, DLL_PROCESS_ATTACH, nullptr); a second load of the
// same file only counts a reference. The last FreeLibrary calls
// DllMain(module, DLL_PROCESS_DETACH, nullptr) before dlclose, so detach runs
// even when the system keeps the library mapped. GetProcAddress finds only the
// module's own exports, never a symbol of a library it depends on.
#pragma once

#include "win/types.h"

#include <csignal>
#include <string>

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

// The program's own handling of SIGTERM, SIGINT and SIGHUP, which no module
// may take from it. Once kept (KeepSignalHandling takes the handling as it
// is then), LoadLibrary and FreeLibrary set it again wherever the module's
// code changed it, and end an interval timer (alarm(), ITIMER_REAL, and the
// CPU-time ones) that such code armed where none was armed when the handling
// was kept: a program that arms none would die of its signal. Nothing is
// restored while none is kept: a helper that tries modules must see what
// they change.
// The signals that ask the program to end: the program handles them, and
// the trial of a plug-in refuses one that leaves their handling changed.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
void KeepSignalHandling();
void ForgetSignalHandling();
// The same after module code that runs outside LoadLibrary and FreeLibrary
// (a plug-in's init, set-up and tear-down). True when something was set
// back or a timer ended; false too while none is kept.
bool RestoreSignalHandling();
// How many times the handling was set back so far (by any of the above):
// whoever loads a plug-in can tell that it was that plug-in's doing.
unsigned long SignalHandlingRestores();

}  // namespace win
