// The program's start-up from the splash to the shown main window, and its
// ordered teardown. main() runs the steps around it (settings migration,
// single instance, sockets, libcurl and SASL) and the loop between.
#pragma once

#include "startup/CommandLine.h"

#include <memory>

class CRavensightDlg;
namespace win {
class SingleInstance;
}

namespace ProgramStartup {

// The splash shows how far the plug-in files' trials are ("Checking Plugins
// (12 of 51)"), each plug-in as it loads, then "Handling Saved Servers";
// the main window is made (its window before the plug-ins, which get it at
// init), the plug-ins load (then those of "plgpath"), the main window
// initialises (saved servers, tree, update check) and is shown unless
// "ShowMainDialog" is 0 and a tray is there (a later start meanwhile shows
// it all the same), or a termination came meanwhile (then it quits unseen);
// never before: a later start's request brings the splash forward. Then the
// splash goes and the
// error window gets its parent. Null when
// the main window could not be made ("Could not create Ravensight Dialog"
// has been shown). `instance` (may be null) hands later starts to the window.
std::unique_ptr<CRavensightDlg> Run(const CommandLineSwitches& switches, win::SingleInstance* instance);

// Makes queries, mail sends and uploads in flight give up (the process's
// shutdown request), deletes the main window, then tears the engine down in
// order.
void Shutdown(std::unique_ptr<CRavensightDlg>& dialog, win::SingleInstance* instance);

// After Shutdown: when a plug-in worker given up on is still running (held
// in a name lookup) or a web output pass is (held by its files), the lock is given up, the store closed and output
// flushed, and the process ends here with exit code 0, before the cleanup and
// static destructors that the worker could still run into. Returns otherwise.
void EndIfWorkersLeftRunning(win::SingleInstance* instance);

// The last step, while the QApplication exists: the GUI bridge goes first,
// running what is still queued for the GUI thread (reports that workers made
// while closing point at the error reporter), then the error reporter.
void Finish();

}  // namespace ProgramStartup
