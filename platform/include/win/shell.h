// Starting programs and opening documents, never through a shell.
#pragma once

#include "win/types.h"

#include <functional>
#include <string>
#include <vector>

namespace win {

// Splits one command line into arguments by the Windows rules
// (CommandLineToArgvW): blanks (space, tab) separate, quotes group, 2n
// backslashes before a quote give n backslashes and a quote, 2n+1 give n and a
// literal quote, and "" inside a quoted part gives a literal quote and ends
// the quoted part. Backslashes elsewhere are literal.
// With firstIsProgram, the first argument follows the program-path rule: up to
// the next quote when it starts with one, else up to the next blank, with no
// escapes. Parameter strings (ShellExecute) are split without it.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine,
                                           bool firstIsProgram = false);
// The reverse: quotes an argument so that SplitCommandLine gives it back.
std::wstring QuoteArgument(const std::wstring& arg);
// The same, always between double quotes, even when nothing needs them.
std::wstring QuoteArgumentAlways(const std::wstring& arg);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// ShellExecute results: > 32 success, <= 32 failure.
constexpr std::intptr_t SE_ERR_OOM = 0;
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_PNF = 3;
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_BADFORMAT = 11;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;
constexpr std::intptr_t SE_OK = 42;

// Starts `file` with `parameters` (split by SplitCommandLine) in `directory`
// when file is a program (an ELF file or a #! script); opens it with the
// document opener, as one argument, when it is a URL ("scheme:..."), a folder
// or any other file. A relative file is looked for in `directory`, then (no
// directory given) in the current folder, then (a bare name) on PATH.
// verb null or "open". The child is started with posix_spawn and not waited
// for. Results: SE_OK; SE_ERR_FNF no such file; SE_ERR_PNF no such directory
// (or a path through a non-folder); SE_ERR_ACCESSDENIED a program without
// execute permission, or a file that cannot be read; SE_ERR_BADFORMAT a
// program the system cannot run; SE_ERR_NOASSOC another verb, or no opener;
// SE_ERR_OOM out of resources. GetLastError tells the same.
std::intptr_t ShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file,
                           const wchar_t* parameters, const wchar_t* directory, int showCommand);

// Starts argv[0] (a path, relative to the current folder, or a name looked up
// on PATH) with the arguments in `directory` ("" keeps the current one), in a
// session of its own, standard input from /dev/null, no other descriptor
// inherited beyond 0-2, default signal handling. The child is reaped when it
// ends (by a thread that waits for that one process id). Returns the process
// id, or -1 with errno set (ENOENT, EACCES, ENOEXEC, ...).
int StartProcess(const std::vector<std::wstring>& argv, const std::wstring& directory);
// The same; `ended` gets the child's wait status on the thread that reaps it
// (never when the child could not be started).
int StartProcess(const std::vector<std::wstring>& argv, const std::wstring& directory,
                 std::function<void(int status)> ended);

// Opens `document` (a file, a folder or a URL) with the document opener, as
// ShellExecute does; `ended` gets the opener's wait status on the thread that
// reaps it (never when it could not be started). An opener that finds nothing
// to show the document with ends with a non-zero status.
std::intptr_t OpenDocument(const std::wstring& document, std::function<void(int status)> ended);

// The program that opens URLs, folders and documents: xdg-open, or the
// program that RAVENSIGHT_OPENER names (tests use it).
std::wstring DocumentOpener();

}  // namespace win
