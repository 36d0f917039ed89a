// Starting programs and opening documents, never through a shell.
#pragma once

#include "win/types.h"

#include <string>
#include <vector>

namespace win {

// Splits one command line into arguments by the Windows rules
// (CommandLineToArgvW): blanks separate, quotes group, 2n backslashes before a
// quote give n backslashes and a quote, 2n+1 give n and a literal quote, and
// "" inside a quoted part gives a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
// The reverse: quotes an argument so that SplitCommandLine gives it back.
std::wstring QuoteArgument(const std::wstring& arg);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// ShellExecute results: > 32 success, <= 32 failure.
constexpr std::intptr_t SE_ERR_OOM = 0;
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_PNF = 3;
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;
constexpr std::intptr_t SE_OK = 42;

// Starts `file` with `parameters` (split by SplitCommandLine) in `directory`
// when file is an executable (a path, or a name found on PATH); opens it with
// xdg-open, as one argument, when it is a URL or a document. verb null or
// "open". The child is started with posix_spawn and not waited for.
std::intptr_t ShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file,
                           const wchar_t* parameters, const wchar_t* directory, int showCommand);

// Starts argv[0] (a path, or a name looked up on PATH) with the arguments in
// `directory` ("" keeps the current one). Returns the process id, or -1 with
// errno set.
int StartProcess(const std::vector<std::wstring>& argv, const std::wstring& directory);

// Where tests redirect xdg-open: RAVENSIGHT_OPENER names another program.
std::wstring DocumentOpener();

}  // namespace win
