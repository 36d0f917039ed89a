// Construction, controls, the message window and its dispatch.
#include "main/CRavensightDlg.h"

#include "RVHostApi/RVPluginMessages.h"
#include "host/EngineHost.h"
#include "main/BannerLabel.h"
#include "main/HelpPage.h"
#include "main/MainWindowMessages.h"
#include "main/ProgressStrip.h"
#include "main/RefusedPluginsRetry.h"
#include "panes/BusyGuiScope.h"
#include "panes/PaneMessages.h"
#include "panes/PaneWidgets.h"
#include "panes/WidgetWindow.h"
#include "tree/CRavensightTreeDlg.h"
#include "panes/RVPaneSelection.h"
#include "update/CUpdateFoundDlg.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/qt/bridge.h"
#include "win/resource.h"
#include "win/tray.h"
#include "win/window.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QKeyEvent>
#include <QPushButton>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mainwnd;

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so GetMainDialog returns null once this window is gone.
CRavensightDlg* g_mainDialog = nullptr;

QPushButton* MakeButton(QWidget* parent, int id, const wchar_t* text) {
  auto* button = new QPushButton(QString::fromWCharArray(text), parent);
  // Buttons are named ctl plus their control id, the same scheme the other controls use.
  button->setObjectName(QString("ctl%1").arg(id));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CRavensightDlg::CRavensightDlg() : QWidget(nullptr) {
  m_title = ProgramString(110);
  setObjectName("ctl102");
  // A close does not delete the object; closeEvent routes the close to the system-menu command
  // instead.
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildControls();
  // Registered as an observer, so each change of the pane selection calls Notify, which shows the
  // selected pane; the destructor unregisters it.
  RVPaneSelection::GetInstance()->Register(this, RVPaneSelection::PaneSelectionChanged);
  g_mainDialog = this;
}

CRavensightDlg::~CRavensightDlg() {
  RVPaneSelection::GetInstance()->Unregister(this, RVPaneSelection::PaneSelectionChanged);
  // An open update dialog is taken down before the main window's own destruction.
  if (m_updateFoundDialog) m_updateFoundDialog->DestroyWindow();
  m_updateFoundDialog.reset();
  if (m_window) {
    // Destroyed without Quit (tests, a failed start): the window still goes
    // through its destruction.
    m_quitting = true;
    // With m_quitting set, closeEvent sends no SC_CLOSE during this destruction.
    DestroyMainWindow();
  }
  if (g_mainDialog == this) g_mainDialog = nullptr;
}

CRavensightDlg* CRavensightDlg::GetMainDialog() { return g_mainDialog; }

bool CRavensightDlg::Create() {
  // A second call keeps the existing message window and reports success.
  if (m_window) return true;
  auto window = std::make_unique<WidgetWindow>(this, [this](win::UINT msg, win::WPARAM w, win::LPARAM l, bool& handled) {
    // Every message counts as handled unless WindowProc clears the flag, which it does only for
    // messages it does not know.
    handled = true;
    return WindowProc(msg, w, l, handled);
  });
  // On failure the new window is freed here and m_window and m_hwnd stay empty, so a later call
  // tries again.
  if (!window->Get()) return false;
  m_window = std::move(window);
  m_hwnd = m_window->Get();
  // Long work on this thread still opens the tray menu, to quit.
  BusyGuiScope::AnswerDuringWork(m_hwnd, WM_RV_MAIN_TRAY_ICON, WM_RV_MAIN_TRAY_ICON);
  // Server icon messages fill the range kFirstServerIconMessage to kLastServerIconMessage and are
  // answered like the main tray icon.
  BusyGuiScope::AnswerDuringWork(m_hwnd, kFirstServerIconMessage, kLastServerIconMessage);
  // Registered messages are 0 when registration fails; WindowProc compares a message against each
  // one only when it is non-zero.
  m_startupMessage = win::RegisterWindowMessage(L"Ravensight 3 Startup Message");
  m_taskbarCreated = win::RegisterWindowMessage(L"TaskbarCreated");
  m_trayGone = win::RegisterWindowMessage(win::kTrayGoneMessage);
  // Created hidden; the start-up shows it as "ShowMainDialog" says.
  hide();
  return true;
}

void CRavensightDlg::BuildControls() {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(m_margin, m_margin, m_margin, m_margin);
  outer->setSpacing(m_margin);

  // The tree dialog's place (the spacer 1149's top-left).
  m_treeArea = new QWidget(this);
  m_treeArea->setObjectName("ctl1149");
  m_treeLayout = new QVBoxLayout(m_treeArea);
  m_treeLayout->setContentsMargins(0, 0, 0, 0);
  // The tree column keeps 190 pixels, and the right-hand column takes all the width that is left.
  m_treeArea->setFixedWidth(190);
  outer->addWidget(m_treeArea);

  auto* right = new QVBoxLayout;
  right->setSpacing(2);
  auto* bannerRow = new QHBoxLayout;
  bannerRow->setSpacing(2);
  m_banner = new BannerLabel(this);
  m_banner->setObjectName(QString("ctl%1").arg(IDC_BANNER));
  m_banner->SetText(QString::fromStdWString(m_title));
  bannerRow->addWidget(m_banner, 1);
  m_menuButton = new QToolButton(this);
  m_menuButton->setObjectName("windowMenu");
  m_menuButton->setText(QString::fromUtf8("\u2630"));
  m_menuButton->setToolTip("Menu");
  m_menuButton->setAutoRaise(true);
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  bannerRow->addWidget(m_menuButton, 0, Qt::AlignTop);
  right->addLayout(bannerRow);

  m_progress = new ProgressStrip(this);
  m_progress->setObjectName(QString("ctl%1").arg(IDC_PROGRESS));
  right->addWidget(m_progress);
  right->addSpacing(2);

  m_paneFrame = new QWidget(this);
  m_paneFrame->setObjectName(QString("ctl%1").arg(IDC_PANEFRAME));
  m_paneFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_paneFrame->installEventFilter(this);
  right->addWidget(m_paneFrame, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(m_margin);
  m_apply = MakeButton(this, IDC_APPLY, L"&Apply");
  m_reset = MakeButton(this, IDC_RESET, L"&Reset");
  m_update = MakeButton(this, IDC_UPDATE, L"&Update");
  m_quit = MakeButton(this, IDC_QUIT, L"Quit");
  BusyGuiScope::MarkQuitPath(m_quit);
  // Apply and Reset start disabled; the panes' enable messages turn them on.
  m_apply->setEnabled(false);
  m_reset->setEnabled(false);
  buttons->addWidget(m_apply);
  buttons->addWidget(m_reset);
  buttons->addStretch(1);
  buttons->addWidget(m_update);
  buttons->addWidget(m_quit);
  m_grip = new QSizeGrip(this);
  m_grip->setObjectName(QString("ctl%1").arg(IDC_SIZEGRIP));
  m_grip->setFixedSize(16, 16);
  // The grip starts hidden, and the window opens at its fixed size.
  m_grip->hide();
  buttons->addWidget(m_grip, 0, Qt::AlignBottom | Qt::AlignRight);
  right->addSpacing(m_margin);
  right->addLayout(buttons);
  outer->addLayout(right, 1);

  // Each button sends WM_COMMAND with its id as wParam. The high word is 0, which is BN_CLICKED,
  // so WindowProc takes it as a click, on the same path as any other command.
  auto command = [this](int id) {
    return [this, id] { win::SendMessage(m_hwnd, WM_COMMAND, id, 0); };
  };
  connect(m_apply, &QPushButton::clicked, this, command(IDC_APPLY));
  connect(m_reset, &QPushButton::clicked, this, command(IDC_RESET));
  connect(m_update, &QPushButton::clicked, this, command(IDC_UPDATE));
  connect(m_quit, &QPushButton::clicked, this, command(IDC_QUIT));

  BuildWindowMenu();
  setWindowTitle(QString::fromStdWString(m_title));
  resize(m_fixedWidth, m_fixedHeight);
  // The size is fixed from the start at the template size, so the layout cannot grow the window.
  setFixedSize(m_fixedWidth, m_fixedHeight);
}

void CRavensightDlg::BuildWindowMenu() {
  m_windowMenu = new QMenu(this);
  m_windowMenu->setObjectName("systemMenu");
  struct Item {
    win::UINT stringId;
    const wchar_t* fallback;
    win::WPARAM command;
    bool separatorBefore;
  };
  const Item items[] = {{105, L"&Update", SC_UPDATE, false},
                        {106, L"&About", SC_ABOUT, false},
                        {107, L"&Help", SC_HELPFILE, false},
                        {115, L"Check &for Update", SC_CHECKFORUPDATE, true}};
  for (const Item& item : items) {
    if (item.separatorBefore) m_windowMenu->addSeparator();
    std::wstring text = ProgramString(item.stringId);
    if (text.empty()) text = item.fallback;
    // Texts are cut to 18 characters; the longest fallback, Check &for Update, has 17 and fits.
    QAction* action = m_windowMenu->addAction(QString::fromStdWString(text.substr(0, 18)));
    action->setObjectName(QString("sys%1").arg(item.command));
    action->setData(static_cast<qulonglong>(item.command));
    // Copied out so the lambda holds the command value and not a reference to the loop item.
    const win::WPARAM command = item.command;
    connect(action, &QAction::triggered, this,
            [this, command] { win::SendMessage(m_hwnd, WM_SYSCOMMAND, command, 0); });
  }
  // The way back for refused plug-in files; grey while none is refused.
  QAction* retry = m_windowMenu->addAction("Retry Refused &Plugins");
  retry->setObjectName(QString("sys%1").arg(SC_RETRYPLUGINS));
  retry->setData(static_cast<qulonglong>(SC_RETRYPLUGINS));
  connect(retry, &QAction::triggered, this,
          [this] { win::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_RETRYPLUGINS, 0); });
  // The enabled state is worked out again each time the menu opens, so it follows the set of
  // refused plug-ins as it changes.
  connect(m_windowMenu, &QMenu::aboutToShow, retry, [retry] { retry->setEnabled(RefusedPluginsRetry::Any()); });
  m_windowMenu->addSeparator();
  QAction* minimize = m_windowMenu->addAction("Mi&nimize");
  minimize->setObjectName("sysMinimize");
  connect(minimize, &QAction::triggered, this, [this] { win::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); });
  QAction* close = m_windowMenu->addAction("&Close");
  close->setObjectName("sysClose");
  connect(close, &QAction::triggered, this, [this] { win::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
  m_menuButton->setMenu(m_windowMenu);
}

QWidget* CRavensightDlg::GetPaneParent() { return m_paneFrame; }

bool CRavensightDlg::IsProgressRunning() { return m_progress->IsRunning(); }

void CRavensightDlg::Notify(Subject*, const Aspect& aspect) {
  if (aspect == RVPaneSelection::PaneSelectionChanged) ShowSelectedPane();
}

void CRavensightDlg::keyPressEvent(QKeyEvent* event) {
  // F1 that no control took asks for help, as the system's help key does.
  if (event->key() == Qt::Key_F1 && m_hwnd) {
    // Sent only once the message window exists; before Create, F1 goes to the normal key handling.
    win::SendMessage(m_hwnd, WM_HELP, 0, 0);
    return;
  }
  QWidget::keyPressEvent(event);
}

void CRavensightDlg::SetTitle(const std::wstring& title) {
  m_title = title;
  m_banner->SetText(QString::fromStdWString(title));
}

win::LRESULT CRavensightDlg::WindowProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  if (msg == WM_HELP) {
    // The help key opens the help at the shown pane's section.
    Help(helppage::SectionOf(RVPaneSelection::GetInstance()->GetPane()));
    return 0;
  }
  // Registered messages cannot be case labels, so they are compared in if statements; the non-zero
  // test keeps a failed registration from matching message 0.
  if (m_startupMessage && msg == m_startupMessage) {
    OnStartupMessage();
    return 0;
  }
  if (msg == WM_RV_REFRESH_TIMER) {
    EngineHost::HandleMessage(msg, wParam, lParam);
    return 0;
  }
  // The main icon and every server icon in the range share OnTrayIcon, which tells them apart by
  // msg; lParam carries the mouse event.
  if (msg == WM_RV_MAIN_TRAY_ICON || (msg >= kFirstServerIconMessage && msg <= kLastServerIconMessage)) {
    OnTrayIcon(msg, lParam);
    return 0;
  }
  switch (msg) {
    case WM_COMMAND: {
      // The low word is the control or menu id and the high word is the notification code. For
      // example, a button click sends wParam IDC_QUIT, which gives id IDC_QUIT and code 0.
      const int id = static_cast<int>(wParam & 0xFFFF);
      const win::WPARAM code = (wParam >> 16) & 0xFFFF;
      // Only clicks count; other notification codes are dropped as handled.
      if (code != BN_CLICKED) return 0;
      // Tray menu ids are the range kTrayMinimize to kTrayHelp plus every id from kFirstTrayItem
      // up.
      if ((id >= kTrayMinimize && id <= kTrayHelp) || id >= kFirstTrayItem) OnTrayCommand(id);
      else if (id == IDC_QUIT) Quit();
      else if (id == IDC_UPDATE) OnUpdateClicked();
      else if (id == IDC_APPLY) OnApply();
      else if (id == IDC_RESET) OnReset();
      return 0;
    }
    case WM_SYSCOMMAND:
      OnSysCommand(wParam);
      return 0;
    case RVHM_PINGDONE:
      OnPingDone(wParam, lParam);
      return 0;
    case RVHM_APPLYENABLE:
    case RVHM_RESETENABLE:
    case RVHM_PLUGINAPPLYENABLE:
    case RVHM_PLUGINRESETENABLE:
      // All four enable messages share one handler, which tells them apart by msg; a non-zero
      // wParam means enable.
      OnEnableMessage(msg, wParam != 0);
      return 0;
    case WM_RV_ENABLE_UPDATE:
      EnableUpdate(wParam != 0);
      // Posted, not sent, so the shown pane learns of the change after this handler returns.
      if (m_shownPaneWindow) win::PostMessage(m_shownPaneWindow, RVPN_BUSYCHANGED, 0, 0);
      return 0;
    case RVHM_PINGSTARTED:
      OnPingStarted(wParam);
      return 0;
    case WM_RV_UPDATE_FOUND:
      OnUpdateFound();
      return 0;
    case WM_RV_UPDATE_CHECKED:
      OnUpdateChecked(static_cast<int>(wParam));
      return 0;
    case WM_RV_UPDATE_ACCEPTED:
      OpenDownloadPage();
      return 0;
    case WM_RV_CLOSE_UPDATE_FOUND:
      OnCloseUpdateFound();
      return 0;
    case WM_RV_HELP_NOT_SHOWN:
      OnHelpNotShown(static_cast<int>(wParam));
      return 0;
    case WM_RV_TERMINATE:
      m_terminating = true;
      Quit();
      return 0;
    case WM_RV_QUIT_AFTER_PROMPTS:
      // Cleared before Quit, because the questions it waited on have ended.
      m_quitAfterPrompts = false;
      Quit();
      return 0;
    default:
      break;
  }
  // TaskbarCreated is the system's broadcast after the taskbar is re-created.
  if (m_taskbarCreated && msg == m_taskbarCreated) {
    OnTaskbarCreated();
    return 0;
  }
  if (m_trayGone && msg == m_trayGone) {
    // Its icon went with the tray: a hidden window would be out of reach.
    if (!isVisible()) ShowMainWindow(true);
    return 0;
  }
  // Unknown messages go back to the default handling.
  handled = false;
  return 0;
}

void CRavensightDlg::closeEvent(QCloseEvent* event) {
  // The title bar's close is the system menu's close: Quit, which destroys
  // the window itself once the user agrees.
  event->ignore();
  // While quitting, no second close command is sent; the ignored event leaves the destruction to
  // DestroyMainWindow.
  if (!m_quitting) win::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CRavensightDlg::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
      win::IsTrayAvailable()) {
    // With a tray it never minimises: it hides to the tray.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Posted so that the hide-to-tray command runs after this state change has been handled.
    win::PostMessage(m_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}

void CRavensightDlg::contextMenuEvent(QContextMenuEvent* event) {
  // A right click anywhere on the window opens the same window menu as the banner button, at the
  // cursor.
  m_windowMenu->popup(event->globalPos());
}
