// The Status pane: the first pane of every server. One object serves all
// servers; the main window points it at one with RVPN_SERVERCHANGED. It
// edits the name, address, port, server type and the Monitor switch, and
// shows the plug-in's auxiliary value and the last query's status line.
//
// The GUI thread never opens the live data's update while the server is busy.
// Apply that moves a server (address, port or type), monitored or not, clears
// what its last query found (MultipleServerManager::ServerMoved: values and
// table rows, so the Status, Players and Rules panes are empty; the tables keep
// their columns and the state stays for the alerts), and a server that stays
// monitored is queried at once. While a query of the old place runs, both wait
// for its end: a monitored server is then queried again (a refresh timer due at
// once), an unmonitored one's results are cleared.
#pragma once

#include "panes/RVHostPane.h"
#include "plugins/HostMenu.h"

#include <QLineEdit>

#include <memory>
#include <string>

class CComboBoxWide;
class QCheckBox;
class QLabel;
class RVPluginMenu;
class ServerPlugin;

class CStatusDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 109;
  enum ControlId {
    kName = 1062,
    kMonitor = 1011,
    kAddress = 1009,
    kPortLabel = 1084,
    kColon = 1083,
    kPort = 1010,
    kAuxCaption = 1067,
    kAux = 1012,
    kServerType = 1066,
    kStatus = 1008,
  };

  // The read-only field of the auxiliary value; its context menu holds the
  // plug-in's commands, then Cut, Copy and Paste.
  class CAuxEdit : public QLineEdit {
   public:
    explicit CAuxEdit(CStatusDlg* pane) : m_pane(pane) {}

   protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

   private:
    CStatusDlg* m_pane;
  };

  explicit CStatusDlg(IMainWindow* main);
  ~CStatusDlg() override;

  MonitoredServerInfo* GetServer() const { return m_server.get(); }

  // The aux field's menu for the shown server: the plug-in's items (or "No
  // Options"), a separator, "Cu&t", "&Copy", "&Paste"; copyId is the command
  // of Copy. False when there is no server or plug-in to ask.
  bool BuildAuxMenu(HostMenu& menu, unsigned& copyId, RVPluginMenu& pluginMenu);

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override { ShowServer(server, flags); }
  void OnApply() override;
  void OnReset() override { Reset(); }

 private:
  void BuildControls();
  void InitDialog();
  void ShowServer(win::WPARAM wParam, win::LPARAM flags);
  void ShowPluginTraits(ServerPlugin* plugin);
  void EnableTypeListWhenIdle();
  void OnEditChanged(std::wstring& text, const QString& value);
  void OnMonitorClicked();
  void OnServerTypeChanged(int index);
  // The pane's fields of the last query; the server's values are the
  // engine's to clear (a change of type, ServerMoved).
  void ClearQueryTexts();
  // False when a port was refused: nothing stored, the fields as typed.
  bool Apply();
  void Reset();
  // Name, address, port and the monitoring flag from the settings into the
  // members and the controls.
  void LoadSettings();
  void ShowAuxMenu(const QPoint& globalPos);

  std::wstring m_address;
  std::wstring m_port;
  std::wstring m_name;
  bool m_monitor = false;
  // The server type was changed: Apply queries the server at its new place.
  bool m_typeChanged = false;
  std::shared_ptr<MonitoredServerInfo> m_server;

  QLineEdit* m_nameEdit = nullptr;
  QLineEdit* m_addressEdit = nullptr;
  QLineEdit* m_portEdit = nullptr;
  QCheckBox* m_monitorBox = nullptr;
  QLabel* m_portLabel = nullptr;
  QLabel* m_colon = nullptr;
  QLabel* m_auxCaption = nullptr;
  CAuxEdit* m_aux = nullptr;
  CComboBoxWide* m_types = nullptr;
  QLineEdit* m_status = nullptr;
};
