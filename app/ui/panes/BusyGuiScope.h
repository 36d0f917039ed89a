// Long work on the GUI thread (an import of thousands of servers). While a
// scope lives, Breathe() lets the windows paint now and then and keeps the
// ways to quit open: widgets marked as quit paths (the Quit button, the tray
// menu) and the tray icons take input, and a window can still be closed;
// every other input is swallowed, so nothing starts other work or re-enters
// this one. The layer's messages wait for the end of the work, but for the
// ranges a window asked to answer (the tray icons' clicks, which open the
// tray menu). What a quit path does during the work is its own to decide:
// it sees Active() and must not tear down what the work is using.
//
// Breathe, called between steps, lets events through every 50 ms. The main
// window's Quit during the work begins the shutdown and posts itself a
// termination, which comes once the work, stopped at its next step, has left
// the stack.
#pragma once

#include "win/types.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

class BusyGuiScope final : public QObject {
 public:
  BusyGuiScope();
  ~BusyGuiScope() override;
  BusyGuiScope(const BusyGuiScope&) = delete;
  BusyGuiScope& operator=(const BusyGuiScope&) = delete;

  // A scope lives (GUI thread).
  static bool Active();
  // The widget and its children take input during the work.
  static void MarkQuitPath(QWidget* widget);
  // Messages posted to `hwnd` from `first` to `last` are handled during the
  // work; Forget at the window's end.
  static void AnswerDuringWork(win::HWND hwnd, win::UINT first, win::UINT last);
  static void Forget(win::HWND hwnd);

  // Events, at most every 50 ms; cheap between. Call between steps of the
  // work, where nothing is half done.
  void Breathe();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::chrono::steady_clock::time_point m_last;
  // The queue's wake, swallowed during the work and posted again at its end.
  QPointer<QObject> m_heldWake;
  int m_wakeType = 0;
};
