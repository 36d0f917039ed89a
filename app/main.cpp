// Ravensight: start-up in its fixed order, the message loop and an ordered
// shutdown before main returns (nothing is left to static destructors).
//
// main turns the malloc's fast bins off: their pass over every freed block at
// the first large free made quitting with a large list a third longer. It turns
// on LeftToExit, since its quit always ends the process. It alone installs the
// plug-in fault handler (PluginFault) and turns the load marks on
// (PluginLoadMark::Enable), and starts the quit's deadline
// (win::StartQuitDeadline) before any plug-in code runs. The command line's COM
// registration switches -RegServer and -UnregServer are accepted and register
// nothing (no COM here): the program ends with 0 as after registering.
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "RVServices/RegUpdaterTool.h"
#include "email/ToolEmail.h"
#include "host/LeftToExit.h"
#include "host/ProgramFiles.h"
#include "main/CRavensightDlg.h"
#include "main/LaterStart.h"
#include "main/MainWindowMessages.h"
#include "main/ProgramStartup.h"
#include "main/TerminationSignals.h"
#include "plugcheck/PluginTrial.h"
#include "plugins/PluginFault.h"
#include "plugins/PluginFileCheck.h"
#include "plugins/PluginLoadMark.h"
#include "startup/CommandLine.h"
#include "startup/InfoSwitches.h"
#include "win/instance.h"
#include "win/prompter.h"
#include "win/qt/bridge.h"
#include "win/qt/tray.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/signalstate.h"
#include "win/text.h"
#include "win/tray.h"
#include "win/window.h"
#include "win/winsock.h"

#include <QApplication>

#include <curl/curl.h>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <memory>

