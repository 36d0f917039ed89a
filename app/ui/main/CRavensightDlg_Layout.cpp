// Fixed and resizable mode, and the window state kept in the settings root:
// "MainWindowTop", "MainWindowLeft", "ResizableDialogWidth" and
// "ResizableDialogHeight". Sizes are client sizes: the frame around them is
// the window manager's. Only a window that was shown has a place of its own
// to store.
#include "main/CRavensightDlg.h"

#include "RVServices/QFRegTool.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSizeGrip>

#include <cstdint>

namespace {

// The extra room a resizable pane needs at least.
constexpr int kResizableExtraWidth = 42;
constexpr int kResizableExtraHeight = 10;

unsigned long AsDword(int value) { return static_cast<std::uint32_t>(value); }

}  // namespace

void CRavensightDlg::SetResizableMode(bool resizable) {
  m_sizingByProgram = true;
  if (resizable) {
    setMinimumSize(m_fixedWidth + kResizableExtraWidth, m_fixedHeight + kResizableExtraHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(m_resizableWidth, m_resizableHeight);
    m_grip->show();
  } else {
    setFixedSize(m_fixedWidth, m_fixedHeight);
    m_grip->hide();
  }
  m_resizable = resizable;
  m_sizingByProgram = false;
}

void CRavensightDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A size the user chose in resizable mode is kept for the next resizable
  // pane; the sizes the program sets itself are not the user's.
  if (m_resizable && !m_sizingByProgram && event->size() != event->oldSize()) {
    m_resizableWidth = event->size().width();
    m_resizableHeight = event->size().height();
    EnsureSelectionVisible();
  }
}

void CRavensightDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_wasShown = true;
}

void CRavensightDlg::LoadPlacement() {
  QFRegTool reg;
  if (reg.OpenKey() != 0) return;
  int top = 0;
  if (reg.GetDword(L"MainWindowTop", top) == 0) {
    int left = 0;
    if (reg.GetDword(L"MainWindowLeft", left) == 0) {
      QScreen* screen = QGuiApplication::primaryScreen();
      const QRect work = screen ? screen->availableVirtualGeometry() : QRect();
      if (!work.isValid() || (left < work.right() + 1 && top < work.bottom() + 1)) move(left, top);
    }
    int width = 0;
    if (reg.GetDword(L"ResizableDialogWidth", width) == 0) {
      m_resizableWidth = width;
      int height = 0;
      if (reg.GetDword(L"ResizableDialogHeight", height) == 0) m_resizableHeight = height;
    }
  }
  reg.CloseKey();
}

void CRavensightDlg::SaveWindowState() {
  // A quit before the window was ever shown (a termination during the
  // start): its pos() is no place anybody chose, and its sizes are the
  // stored ones or the template's. What is stored stays for the next start.
  if (!m_wasShown) return;
  QFRegTool reg;
  if (reg.OpenKey() != 0) return;
  // Each value only when the one before it was written.
  const QPoint place = pos();
  if (reg.AddDword(L"MainWindowTop", AsDword(place.y())) == 0 &&
      reg.AddDword(L"MainWindowLeft", AsDword(place.x())) == 0 &&
      reg.AddDword(L"ResizableDialogWidth", AsDword(m_resizableWidth)) == 0) {
    reg.AddDword(L"ResizableDialogHeight", AsDword(m_resizableHeight));
  }
  reg.CloseKey();
}
