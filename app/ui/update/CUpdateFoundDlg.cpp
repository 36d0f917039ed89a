#include "update/CUpdateFoundDlg.h"

#include "main/MainWindowMessages.h"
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

namespace {

constexpr const wchar_t* kClassName = L"RavensightUpdateFound";

}  // namespace

CUpdateFoundDlg::CUpdateFoundDlg() : QWidget(nullptr, Qt::Dialog) {
  setObjectName("ctl147");
  setWindowTitle("Update");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel("An update to Ravensight has been found.\nWould you like to install it?", this);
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
  static const bool registered = [] {
    win::WNDCLASS wc;
    wc.lpfnWndProc = &CUpdateFoundDlg::WindowProc;
    wc.lpszClassName = kClassName;
    return win::RegisterClass(&wc) != 0;
  }();
  if (!registered || IsWindow()) return false;
  m_mainWindow = mainWindow;
  m_hwnd = win::CreateWindow(kClassName, L"Update", nullptr, this);
  if (!m_hwnd) return false;
  win::qt::BindWidget(m_hwnd, this);
  if (owner) setParent(owner, Qt::Dialog);
  return true;
}

bool CUpdateFoundDlg::IsWindow() const { return m_hwnd && win::IsWindow(m_hwnd); }

void CUpdateFoundDlg::DestroyWindow() {
  if (!m_hwnd) return;
  hide();
  win::DestroyWindow(m_hwnd);
}

win::LRESULT CUpdateFoundDlg::WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_NCCREATE) {
    auto* create = reinterpret_cast<win::CREATESTRUCT*>(lParam);
    win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<std::intptr_t>(create->lpCreateParams));
    return win::TRUE;
  }
  auto* self = reinterpret_cast<CUpdateFoundDlg*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  if (self && msg == win::WM_DESTROY) {
    win::qt::UnbindWidget(hwnd);
    self->m_hwnd = nullptr;
    if (self->m_mainWindow) win::PostMessage(self->m_mainWindow, mainwnd::WM_RV_CLOSE_UPDATE_FOUND, 0, 0);
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

void CUpdateFoundDlg::StopChecking() {
  if (!m_stopChecking->isChecked()) return;
  RVAppSettings* settings = RVAppSettings::GetInstance();
  settings->BeginEdit();
  settings->SetEnabled(false);
  SilentUpdateCheckThread::GetInstance()->SetInterval(UPDATE_INTERVAL_NEVER);
  settings->EndEdit();
}

void CUpdateFoundDlg::OnYes() {
  win::PostMessage(SilentUpdateCheckThread::GetInstance()->GetNotifyWindow(), mainwnd::WM_SYSCOMMAND,
                   mainwnd::SC_CHECKFORUPDATE, 0);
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
  if (IsWindow()) OnNo();
}

void CUpdateFoundDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) OnNo();
  else QWidget::keyPressEvent(event);
}
