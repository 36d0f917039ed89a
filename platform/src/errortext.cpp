#include "win/errortext.h"

namespace win {

std::wstring GetErrorText(DWORD code) {
  switch (code) {
    case 0:
      return L"The operation completed successfully.";
    case 2:
      return L"The system cannot find the file specified.";
    case 3:
      return L"The system cannot find the path specified.";
    case 5:
      return L"Access is denied.";
    case 6:
      return L"The handle is invalid.";
    case 8:
      return L"Not enough memory resources are available to process this command.";
    case 11:
      return L"An attempt was made to load a program with an incorrect format.";
    case 87:
      return L"The parameter is incorrect.";
    case 126:
      return L"The specified module could not be found.";
    case 127:
      return L"The specified procedure could not be found.";
    case 170:
      return L"The requested resource is in use.";
    case 183:
      return L"Cannot create a file when that file already exists.";
    case 234:
      return L"More data is available.";
    case 259:
      return L"No more data is available.";
    case 288:
      return L"Attempt to release mutex not owned by caller.";
    case 298:
      return L"Too many posts were made to a semaphore.";
    case 1016:
      return L"An I/O operation initiated by the registry failed unrecoverably. The registry "
             L"could not read in, or write out, or flush, one of the files that contain the "
             L"system's image of the registry.";
    case 1018:
      return L"Illegal operation attempted on a registry key that has been marked for deletion.";
    case 1400:
      return L"Invalid window handle.";
    case 1410:
      return L"Class already exists.";
    case 1407:
      return L"Cannot find window class.";
    case 1411:
      return L"Class does not exist.";
    case 1412:
      return L"Class still has open windows.";
    case 1413:
      return L"Invalid index.";
    default:
      return L"Unknown error " + std::to_wstring(code) + L".";
  }
}

}  // namespace win
