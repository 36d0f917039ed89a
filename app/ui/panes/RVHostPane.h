// The base of the host's own panes: a hidden child widget of the main window
// that owns a message window (the pane's HWND), answers the pane slots from
// fixed traits, and keeps the dirty flag that Apply and Reset mirror.
//
// Controls are found by objectName "ctl<id>", the pane itself is "dlg<id>"
// after its template. Enter and Escape inside a pane do nothing: a pane is
// never closed by them.
#pragma once

#include "panes/IMainWindow.h"
#include "panes/IRVPane.h"
#include "panes/WidgetWindow.h"
#include "servers/MonitoredServerInfo.h"
#include "win/types.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class RVHostPane : public QWidget, public IRVPane {
 public:
  struct Traits {
    int templateId = 0;
    int buttonMode = 1;
    bool resizable = false;
    int ownerKind = RV_PANEOWNER_HOST;
    bool titleSettable = false;
  };

  RVHostPane(IMainWindow* mainWindow, std::wstring title, const Traits& traits);
  ~RVHostPane() override;
  RVHostPane(const RVHostPane&) = delete;
  RVHostPane& operator=(const RVHostPane&) = delete;

  const std::wstring* GetName() override { return &m_title; }
  int GetButtonMode() override { return m_traits.buttonMode; }
  win::HWND GetWindow() override { return m_window.Get(); }
  bool IsResizable() override { return m_traits.resizable; }
  void Prepare() override {}
  // Throws std::invalid_argument for a pane with a fixed title.
  void SetTitle(const std::wstring& title) override;
  int GetOwnerKind() override { return m_traits.ownerKind; }

  bool IsDirty() const { return m_dirty != 0; }

  static QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }
  // Names a control after its id and returns it.
  template <typename W>
  static W* Named(W* widget, int id) {
    widget->setObjectName(ControlName(id));
    return widget;
  }

 protected:
  // The pane's window procedure; unhandled messages go to DefWindowProc.
  // This one hands the pane contract's messages to the three below.
  virtual win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled);
  // RVPN_SERVERCHANGED (the server record, the flags), RVPN_APPLY and
  // RVPN_RESET; by default nothing is done.
  virtual void OnServerChanged(win::WPARAM server, win::LPARAM flags) {}
  virtual void OnApply() {}
  virtual void OnReset() {}

  IMainWindow* MainWindow() const { return m_main; }
  win::LRESULT SendToMain(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  // RVHM_APPLYENABLE then RVHM_RESETENABLE with wParam on ? 1 : 0.
  void SendApplyResetEnable(bool on);
  // Sets the flag and enables Apply and Reset, unless it was set already.
  void MarkDirty();
  // Sets the flag and enables them in any case.
  void ForceDirty();
  void ClearDirty();
  // The flag alone, nothing sent.
  void SetDirtyFlag(int flag) { m_dirty = flag; }

  // The server record of an RVPN_SERVERCHANGED: the selection's shared
  // record when wParam names it, so the pane may keep it.
  static std::shared_ptr<MonitoredServerInfo> ServerFromMessage(win::WPARAM wParam);

  void keyPressEvent(QKeyEvent* event) override;

 private:
  IMainWindow* m_main;
  std::wstring m_title;
  Traits m_traits;
  int m_dirty = 0;
  WidgetWindow m_window;  // last: gone before the rest
};