namespace {

// From the quit's start to the process's end at most, whatever plug-in code
// does: under three seconds with the process's own exit on a busy machine.
constexpr std::chrono::milliseconds kQuitBound{2000};

// A start the program made of itself (again without a plug-in file, or to
// show why its restarts ended) comes with the termination signals blocked
// across the exec (PluginLoadMark): once they are handled, one sent
// meanwhile is taken, and the handling is kept with them unblocked.
void TakeTerminationsHeldAcrossExec() {
  if (!std::getenv(PluginLoadMark::kRestartedFor) && !std::getenv(PluginLoadMark::kEndedNote)) return;
  sigset_t terminations;
  sigemptyset(&terminations);
  for (const int signal : win::kTerminationSignals) sigaddset(&terminations, signal);
  pthread_sigmask(SIG_UNBLOCK, &terminations, nullptr);
  win::KeepSignalHandling();
}

// Without its folder no instance is kept: a later start would not find this
// one and both would write one settings file. Said at once and with the
// start's errors.
std::wstring NoInstanceText() {
  const std::wstring text =
      L"Ravensight cannot make sure it runs only once: the folder " +
      win::Utf8ToWide(win::SingleInstance::RuntimeFolderPath()) +
      L" is not a folder of yours alone (mode 0700), or cannot be made or written. This start goes on, but a later "
      L"start would not find it and both would use one settings file. Quit, then remove that folder or give it to "
      L"yourself alone (chmod 700), or set XDG_RUNTIME_DIR to a folder of your own, and start Ravensight again.";
  const std::string line = "Ravensight: " + win::WideToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return text;
}

// A start made only to show why the program's restarts ended (a plug-in
// that threw or hung at each of them): nothing else of the program runs.
// A termination request closes the window.
bool ShowEndedNote() {
  const char* note = std::getenv(PluginLoadMark::kEndedNote);
  if (!note) return false;
  std::wstring text = win::Utf8ToWide(note);
  unsetenv(PluginLoadMark::kEndedNote);
  if (!text.empty()) text[0] = static_cast<wchar_t>(std::towupper(text[0]));
  if (!win::IsShuttingDown())
    win::MessageBox(nullptr, text, L"Ravensight", win::MB_OK | win::MB_ICONERROR | win::MB_TOPMOST);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Started as its own plug-in trial helper: that alone, before anything of
  // the program runs.
  if (PluginTrial::Asked(argc, argv)) return PluginTrial::Main(argc - 1, argv + 1);
  // --help and --version answer and end: no display, store or instance.
  if (const auto status = InfoSwitches::Answer(argc, argv)) return *status;
  // Windows carry the desktop entry's name: a desktop groups them with it.
  QGuiApplication::setDesktopFileName(ProgramFiles::kDesktopEntry);
  PluginFileCheck::SetProgramHelper(PluginTrial::kArgument);
  // Small blocks are merged with their neighbours as they are freed, not
  // kept in fast bins for a later pass: that pass over every server's
  // blocks, at the first large free of the quit, was a third of quitting
  // with 100,000 servers. Reuse of small blocks goes through the per-thread
  // cache all the same.
  mallopt(M_MXFAST, 0);
  // This process ends at its quit: the servers' memory goes with it.
  LeftToExit::SetEnabled(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ravensight");
  QApplication::setQuitOnLastWindowClosed(false);
  win::qt::InstallGuiBridge();
  win::SetPrompter(std::make_shared<win::qt::QtPrompter>());
  // A termination request (the session ending, Ctrl+C) closes the main
  // window as Quit does, also when it comes during the start-up, but asks
  // nothing: unapplied edits are dropped, what was applied is saved.
  std::unique_ptr<CRavensightDlg> dialog;
  bool terminate = false;
  TerminationSignals termination([&dialog, &terminate] {
    terminate = true;
    if (dialog) win::PostMessage(dialog->GetHwnd(), mainwnd::WM_RV_TERMINATE, 0, 0);
    // A later start telling what the first does, or the window of why the
    // restarts ended: its box goes.
    else win::CloseOpenPrompts();
  });
  TakeTerminationsHeldAcrossExec();
  // Closed by the user, the chain's window ends with a failure; a
  // termination request ends it in order.
  if (ShowEndedNote()) return win::IsShuttingDown() ? 0 : 1;
  RVError::GetInstance();

  std::vector<std::wstring> arguments;
  for (const QString& argument : QApplication::arguments().mid(1))
    arguments.push_back(argument.toStdWString());
  CommandLineSwitches switches;
  CommandLine::ParseArguments(arguments, switches);

  win::RegisterWindowMessage(L"Ravensight 3 Startup Message");
  win::SingleInstance instance(L"Ravensight 3 Startup Mutex");
  bool proceed = true;
  std::wstring inItsPlace, noInstance;
  const win::InstanceClaim claim = instance.Claim();
  if (claim == win::InstanceClaim::Running)
    proceed = LaterStart::Run(instance, [&terminate] { return terminate; }, &inItsPlace) ==
              LaterStart::Outcome::kInItsPlace;
  else if (claim == win::InstanceClaim::Unavailable)
    noInstance = NoInstanceText();
  if (proceed) {
    // A later start meanwhile is told that this one starts.
    win::SingleInstance::SetIdleStatus(LaterStart::StartingNote());
    // Loads of plug-in files are marked beside the trials' verdicts (what
    // an earlier run left is read now), and a quit that has begun ends the
    // process within its bound whatever plug-in code holds.
    PluginLoadMark::Enable(PluginLoadMark::DefaultFile());
    // A crash in a plug-in's code is written there and names the file.
    PluginFault::Install();
    win::StartQuitDeadline(kQuitBound,
                           "Ravensight: the quit did not end within its bound (plugin code, or a very large list of "
                           "servers, held it); ending now.\n");
  }
  // Only the first instance opens the store: a later start, which just
  // hands over, must not write into the store the first one is using. The
  // check runs while the start-up goes on; every write waits for it, so a
  // damaged file is left alone.
  std::unique_ptr<QFRegTool> settingsRoot;
  if (proceed) {
    win::RegCheckStoreInBackground();
    auto updater = std::make_unique<RegUpdaterTool>();
    updater->BringRegistryUpToDate();
    updater.reset();
    settingsRoot = std::make_unique<QFRegTool>();
  }
  // No COM here: the registration switches have nothing to register and end
  // the program as they do after registering.
  if (proceed && std::any_of(arguments.begin(), arguments.end(), CommandLine::IsServerRegistrationSwitch))
    proceed = false;

  if (proceed) {
    win::SetTrayBackend(std::make_shared<win::qt::QtTrayBackend>());
    win::WSADATA wsa{};
    win::WSAStartup(0x0202, &wsa);
    curl_global_init(CURL_GLOBAL_ALL);
    ToolEmail::initSasl();

    // The start this one took over from another: told with the start's errors.
    if (!inItsPlace.empty()) RVError::GetInstance()->SetError(L"Ravensight", inItsPlace.c_str());
    if (!noInstance.empty()) RVError::GetInstance()->SetError(L"Ravensight", noInstance.c_str());
    dialog = ProgramStartup::Run(switches, &instance);
    win::SingleInstance::SetIdleStatus("");
    // The start's calls into plug-ins are no longer watched for a hang.
    PluginLoadMark::StartDone();
    if (dialog) {
      if (terminate) win::PostMessage(dialog->GetHwnd(), mainwnd::WM_RV_TERMINATE, 0, 0);
      app.exec();
    }
    ProgramStartup::Shutdown(dialog, &instance);
    settingsRoot.reset();
    ProgramStartup::EndIfWorkersLeftRunning(&instance);
    // Everything is saved: the log is folded into the store file, which
    // alone then holds every change (a copy of it is the user's settings).
    win::RegCloseStore();
    win::SetTrayBackend(nullptr);
    curl_global_cleanup();
    ToolEmail::doneSasl();
    win::WSACleanup();
    instance.Release();
  }
  settingsRoot.reset();
  if (win::RegCheckingStore()) win::RegCheckStore();  // a start that ended early
  ProgramStartup::Finish();
  // The quit's work is done: what is left is the process's own end.
  win::QuitDone();
  return 0;
}
