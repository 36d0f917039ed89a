// The tray icons' clicks and the tray menu. The menu is built anew on every
// right click: the window's commands and, for a server's icon, Join and the
// server's current players.
#include "main/CRavensightDlg.h"

#include "data/RuntimeServerData.h"
#include "join/CJoinDlg.h"
#include "main/MainWindowMessages.h"
#include "panes/BusyGuiScope.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "panes/SettingsSection.h"
#include "plugins/ServerPlugin.h"
#include "servers/MultipleServerManager.h"
#include "tree/CRavensightTreeDlg.h"
#include "win/prompter.h"
#include "win/window.h"

#include <QCursor>
#include <QMenu>

using namespace mainwnd;

namespace {

// Text from a server as a menu shows it literally: '&' would make a
// mnemonic and a tab would start a shortcut column.
QString MenuText(const std::wstring& text) {
  QString shown = QString::fromStdWString(text);
  shown.replace('&', "&&");
  shown.replace('\t', ' ');
  return shown;
}

}  // namespace

void CRavensightDlg::OnTrayIcon(win::UINT msg, win::LPARAM mouse) {
  const QPoint cursor = QCursor::pos();
  if (mouse == win::WM_LBUTTONDBLCLK && !BusyGuiScope::Active() && win::OpenPrompts() == 0) {
    if (msg != WM_RV_MAIN_TRAY_ICON) SelectServerByIconId(static_cast<int>(msg));
    ShowMainWindow(true);
  } else if (mouse == win::WM_RBUTTONUP) {
    ShowTrayMenu(msg, cursor);
  }
}

void CRavensightDlg::DestroyTrayMenu() {
  m_trayItems.clear();
  // Later: this may run inside a signal of the menu's own action. The menu
  // is a child of the window, so it goes with it when no loop runs again.
  if (m_trayMenu) m_trayMenu->deleteLater();
  m_trayMenu = nullptr;
}

void CRavensightDlg::ShowTrayMenu(win::UINT iconMessage, const QPoint& at) {
  raise();
  DestroyTrayMenu();
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName("trayMenu");
  // During long work on this thread, or while a question waits for its
  // answer, the menu is a way to quit, nothing else.
  const bool busy = BusyGuiScope::Active() || win::OpenPrompts() > 0;
  if (busy) BusyGuiScope::MarkQuitPath(m_trayMenu);
  auto add = [this, busy](int id, const char* text, bool enabled) {
    QAction* action = m_trayMenu->addAction(text);
    action->setObjectName(QString("tray%1").arg(id));
    action->setEnabled(enabled && (!busy || id == kTrayQuit));
    connect(action, &QAction::triggered, this, [this, id] { win::SendMessage(m_hwnd, WM_COMMAND, id, 0); });
  };
  add(kTrayMinimize, "Minimize", isVisible());
  add(kTrayRestore, "Restore", !isVisible());
  m_trayMenu->addSeparator();
  add(kTrayAbout, "About", true);
  add(kTrayHelp, "Help", true);
  m_trayMenu->addSeparator();
  if (iconMessage != WM_RV_MAIN_TRAY_ICON && !busy) AddServerTrayItems(static_cast<int>(iconMessage));
  add(kTrayQuit, "Quit", true);
  m_trayMenu->addSeparator();
  add(kTrayUpdate, "Update", true);
  m_trayMenu->popup(at + QPoint(10, -m_trayMenu->sizeHint().height() / 2));
}

void CRavensightDlg::AddServerTrayItems(int iconId) {
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  RVHandle server;
  int index = -1;
  MonitoredServerInfo info;
  if (!manager->FindServerByIconId(iconId, &server, &index) || manager->GetServerInfo(server, &index, &info) != RV_OK)
    return;
  int next = kFirstTrayItem;
  auto addItem = [this, &server, index, &next](QMenu* menu, const QString& text, int kind) {
    m_trayItems.push_back(TrayMenuItem{next, server, index, kind});
    QAction* action = menu->addAction(text);
    action->setObjectName(QString("tray%1").arg(next));
    const int id = next++;
    connect(action, &QAction::triggered, this, [this, id] { win::SendMessage(m_hwnd, WM_COMMAND, id, 0); });
  };
  bool added = false;
  ServerPlugin* plugin = PluginOf(&info);
  if (plugin && plugin->SupportsJoin()) {
    addItem(m_trayMenu, "Join", TrayMenuItem::kJoin);
    added = true;
  }
  RuntimeServerData* data = DataOf(&info);
  const std::wstring tableId = data ? data->GetUsersTableId() : std::wstring();
  if (!tableId.empty()) {
    auto* players = new QMenu(m_trayMenu);
    players->setObjectName("trayPlayers");
    std::vector<std::wstring> names;
    data->BeginRead();
    players->setTitle(MenuText(data->GetTableName(tableId)));
    if (RVTable* table = data->GetDisplayTable(tableId)) {
      for (int row = 0; row < table->GetNumRows(); ++row) {
        std::wstring name;
        table->GetData(0, row, name);
        names.push_back(std::move(name));
      }
    }
    data->EndRead();
    for (const std::wstring& name : names) addItem(players, MenuText(name), TrayMenuItem::kPlayer);
    m_trayMenu->addMenu(players);
    added = true;
  }
  if (added) m_trayMenu->addSeparator();
}

void CRavensightDlg::OnTrayCommand(int id) {
  switch (id) {
    case kTrayMinimize:
      ShowMainWindow(false);
      break;
    case kTrayRestore:
      ShowMainWindow(true);
      break;
    case kTrayQuit:
      Quit();
      break;
    case kTrayUpdate:
      RefreshSelected();
      break;
    case kTrayAbout:
      ShowMainWindow(true);
      ShowAboutPage();
      break;
    case kTrayHelp:
      Help();
      break;
    default:
      // The records before the chosen one are passed over; an id without a
      // record (the menu was rebuilt meanwhile) or beyond the last dynamic
      // id runs nothing.
      while (id <= kLastTrayItem && !m_trayItems.empty()) {
        TrayMenuItem item = m_trayItems.front();
        m_trayItems.pop_front();
        if (item.id == id) {
          RunTrayItem(item);
          break;
        }
      }
      break;
  }
  DestroyTrayMenu();
}

void CRavensightDlg::RunTrayItem(TrayMenuItem& item) {
  if (item.kind != TrayMenuItem::kJoin) return;
  IRVPane* join = m_tree ? m_tree->Panes().Get(HostPaneKind::Join) : nullptr;
  if (join && join->GetWindow() && join->GetWindow() == m_shownPaneWindow && CheckUnsavedChanges() != 0) return;
  // A server no longer in the tree is not minimised for; the engine then
  // finds no such server and joins nothing.
  bool minimize = false;
  PaneTreeProxy* proxy = nullptr;
  MonitoredServerInfo* info = nullptr;
  if (m_tree && m_tree->FindServer(item.server, &proxy, &info)) {
    if (RVSettings* settings = SettingsOf(info)) {
      SettingsRead read(settings);
      minimize = settings->GetMinimizeOnJoin();
    }
  }
  CJoinDlg::JoinServerAndMinimize(this, item.server, &item.index, minimize);
}
