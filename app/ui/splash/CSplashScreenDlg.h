// The topmost splash window shown while the plug-ins and the saved servers
// load. It names each plug-in as it is added: whoever loads them registers
// the splash for the loader's plug-in-added aspect with the source of the
// plug-in's name (ObservePluginsAdded).
//
// It is shown and painted once the window system has exposed it, waited for at
// most 1 s, since the loading after it holds the GUI thread and a paint before
// the exposure shows nothing. While the files are tried it says "Checking
// Plugins (12 of 51)", repainted with each verdict, since the trials hold the
// GUI thread. Each name stays 30 ms, so the settings preload is mostly done
// when the plug-ins are.
#pragma once

#include "RVServices/Aspect.h"
#include "RVServices/IObserver.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>

class QLabel;

class CSplashScreenDlg : public QWidget, public IObserver {
 public:
  static constexpr int kTextId = 1089;

  CSplashScreenDlg();
  ~CSplashScreenDlg() override;

  // Shows the window and waits (a bounded while) until the window system
  // has exposed it, then paints it: the loading after this holds the GUI
  // thread, and a paint before the exposure never reaches the screen.
  void ShowPainted();
  // Puts text into the step line and repaints at once.
  void SetText(const std::wstring& text);
  // "Checking Plugins (12 of 51)" while the plug-in files are tried; true
  // when the text changed (and was repainted).
  bool ShowCheckProgress(std::size_t tried, std::size_t total);
  // On aspect, shows currentName() and pauses 30 ms so it can be read.
  void ObservePluginsAdded(const Aspect& aspect, std::function<std::wstring()> currentName);
  void Notify(Subject* subject, const Aspect& aspect) override;
  // Centres the window on the screen it is on.
  void CenterWindow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* m_text = nullptr;
  Aspect m_pluginAdded;
  std::function<std::wstring()> m_currentName;
};
