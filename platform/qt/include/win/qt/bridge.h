// The bridge between the layer and Qt: the GUI thread's message queue drained
// from the Qt event loop, the Qt prompter, windows bound to widgets, icons.
//
// One thread runs the user interface. win::qt::InstallGuiBridge() (after the
// QApplication exists) marks the calling thread with SetGuiThread() and
// installs its wake hook; RemoveGuiBridge() undoes both before the application
// goes, running what is still queued (ClearGuiThread()).
//
// - The wake hook (SetThreadWakeHook, one per thread, set by the thread) is
//   called on whichever thread queues a message for it. The bridge's hook posts
//   one Qt event to a QObject of the GUI thread whose handler calls
//   PumpPendingMessages. Calls are coalesced: after one, the hook is called
//   again only once the thread has started draining its queue, so a flood of
//   posts costs Qt one event. Qt's modal loops (QDialog::exec, QMessageBox,
//   QEventLoop) deliver that event too, so the layer's messages keep flowing
//   while a dialog is open. win::qt::IsQueueWake(event) tells that event: an
//   event filter that keeps the queue waiting swallows it and posts it again to
//   the same receiver when it is done (no other comes until the queue is
//   drained).
// - CallOnGuiThread(fn) runs fn on the GUI thread and returns after it:
//   directly when called there, else as a message sent to an internal window of
//   the GUI thread. Being a sent message, it also runs while the GUI thread is
//   blocked in a SendMessage to the caller, and it may overtake queued posts.
//   An exception thrown by fn is rethrown on the caller.
// - PostToGuiThread(fn) queues fn and returns; tasks and posted messages to GUI
//   windows run in the order they were queued.
// - Without a GUI thread (headless tests, tools, after RemoveGuiBridge, or when
//   the GUI thread has ended) both run fn at once on the caller.
// - BindWidget(hwnd, widget) records which QWidget shows a window;
//   WidgetFromWindow gives it back, or null once the window or the widget is
//   gone. Use it on the GUI thread.
#pragma once

#include "win/prompter.h"
#include "win/types.h"

#include <QIcon>

class QEvent;
class QWidget;

namespace win::qt {

// Call once on the GUI thread after the QApplication exists: marks the thread
// as the GUI thread and wakes the Qt loop whenever a message is queued for it,
// so that modal Qt loops keep dispatching the layer's messages too.
void InstallGuiBridge();
// Undo before the QApplication goes away.
void RemoveGuiBridge();
// The event that wakes the Qt loop to drain the queue. An event filter that
// keeps the queue waiting for a while swallows it and posts it again to the
// same receiver when it is done: no other wake comes until the queue drains.
bool IsQueueWake(const QEvent* event);

// What a user gives (keys, the mouse, shortcuts, drags): the input that a
// program busy or waiting for an answer keeps from its other windows.
bool IsUserInput(const QEvent* event);
// The tray's own icon on X11 (a widget of Qt's): its clicks open the tray menu.
bool IsTrayIcon(const QWidget* widget);

// A visible window is a QWidget that owns an HWND; the binding lets code that
// holds the HWND (a parent, an owner) reach the widget.
void BindWidget(HWND hwnd, QWidget* widget);
void UnbindWidget(HWND hwnd);
QWidget* WidgetFromWindow(HWND hwnd);

QIcon ToQIcon(HICON icon);

// Message boxes and choosers as Qt dialogs (on the GUI thread). They take
// the input as modal dialogs do, but leave the other windows unblocked
// for Qt: the window manager's close of the main window, the tray icon and
// its menu still reach the program, so that a quit is never held by an
// open question. CloseOpen answers a box IDCANCEL, whatever its buttons.
class QtPrompter : public Prompter {
 public:
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                 UINT type) override;
  bool ChooseFile(const FileChooserRequest& request, std::wstring& path) override;
  bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                    std::wstring& path) override;
  void CloseOpen() override;
};

}  // namespace win::qt
