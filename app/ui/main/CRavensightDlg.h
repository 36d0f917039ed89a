// The program's one top-level window: the server tree on the left; on the
// right a banner with the shown pane's name, a progress strip that moves
// while the selected server is queried, and the pane area; along the bottom
// Apply, Reset, Update and Quit, and in resizable mode a size grip.
//
// It owns a message window (GetHwnd) through which the engine, the plug-ins
// and the panes reach it: refresh timers, ping start and done, the enable
// messages of the panes, the tray icons and the update check. Everything
// runs on the GUI thread. It hides to the tray instead of minimising (while
// there is a tray; without one it minimises as any window does) and saves
// its position and resizable size when it is destroyed, if it was shown.
//
// The window menu (a button on the banner and the window's context menu)
// carries the system-menu commands Update (32), About (16), Help (48) and
// Check for Update (1013).
//
// Decisions. Minimise (window menu, title bar, tray menu, minimise on join)
// stores "ShowMainDialog" 0 only while a tray is there (win::IsTrayAvailable);
// without one the value stays, so nothing leaves the user without a way back,
// and a tray that goes while the window is hidden ("TrayGone") shows it. After
// Apply or Reset the focus goes into the pane (its first control that takes the
// keyboard), or to the tree when the pane is about to change: never on along
// the buttons, where Quit would take the next Space. Sizes are client sizes
// (the frame is the window manager's); fixed mode is kFixedWidth x
// kFixedHeight; with no stored resizable size the resizable size is that
// template size, grown to the least a resizable pane needs. A size the user
// drags to in resizable mode is remembered, sizes the program sets are not.
//
// The place and resizable size are stored when the window is destroyed, first,
// before the panes go (plug-in code may hold the quit until its deadline), and
// only if it was shown in that run: pos() of a window never shown is no place
// anybody chose, so a first start ended early leaves the window manager to
// place the next one. Column widths are stored only where the user dragged
// them; no splitter or maximised state is kept. A refresh tick and the engine's
// part of a ping done go to EngineHost::HandleMessage first. A start of
// monitoring refused for want of a plug-in (-4) is reported as "Error Starting
// Server" with ServerTexts::kMonitorNoPlugin.
//
// "Check for Update" (and the Software Update pane's Check Now) never installs
// anything: each asks the update thread for a check now, also after a version
// was announced; a newer version is announced through update/CUpdateFoundDlg
// (brought to the front when still open), the other answers through
// update/UpdateCheckReport. Only the dialog's Yes (WM_RV_UPDATE_ACCEPTED) opens
// the page "DownloadURL" names (http or https only), or says that none is set,
// or "There was an error opening the download page.". The tray menu (_Tray) is
// built anew on every right click as a child of the window, deleted later since
// a command may run inside its own action's signal; its items send WM_COMMAND.
// For a server's icon it adds "Join" (when the plug-in joins) and a submenu
// named after the players table with one item per row (TrayMenuItem); names are
// shown literally ('&' doubled, a tab made a blank). A Join for a server no
// longer in the tree does not minimise.
#pragma once

#include "RVServices/IObserver.h"
#include "RVServices/RVHandle.h"
#include "main/TrayMenuItem.h"
#include "panes/IMainWindow.h"
#include "win/types.h"

#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <string>

class BannerLabel;
class CRavensightTreeDlg;
class CUpdateFoundDlg;
class IRVPane;
class ProgressStrip;
class QMenu;
class QPushButton;
class QSizeGrip;
class QToolButton;
class QVBoxLayout;
namespace win::qt {
class WidgetWindow;
}
using WidgetWindow = win::qt::WidgetWindow;
struct MonitoredServerInfo;

class CRavensightDlg : public QWidget, public IMainWindow, public IObserver {
 public:
  // The size of the window in fixed mode (the template's size).
  static constexpr int kFixedWidth = 640;
  static constexpr int kFixedHeight = 440;

  CRavensightDlg();
  ~CRavensightDlg() override;
  CRavensightDlg(const CRavensightDlg&) = delete;
  CRavensightDlg& operator=(const CRavensightDlg&) = delete;

  // The process-wide main window (null when there is none).
  static CRavensightDlg* GetMainDialog();

  // Creates the message window; false when it could not be made.
  bool Create();
  win::HWND GetHwnd() const { return m_hwnd; }

  // Start-up after the plug-ins are loaded (see the .cpp for the order).
  void Initialize();

  void ShowMainWindow(bool show) override;
  // Until the start is done the window stays off the screen, empty and held
  // as it would be: a request to show it (a later start, the tray) calls
  // `instead` (the splash comes forward) and is kept. EndStartHold ends
  // that; true when the window was asked for meanwhile.
  void HoldShowDuringStart(std::function<void()> instead);
  bool EndStartHold();
  void RefreshSelected();
  int GetMargin() const { return m_margin; }
  void ShowSelectedPane();
  void PlacePane(win::HWND paneWindow);
  void Quit();
  // Opens the help page, at the section of that id when one is given.
  void Help(const std::wstring& section = {});
  // The opener ended with `status` soon after it was started: nothing showed the page.
  void OnHelpNotShown(int status);

  // IObserver: the pane selection changed.
  void Notify(Subject* subject, const Aspect& aspect) override;

