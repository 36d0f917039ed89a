// The bridge between the layer and Qt: the GUI thread's message queue drained
// from the Qt event loop, the Qt prompter, windows bound to widgets, icons.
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
