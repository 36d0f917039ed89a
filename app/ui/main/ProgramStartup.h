// The program's start-up from the splash to the shown main window, and its
// ordered teardown. main() runs the steps around it (settings migration,
// single instance, sockets, libcurl and SASL) and the loop between.
//
// The order in main: the command line (startup/CommandLine), the
// single-instance guard (win::SingleInstance: a second instance tells the first
// and ends without opening the store; when the first does not answer within 10
// s, its GUI thread held, the second says so, on stderr and in a box that a
// termination closes; a first instance only busy that answers later closes the
// box with its answer), the store's check on a thread of its own
// (win::RegCheckStoreInBackground: the start goes on reading, every write waits
// for its verdict), the settings migration (the first instance only; an
// up-to-date store is only read), the COM registration switches, sockets,
// libcurl and SASL, then Run.
//
// Run: the splash, the main window and its message window, EngineHost::Install
// for it, the plug-ins (then those of "plgpath") while SettingsPreload reads
// the saved servers' settings on a few threads (it begins once the store's
// check is over), "Handling Saved Servers", the check's result
// (SettingsStoreReport, shown with the other start-up errors),
// CRavensightDlg::Initialize (the load takes what was read, and the server
// keys' names as the reading listed them, inside its transaction, only when
// win::RegStateMark shows that nothing was committed since the reading began),
// the window shown unless "ShowMainDialog" is 0 and a tray is there, or a
// termination came during the start (then it is never shown: Run posts it the
// termination and the loop ends at once), the splash hidden (it stays up while
// the saved servers load), and RVError::SetParent.
//
// A termination early in a start is kept: the handler begins the shutdown at
// once, the plug-in files' trials end (helpers killed), the scan loads no
// further file (nor attaches the extenders), "plgpath" is not scanned, the load
// and the tree's build stop on it (EngineHost::Install clears only the request
// an earlier engine ended with, for tests that start the program again).
// Shutdown is the main window, then EngineHost::Shutdown, then the rest in
// reverse; once everything is saved, win::RegCloseStore folds the store's log
// into its file. The last step, Finish, removes the GUI bridge (which runs what
// is still queued for the GUI thread, such as a report from a mail send aborted
// at exit) before it frees the error reporter those reports point at.
//
// A quit that has begun ends the process within 2 s, whatever plug-in code
// holds its threads: main starts the deadline (win::StartQuitDeadline) before
// any plug-in code runs; the Quit command arms it once no unsaved change holds
// it (win::ArmQuitDeadline), a termination signal through BeginShutdown. The
// store's commits are durable as they are made, so nothing committed is lost;
// the quit's own writes (the list's order, the window's place) come before any
// plug-in's pane, removal or teardown, and what the quit had not done by the
// deadline (removals not told, the log not folded, which the next open does) is
// cut short; a quit of 100,000 servers on a busy machine can reach it too. A
// load cut short so leaves its mark, and the next start refuses that file.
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
