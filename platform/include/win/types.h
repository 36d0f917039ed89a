// Basic Win32 vocabulary used by the code above the platform layer.
// Our own declarations: sizes follow Linux (wchar_t is 32 bits, LPARAM is 64).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Opaque handles. Window handles are numbers from a table and never reused;
// the others point to objects of the layer.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HANDLE__;
using HANDLE = HANDLE__*;
struct HICON__;
using HICON = HICON__*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Error codes (GetLastError, registry results).
constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_PATH_NOT_FOUND = 3;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr long ERROR_BAD_FORMAT = 11;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_MOD_NOT_FOUND = 126;
constexpr long ERROR_PROC_NOT_FOUND = 127;
constexpr long ERROR_ALREADY_EXISTS = 183;
constexpr long ERROR_NOT_OWNER = 288;
constexpr long ERROR_TOO_MANY_POSTS = 298;
constexpr long ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr long ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr long ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr long ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr long ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr long ERROR_INVALID_INDEX = 1413;

// Per-thread last error, as GetLastError/SetLastError.
DWORD GetLastError();
void SetLastError(DWORD code);

}  // namespace win
