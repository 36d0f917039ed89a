/*
 * Builds the update-found question as a Qt dialog widget and ties it to a native window handle.
 * Create wraps the widget in a WidgetWindow once and records the main window to tell. Every answer
 * path ends in OnYes or OnNo: the buttons, Enter, Escape and the title bar's close. Both apply the
 * stop-checking box and then call DestroyWindow. DestroyWindow hides the widget, drops the wrapper
 * and posts WM_RV_CLOSE_UPDATE_FOUND to the main window; a second call does nothing.
 */
#include "update/CUpdateFoundDlg.h"

#include "RVServices/SaveFailure.h"
#include "main/MainWindowMessages.h"
#include "panes/WidgetWindow.h"
#include "settings/RVAppSettings.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CUpdateFoundDlg::CUpdateFoundDlg() : QWidget(nullptr, Qt::Dialog) {
  setObjectName("ctl147");
  setWindowTitle("Update");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel("An update to Ravensight has been found.\nWould you like to open its download page?", this);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  auto* yes = new QPushButton("Yes", this);
  yes->setObjectName("ctl1");
  yes->setDefault(true);
  auto* no = new QPushButton("No", this);
  no->setObjectName("ctl2");
  buttons->addStretch(1);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  layout->addLayout(buttons);
  m_stopChecking = new QCheckBox("Stop Checking for Updates", this);
  // With kStopCheckingId this gives "ctl1158", following the buttons' "ctlN" names.
  m_stopChecking->setObjectName(QString("ctl%1").arg(kStopCheckingId));
  layout->addWidget(m_stopChecking);
  connect(yes, &QPushButton::clicked, this, [this] { OnYes(); });
  connect(no, &QPushButton::clicked, this, [this] { OnNo(); });
}

CUpdateFoundDlg::~CUpdateFoundDlg() {
  // The window may still exist when the program ends with the dialog open;
  // the main window is going then and needs no word.
  m_mainWindow = nullptr;
  DestroyWindow();
}

bool CUpdateFoundDlg::Create(win::HWND mainWindow, QWidget* owner) {
  // A second Create while a window exists fails and keeps the first.
  if (IsWindow()) return false;
  auto window = std::make_unique<WidgetWindow>(this, nullptr);
  // A wrapper without a handle is dropped, and no main window is recorded.
  if (!window->Get()) return false;
  m_window = std::move(window);
  m_mainWindow = mainWindow;
  // Qt::Dialog keeps it a separate window above owner rather than a child drawn inside it.
  if (owner) setParent(owner, Qt::Dialog);
  return true;
}

bool CUpdateFoundDlg::IsWindow() const { return m_window != nullptr; }

win::HWND CUpdateFoundDlg::GetHwnd() const { return m_window ? m_window->Get() : nullptr; }

void CUpdateFoundDlg::DestroyWindow() {
  if (!m_window) return;
  hide();
  m_window.reset();
  if (m_mainWindow) win::PostMessage(m_mainWindow, mainwnd::WM_RV_CLOSE_UPDATE_FOUND, 0, 0);
}

void CUpdateFoundDlg::StopChecking() {
  // Unticked, nothing changes. Ticked, the stored check is switched off and the thread's interval
  // set to never. A failed save is reported, but the callers still close the dialog.
  if (!m_stopChecking->isChecked()) return;
  RVAppSettings* settings = RVAppSettings::GetInstance();
  settings->BeginEdit();
  settings->SetEnabled(false);
  SilentUpdateCheckThread::GetInstance()->SetInterval(UPDATE_INTERVAL_NEVER);
  if (settings->EndEdit() != RV_OK) ReportSaveFailure();
}

void CUpdateFoundDlg::OnYes() {
  // The accept message goes to the update thread's notify window before the settings edit and the
  // closing.
  win::PostMessage(SilentUpdateCheckThread::GetInstance()->GetNotifyWindow(), mainwnd::WM_RV_UPDATE_ACCEPTED, 0, 0);
  StopChecking();
  DestroyWindow();
}

void CUpdateFoundDlg::OnNo() {
  StopChecking();
  DestroyWindow();
}

void CUpdateFoundDlg::closeEvent(QCloseEvent* event) {
  // Closing from the title bar answers No.
  event->ignore();
  // The event is ignored, so Qt does not close the widget itself; DestroyWindow hides it. After
  // DestroyWindow, a further close does nothing.
  if (IsWindow()) OnNo();
}

void CUpdateFoundDlg::keyPressEvent(QKeyEvent* event) {
  // A plain widget has no default button: Enter answers as Yes would.
  if (event->key() == Qt::Key_Escape) OnNo();
  else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) OnYes();
  else QWidget::keyPressEvent(event);
}
