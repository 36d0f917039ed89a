// rvplugcheck FILE: the trial load of one plug-in file, in a process of its
// own, before the program or rvprobe loads it (see win/modulecheck.h). The
// file is loaded as the host loads it at start (its init, its setup, its
// identity strings and capabilities, its teardown and unloading) and once
// more, as the first server added to it loads it; then the libraries it
// brought are listed on standard output and the process exits 0 without
// unloading anything. A fault or a hang in the file's code ends or holds
// this process only; its caller refuses the file.
#include "plugins/PluginHostWindow.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"
#include "win/module.h"
#include "win/modulecheck.h"
#include "win/text.h"
#include "win/window.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

constexpr wchar_t kWindowClass[] = L"RVPlugCheckHostWindow";

bool IsExtender(std::wstring path) {
  for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return path.size() >= 11 && path.compare(path.size() - 11, 11, L".rvpluginex") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  win::EndWithParent();
  if (argc != 2) {
    std::fputs("usage: rvplugcheck PLUGIN-FILE\n", stderr);
    return 2;
  }
  const std::wstring path = win::Utf8ToWide(argv[1]);
  const std::size_t slash = path.rfind(L'/');
  const std::wstring folder = slash == std::wstring::npos ? L"./" : path.substr(0, slash + 1);
  const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);

  win::SetGuiThread();
  win::WNDCLASS wc;
  wc.lpfnWndProc = &win::DefWindowProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);
  PluginHostWindow::Set(win::CreateWindow(kWindowClass, L"rvplugcheck", wc.hInstance));

  if (IsExtender(path))
    ServerPluginExtender(file, folder);
  else
    ServerPlugin(file, folder);
  win::PumpPendingMessages();
  // A file the host refuses is no fault of this check: the host says why.
  if (win::LoadLibrary(path)) {
    const std::string report = win::LoadedLibraryReport();
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  std::fflush(stdout);
  // Nothing unloaded, no static destructor: what the file left running is
  // not looked at.
  std::_Exit(0);
}