  // The window procedure of the message window; `handled` false leaves the
  // message to the default handling.
  win::LRESULT WindowProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled);

  // IMainWindow: what the tree and the panes ask of the main window.
  win::HWND GetWindow() override { return m_hwnd; }
  // The pane area: the panes are its children.
  QWidget* GetPaneParent() override;
  // 0: go on; non-zero: the user cancelled.
  int CheckUnsavedChanges() override;
  void EnableUpdate(bool enable) override;
  void EnableApplyReset(bool enable) override;
  int ChangeSelectedServerType(ServerPlugin* plugin) override;
  int SetSelectedServerMonitoring(bool start) override;
  void UpdateServerTitle() override;
  void SetTitle(const std::wstring& title) override;
  void PauseProgress() override;
  bool IsProgressRunning() override;
  QTreeWidgetItem* AddServerToTree(std::shared_ptr<MonitoredServerInfo> info) override;
  void BeginAddingServers() override;
  void EndAddingServers() override;
  void AddServerChildren(QTreeWidgetItem* node, IManagedPlugin* plugin) override;

  // For tests.
  const std::wstring& Title() const { return m_title; }
  CRavensightTreeDlg* Tree() const { return m_tree.get(); }
  bool IsResizableMode() const { return m_resizable; }
  QSize ResizableSize() const { return {m_resizableWidth, m_resizableHeight}; }
  int ButtonEnableSuppression() const { return m_buttonEnableSuppression; }
  QMenu* WindowMenu() const { return m_windowMenu; }
  // The tray menu of the last right click, until its command ran.
  QMenu* TrayMenu() const { return m_trayMenu; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildWindowMenu();
  void SetResizableMode(bool resizable);
  void LoadPlacement();
  void SaveWindowState();
  // The window's destruction: panes, tree, tray menu, stored state; then
  // the message window goes and the program's loop ends.
  void DestroyMainWindow();
  // Focus into the shown pane (`pane`) or else the current tree, never on
  // along the buttons.
  void FocusPaneOrTree(bool pane);
  void OnApply();
  void OnReset();
  void OnUpdateClicked();
  void OnEnableMessage(win::UINT msg, bool enable);
  void OnPingStarted(win::WPARAM server);
  void OnPingDone(win::WPARAM server, win::LPARAM flags);
  void OnSysCommand(win::WPARAM command);
  void OnTrayIcon(win::UINT msg, win::LPARAM mouse);
  void OnUpdateFound();
  void OnUpdateChecked(int result);
  void OnCloseUpdateFound();
  void CheckForUpdateNow();
  void OpenDownloadPage();
  void OnStartupMessage();
  void StopProgress();
  void StartProgress();
  void StoreShowMainDialog(bool shown);
  void OnTaskbarCreated();
  void StartProgressFor(const RVHandle& server);
  win::HWND SelectedPaneWindow() const;
  MonitoredServerInfo* SelectedServer() const;
  // The tray menu (CRavensightDlg_Tray.cpp).
  void ShowTrayMenu(win::UINT iconMessage, const QPoint& at);
  void AddServerTrayItems(int iconId);
  void OnTrayCommand(int id);
  void RunTrayItem(TrayMenuItem& item);
  void DestroyTrayMenu();
  // What the window asks of the server tree (CRavensightDlg_Tree.cpp).
  void CreateTree();
  void CreateServerPanes();
  void BuildTrees();
  void ShowServerTree();
  void HideTree();
  void SaveServerOrder();
  void DestroyServerPanes();
  void DestroyTree();
  bool IsServerTabShown() const;
  win::HWND AboutPaneWindow() const;
  void ShowAboutPage();
  void SelectServerByIconId(int iconId);
  void EnsureSelectionVisible();

  std::unique_ptr<WidgetWindow> m_window;
  win::HWND m_hwnd = nullptr;
  win::HWND m_shownPaneWindow = nullptr;
  unsigned char m_buttonEnableSuppression = 0;
  std::wstring m_title;
  win::UINT m_startupMessage = 0;
  std::function<void()> m_startHold;  // while the start holds the window back
  bool m_askedDuringStart = false;
  win::UINT m_taskbarCreated = 0;
  win::UINT m_trayGone = 0;

  // Layout.
  bool m_resizable = false;
  bool m_sizingByProgram = false;
  // Shown at least once in this run: its place is then worth storing.
  bool m_wasShown = false;
  int m_margin = 6;
  int m_fixedWidth = kFixedWidth;
  int m_fixedHeight = kFixedHeight;
  int m_resizableWidth = kFixedWidth;
  int m_resizableHeight = kFixedHeight;

  std::unique_ptr<CRavensightTreeDlg> m_tree;

  // Controls.
  QWidget* m_treeArea = nullptr;
  QVBoxLayout* m_treeLayout = nullptr;
  BannerLabel* m_banner = nullptr;
  QToolButton* m_menuButton = nullptr;
  QMenu* m_windowMenu = nullptr;
  ProgressStrip* m_progress = nullptr;
  QWidget* m_paneFrame = nullptr;
  QPushButton* m_apply = nullptr;
  QPushButton* m_reset = nullptr;
  QPushButton* m_update = nullptr;
  QPushButton* m_quit = nullptr;
  QSizeGrip* m_grip = nullptr;
  QMenu* m_trayMenu = nullptr;
  std::list<TrayMenuItem> m_trayItems;

  bool m_quitting = false;
  // A termination signal came: Quit asks nothing.
  bool m_terminating = false;
  // A quit waits for the questions it closed to end.
  bool m_quitAfterPrompts = false;
  // The user asked for a check whose answer has not come yet.
  bool m_updateCheckAsked = false;
  std::unique_ptr<CUpdateFoundDlg> m_updateFoundDialog;
};
