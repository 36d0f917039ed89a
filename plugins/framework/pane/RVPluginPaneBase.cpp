/*
 * Implements the pane base: the constructor routes every message of the widget's own window to the
 * virtual OnMessage, and MarkDirty and ClearDirty keep the host's Apply and Reset buttons in step
 * with the dirty flag.
 */
#include "RVFramework/RVPluginPaneBase.h"

#include "RVFramework/RVPluginModule.h"
#include "RVHostApi/RVPluginMessages.h"
#include "win/window.h"

#include <QKeyEvent>

RVPluginPaneBase::RVPluginPaneBase(std::wstring title, const Traits& traits, win::HWND hostWindow)
    : QWidget(nullptr),
      m_title(std::move(title)),
      m_traits(traits),
      m_hostWindow(hostWindow),
      m_window(this, [this](win::UINT msg, win::WPARAM w, win::LPARAM l, bool& handled) {
        return OnMessage(msg, w, l, handled);
      }) {
  setObjectName(QStringLiteral("dlg%1").arg(traits.templateId));
  // Hidden until the host has made it a child of its pane area.
  hide();
}

RVPluginPaneBase::~RVPluginPaneBase() = default;

// Base answer: nothing handled, so a derived pane's OnMessage falls back here for the messages it
// does not take.
win::LRESULT RVPluginPaneBase::OnMessage(win::UINT, win::WPARAM, win::LPARAM, bool& handled) {
  handled = false;
  return 0;
}

// Resolved at each call, so a pane made with a null host window follows the window known from
// init.
win::HWND RVPluginPaneBase::HostWindow() const { return m_hostWindow ? m_hostWindow : GetHostWindow(); }

void RVPluginPaneBase::SendApplyResetEnable(bool on) {
  win::HWND host = HostWindow();
  if (!host) return;
  win::SendMessage(host, RVHM_PLUGINAPPLYENABLE, on ? 1 : 0, 0);
  win::SendMessage(host, RVHM_PLUGINRESETENABLE, on ? 1 : 0, 0);
}

void RVPluginPaneBase::MarkDirty() {
  if (m_dirty) return;
  m_dirty = true;
  SendApplyResetEnable(true);
}

void RVPluginPaneBase::ClearDirty() {
  // Sends both messages even when the flag was already clear.
  m_dirty = false;
  SendApplyResetEnable(false);
}

void RVPluginPaneBase::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // a pane is never closed from the keyboard
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}
