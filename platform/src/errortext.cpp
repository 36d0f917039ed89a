/*
 * Turns an error code into its message text by a linear search of a fixed table, with a generated
 * text for any code not listed.
 */
#include "win/errortext.h"

namespace win {

namespace {

// The text points at a string literal, so an entry owns nothing.
struct Entry {
  DWORD code;
  const wchar_t* text;
};

// Searched front to back, so its order matters only if a code appeared twice: the first entry
// would win.
const Entry kTexts[] = {
    {0, L"The operation completed successfully."},
    {2, L"The system cannot find the file specified."},
    {3, L"The system cannot find the path specified."},
    {5, L"Access is denied."},
    {6, L"The handle is invalid."},
    {8, L"Not enough memory resources are available to process this command."},
    {11, L"An attempt was made to load a program with an incorrect format."},
    {87, L"The parameter is incorrect."},
    {126, L"The specified module could not be found."},
    {127, L"The specified procedure could not be found."},
    {170, L"The requested resource is in use."},
    {183, L"Cannot create a file when that file already exists."},
    {234, L"More data is available."},
    {259, L"No more data is available."},
    {288, L"Attempt to release mutex not owned by caller."},
    {298, L"Too many posts were made to a semaphore."},
    {1016,
     L"An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     L"read in, or write out, or flush, one of the files that contain the system's image of the "
     L"registry."},
    {1018, L"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1400, L"Invalid window handle."},
    {1407, L"Cannot find window class."},
    {1410, L"Class already exists."},
    {1411, L"Class does not exist."},
    {1412, L"Class still has open windows."},
    {1413, L"Invalid index."},
};

}  // namespace

// Returns a copy of the text; a code not listed, such as 42, gives "Unknown error 42." in decimal.
std::wstring GetErrorText(DWORD code) {
  for (const Entry& e : kTexts)
    if (e.code == code) return e.text;
  return L"Unknown error " + std::to_wstring(code) + L".";
}

}  // namespace win
