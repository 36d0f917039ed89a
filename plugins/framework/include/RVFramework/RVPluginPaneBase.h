// The base of a plug-in's pane (the Admin pane, the settings panes): a
// hidden top-level QWidget that owns its HWND, answers the pane slots from
// fixed traits, and keeps the dirty flag that the host's Apply and Reset
// buttons mirror. The host makes the widget a child of its pane area the
// first time it shows it and sends the pane RVPN_APPLY and RVPN_RESET; the
// plug-in's message window sends it RVPN_SHOWSERVER.
//
// Controls are found by objectName "ctl<id>", the pane itself is "dlg<id>"
// after its template. Enter and Escape inside a pane do nothing: a pane is
// never closed by them. GUI thread only.
#pragma once

#include "RVHostApi/IRVPluginPane.h"
#include "win/qt/widget_window.h"
#include "win/types.h"

#include <QString>
#include <QWidget>

#include <string>

class RVPluginPaneBase : public QWidget, public IRVPluginPane {
 public:
  struct Traits {
    int templateId = 0;
    // 1: no Apply/Reset; 2: the host shows them.
    int buttonMode = 2;
    bool resizable = false;
  };

  // hostWindow receives RVHM_PLUGINAPPLYENABLE and RVHM_PLUGINRESETENABLE;
  // null means the window the plug-in was given at init.
  RVPluginPaneBase(std::wstring title, const Traits& traits, win::HWND hostWindow = nullptr);
  ~RVPluginPaneBase() override;
  RVPluginPaneBase(const RVPluginPaneBase&) = delete;
  RVPluginPaneBase& operator=(const RVPluginPaneBase&) = delete;

  const std::wstring* GetName() override { return &m_title; }
  int GetButtonMode() override { return m_traits.buttonMode; }
  win::HWND GetWindow() override { return m_window.Get(); }
  bool IsResizable() override { return m_traits.resizable; }
  void Prepare() override {}

  bool IsDirty() const { return m_dirty; }

  static QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }
  // Names a control after its id and returns it.
  template <typename W>
  static W* Named(W* widget, int id) {
    widget->setObjectName(ControlName(id));
    return widget;
  }

 protected:
  // The pane's window procedure; unhandled messages go to DefWindowProc.
  virtual win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled);

  win::HWND HostWindow() const;
  // RVHM_PLUGINAPPLYENABLE then RVHM_PLUGINRESETENABLE with wParam on ? 1 : 0.
  void SendApplyResetEnable(bool on);
  // Sets the flag and enables Apply and Reset, unless it was set already.
  void MarkDirty();
  // Clears the flag and disables them.
  void ClearDirty();

  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::wstring m_title;
  Traits m_traits;
  win::HWND m_hostWindow;
  bool m_dirty = false;
  win::qt::WidgetWindow m_window;  // last: gone before the rest
};
