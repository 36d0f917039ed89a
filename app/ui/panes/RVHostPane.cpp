/*
 * Parents each pane under the main window's pane parent and routes its message window into
 * OnMessage, which hands the three contract messages to overridable hooks. The dirty helpers keep
 * m_dirty and the main window's Apply and Reset buttons in step by sending the enable pair.
 * ServerFromMessage turns a raw wParam into a shared pointer that owns only when it matches the
 * selection.
 */
#include "panes/RVHostPane.h"

#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "win/window.h"

#include <QKeyEvent>

#include <stdexcept>

// With no main window the pane has no parent, and SendToMain later sends nothing and returns 0.
RVHostPane::RVHostPane(IMainWindow* mainWindow, std::wstring title, const Traits& traits)
    : QWidget(mainWindow ? mainWindow->GetPaneParent() : nullptr),
      m_main(mainWindow),
      m_title(std::move(title)),
      m_traits(traits),
      m_window(this, [this](win::UINT msg, win::WPARAM w, win::LPARAM l, bool& handled) {
        return OnMessage(msg, w, l, handled);
      }) {
  setObjectName(QStringLiteral("dlg%1").arg(traits.templateId));
  hide();
}

RVHostPane::~RVHostPane() = default;

void RVHostPane::SetTitle(const std::wstring& title) {
  if (!m_traits.titleSettable) throw std::invalid_argument("Doesn't accept setting of title");
  m_title = title;
}

win::LRESULT RVHostPane::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  // Set first so that only the default case has to clear it and pass the message on.
  handled = true;
  switch (msg) {
    case RVPN_SERVERCHANGED:
      OnServerChanged(wParam, lParam);
      return 0;
    case RVPN_APPLY:
      OnApply();
      return 0;
    case RVPN_RESET:
      OnReset();
      return 0;
    default:
      handled = false;
      return 0;
  }
}

win::LRESULT RVHostPane::SendToMain(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (!m_main) return 0;
  return win::SendMessage(m_main->GetWindow(), msg, wParam, lParam);
}

void RVHostPane::SendApplyResetEnable(bool on) {
  SendToMain(RVHM_APPLYENABLE, on ? 1 : 0, 0);
  SendToMain(RVHM_RESETENABLE, on ? 1 : 0, 0);
}

void RVHostPane::MarkDirty() {
  // Already dirty: the enable pair is not sent again, so repeated edits cost no messages.
  if (m_dirty) return;
  ForceDirty();
}

void RVHostPane::ForceDirty() {
  m_dirty = 1;
  SendApplyResetEnable(true);
}

void RVHostPane::ClearDirty() {
  m_dirty = 0;
  SendApplyResetEnable(false);
}

std::shared_ptr<MonitoredServerInfo> RVHostPane::ServerFromMessage(win::WPARAM wParam) {
  auto* raw = reinterpret_cast<MonitoredServerInfo*>(wParam);
  const auto& selected = RVPaneSelection::GetInstance()->GetSharedServer();
  // Matching the selection shares its ownership; any other pointer, null included, gets a no-op
  // deleter and is valid only while the message is handled.
  if (raw && selected.get() == raw) return selected;
  // Not the selection's record: borrowed for the message only.
  return std::shared_ptr<MonitoredServerInfo>(raw, [](MonitoredServerInfo*) {});
}

void RVHostPane::keyPressEvent(QKeyEvent* event) {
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
