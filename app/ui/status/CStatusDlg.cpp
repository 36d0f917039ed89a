/*
 * Builds the Status pane and keeps it in step with the shown server record. On each server change,
 * ShowServer selects the plug-in's list entry, fits the fields to the plug-in and, according to
 * the flags, loads the settings or the last query's texts. Each edit copies its text into a member
 * and marks the pane dirty. Apply checks those members, stores them under the settings' write
 * lock, reports a move to the server manager, then sets monitoring, updates the title and saves. A
 * type picked from the list swaps in the plug-in's default port, asks the main window to switch,
 * and applies at once.
 */
#include "status/CStatusDlg.h"

#include "RVServices/RVError.h"
#include "RVServices/RVPluginMenu.h"
#include "RVServices/SaveFailure.h"
#include "data/RuntimeServerData.h"
#include "panes/PaneControls.h"
#include "panes/PaneMessages.h"
#include "panes/PaneWidgets.h"
#include "panes/ServerAccess.h"
#include "panes/TypedPort.h"
#include "plugins/FillPluginMenu.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/ServerPlugin.h"
#include "servers/IManagedData.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "status/CComboBoxWide.h"
#include "win/resource.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr unsigned kNoneString = 113;

// Each entry's data holds the plug-in pointer as an integer. The none entry holds 0, so it gives
// null.
ServerPlugin* PluginAt(const QComboBox* list, int index) {
  return reinterpret_cast<ServerPlugin*>(list->itemData(index).value<quintptr>());
}

}  // namespace

CStatusDlg::CStatusDlg(IMainWindow* main)
    : RVHostPane(main, L"Satus", Traits{kTemplateId, 3, false, RV_PANEOWNER_HOST, true}) {
  BuildControls();
  InitDialog();
}

CStatusDlg::~CStatusDlg() = default;

void CStatusDlg::BuildControls() {
  auto* grid = new QGridLayout(this);
  int row = 0;
  grid->addWidget(new QLabel("Server"), row++, 0, 1, 5);
  grid->addWidget(EtchedLine(), row++, 0, 1, 5);

  m_nameEdit = Named(new QLineEdit, kName);
  m_monitorBox = Named(new QCheckBox("&Monitor"), kMonitor);
  auto* nameLabel = new QLabel("&Server Name");
  nameLabel->setBuddy(m_nameEdit);
  grid->addWidget(nameLabel, row, 0);
  grid->addWidget(m_nameEdit, row, 1, 1, 3);
  grid->addWidget(m_monitorBox, row++, 4);

  m_addressEdit = Named(new QLineEdit, kAddress);
  m_colon = Named(new QLabel(":"), kColon);
  m_portLabel = Named(new QLabel("&Port"), kPortLabel);
  m_portEdit = Named(new QLineEdit, kPort);
  m_portLabel->setBuddy(m_portEdit);
  m_portEdit->setMaximumWidth(80);
  auto* addressLabel = new QLabel("&Address");
  addressLabel->setBuddy(m_addressEdit);
  grid->addWidget(addressLabel, row, 0);
  grid->addWidget(m_addressEdit, row, 1);
  grid->addWidget(m_colon, row, 2);
  grid->addWidget(m_portLabel, row, 3);
  grid->addWidget(m_portEdit, row++, 4);

  m_types = Named(new CComboBoxWide, kServerType);
  auto* typeLabel = new QLabel("&Server Type");
  typeLabel->setBuddy(m_types);
  grid->addWidget(typeLabel, row, 0);
  grid->addWidget(m_types, row++, 1, 1, 4);

  grid->addWidget(new QLabel("Status"), row++, 0, 1, 5);
  grid->addWidget(EtchedLine(), row++, 0, 1, 5);
  m_auxCaption = Named(new QLabel("Aux(Map)"), kAuxCaption);
  m_aux = Named(new CAuxEdit(this), kAux);
  m_aux->setReadOnly(true);
  grid->addWidget(m_auxCaption, row, 0);
  grid->addWidget(m_aux, row++, 1, 1, 4);
  m_status = Named(new QLineEdit, kStatus);
  m_status->setReadOnly(true);
  m_status->setAlignment(Qt::AlignCenter);
  grid->addWidget(m_status, row++, 0, 1, 5);
  grid->addWidget(EtchedLine(), row++, 0, 1, 5);
  grid->setRowStretch(row, 1);

  // These handlers also run when the code itself sets the texts, as LoadSettings does, so every
  // setText here rewrites a member and marks the pane dirty.
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this](const QString& t) { OnEditChanged(m_name, t); });
  connect(m_addressEdit, &QLineEdit::textChanged, this, [this](const QString& t) { OnEditChanged(m_address, t); });
  connect(m_portEdit, &QLineEdit::textChanged, this, [this](const QString& t) { OnEditChanged(m_port, t); });
  connect(m_monitorBox, &QCheckBox::clicked, this, [this] { OnMonitorClicked(); });
  // activated fires only on the user's choice, so setCurrentIndex in ShowServer never starts a
  // type change.
  connect(m_types, &QComboBox::activated, this, [this](int index) { OnServerTypeChanged(index); });
}

void CStatusDlg::InitDialog() {
  m_types->addItem(QString::fromStdWString(ProgramString(kNoneString)), QVariant::fromValue<quintptr>(0));
  // AddSorted compares against every entry, including the none entry, so that entry can end up
  // anywhere in the list. This is why it is found by text below rather than taken as index 0.
  for (ServerPlugin* plugin : MultiplePluginManager::GetInstance()->GetPlugins())
    m_types->AddSorted(QString::fromStdWString(plugin->GetName()),
                       QVariant::fromValue(reinterpret_cast<quintptr>(plugin)));
  m_types->setCurrentIndex(m_types->findText(QString::fromStdWString(ProgramString(kNoneString)), Qt::MatchFixedString));
  // Monitoring stays off until a server with a plug-in is shown (ShowPluginTraits).
  m_monitorBox->setEnabled(false);
}

win::LRESULT CStatusDlg::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  if (msg != RVPN_BUSYCHANGED) return RVHostPane::OnMessage(msg, wParam, lParam, handled);
  handled = true;
  EnableTypeListWhenIdle();
  return 0;
}

void CStatusDlg::OnApply() {
  // Reloads from the settings after a successful Apply. A refused port returns false and leaves
  // the fields as typed.
  if (Apply()) Reset();
}

void CStatusDlg::EnableTypeListWhenIdle() {
  // The type list is enabled only for an idle server. A server without live data counts as idle.
  const bool busy = m_server && m_server->data && m_server->data->IsBusy();
  m_types->setEnabled(!busy);
}

void CStatusDlg::ShowPluginTraits(ServerPlugin* plugin) {
  if (plugin) {
    const bool aux = plugin->HasAuxStatus();
    if (aux) m_auxCaption->setText(QString::fromStdWString(plugin->GetAuxStatusCaption()));
    m_auxCaption->setVisible(aux);
    m_aux->setVisible(aux);
    m_addressEdit->setEnabled(plugin->IsAddressEditable());
    const bool port = plugin->UsesPort();
    m_portEdit->setVisible(port);
    m_portLabel->setVisible(port);
    m_colon->setVisible(port);
    // The port's editability is asked only of a plug-in that uses a port.
    if (port) m_portEdit->setEnabled(plugin->IsPortEditable());
    m_monitorBox->setEnabled(true);
  } else {
    m_auxCaption->hide();
    m_aux->hide();
    m_portEdit->hide();
    m_portLabel->hide();
    m_colon->hide();
    m_addressEdit->setEnabled(false);
    m_monitorBox->setEnabled(false);
  }
}

void CStatusDlg::ShowServer(win::WPARAM wParam, win::LPARAM flags) {
  m_server = ServerFromMessage(wParam);
  ServerPlugin* plugin = PluginOf(m_server.get());
  const std::wstring name = plugin ? plugin->GetName() : std::wstring();
  // When there is no plug-in, or its name is not listed, the selection falls back to the none
  // entry.
  int entry = name.empty() ? -1 : m_types->findText(QString::fromStdWString(name), Qt::MatchFixedString);
  if (entry < 0) entry = m_types->findText(QString::fromStdWString(ProgramString(kNoneString)), Qt::MatchFixedString);
  m_types->setCurrentIndex(entry);
  ShowPluginTraits(plugin);

  if (flags & RVPN_FLAG_SETTINGS) {
    LoadSettings();
    // Setting the texts marked the pane dirty.
    ClearDirty();
    EnableTypeListWhenIdle();
  }
  if (flags & (RVPN_FLAG_RESULTS | RVPN_FLAG_INTERIM)) {
    if (RuntimeServerData* data = DataOf(m_server.get())) {
      // Both texts are copied under the read lock, and the controls are set only after EndRead.
      data->BeginRead();
      const std::wstring aux = data->GetAuxStatus();
      const std::wstring status = data->GetStatusText();
      data->EndRead();
      m_aux->setText(QString::fromStdWString(aux));
      // A line longer than the field (a refused plug-in's words) shows from
      // its start, and whole on hovering.
      m_status->setText(QString::fromStdWString(status));
      m_status->setCursorPosition(0);
      m_status->setToolTip(m_status->text());
    }
  }
}

void CStatusDlg::LoadSettings() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  settings->ReadLock();
  m_name = settings->GetUserSetServerName();
  m_address = settings->GetServerAddress();
  m_port = std::to_wstring(settings->GetServerPort());
  m_monitor = settings->IsMonitoring();
  settings->ReadUnlock();
  // Local copies are taken because each setText below fires textChanged, which writes back into
  // m_name, m_address and m_port.
  const std::wstring name = m_name, address = m_address, port = m_port;
  m_monitorBox->setChecked(m_monitor);
  m_addressEdit->setText(QString::fromStdWString(address));
  m_portEdit->setText(QString::fromStdWString(port));
  m_nameEdit->setText(QString::fromStdWString(name));
}

void CStatusDlg::OnEditChanged(std::wstring& text, const QString& value) {
  text = value.toStdWString();
  MarkDirty();
}

void CStatusDlg::OnMonitorClicked() {
  m_monitor = m_monitorBox->checkState() == Qt::Checked;
  ForceDirty();
}

void CStatusDlg::ClearQueryTexts() {
  m_aux->clear();
  m_status->clear();
  m_status->setToolTip(QString());
}

void CStatusDlg::OnServerTypeChanged(int) {
  // A nonzero answer from the unsaved-changes check stops the type change before anything is
  // touched.
  if (MainWindow()->CheckUnsavedChanges() != 0) return;
  const int index = m_types->currentIndex();
  if (index < 0) return;
  ServerPlugin* plugin = PluginAt(m_types, index);
  RVSettings* settings = SettingsOf(m_server.get());
  // The old port is kept so it can be put back if the main window refuses the switch.
  int oldPort = 0;
  if (plugin && settings) {
    settings->WriteLock();
    oldPort = settings->GetServerPort();
    settings->SetServerPort(plugin->GetDefaultPort());
    settings->WriteUnlock();
  }
  if (MainWindow()->ChangeSelectedServerType(plugin) == RV_LOCKED) {
    // Refused while a query runs: the server keeps its port, and the pane
    // shows what the server has.
    if (plugin && settings) {
      settings->WriteLock();
      settings->SetServerPort(oldPort);
      settings->WriteUnlock();
    }
    // With RVPN_FLAG_SHOWN, the list entry is reselected from the server's current plug-in, which
    // undoes the user's pick in the list.
    ShowServer(reinterpret_cast<win::WPARAM>(m_server.get()), RVPN_FLAG_SHOWN);
    return;
  }
  ClearQueryTexts();
  // The type flag makes Apply treat the server as moved even when the address and port are
  // unchanged, and the dirty flag keeps Apply from returning early.
  m_typeChanged = true;
  SetDirtyFlag(1);
  Apply();
}

bool CStatusDlg::Apply() {
  if (!IsDirty()) return true;
  std::wstring address = m_address;
  std::wstring port = m_port;
  // The last colon splits the address. For example, "host:27015" gives the address "host" and the
  // port "27015". "host:" gives an empty port, which ReadTypedPort reads as 0.
  const std::size_t colon = address.rfind(L':');
  if (colon != std::wstring::npos) {
    port = address.substr(colon + 1);
    address = address.substr(0, colon);
  }
  // A port the settings cannot take is refused before anything is stored,
  // and the fields keep what was typed.
  const std::optional<int> number = ReadTypedPort(port);
  if (!number) {
    RVError::GetInstance()->SetError(kTypedPortTitle, RefusedPortText(port).c_str());
    return false;
  }
  if (colon != std::wstring::npos) {
    // Through textChanged, these setText calls also rewrite m_port and m_address, so the address
    // stored below no longer carries the port.
    m_portEdit->setText(QString::fromStdWString(port));
    m_addressEdit->setText(QString::fromStdWString(address));
  }
  bool moved = m_typeChanged;
  bool wasMonitoring = false;
  if (RVSettings* settings = SettingsOf(m_server.get())) {
    settings->WriteLock();
    // The move is decided from the old values, before they are overwritten.
    moved = moved || settings->GetServerAddress() != m_address || settings->GetServerPort() != *number;
    wasMonitoring = settings->IsMonitoring();
    settings->SetUserSetServerName(m_name);
    settings->SetServerAddress(m_address);
    settings->SetServerPort(*number);
    settings->WriteUnlock();
  }
  m_typeChanged = false;
  ClearDirty();
  // What the panes show belongs to the old place, monitored or not: the
  // engine clears it, and queries at once a server that stays monitored (one
  // that starts being monitored here is queried by its start). Before the
  // start, whose query is of the new place already.
  if (moved) {
    ClearQueryTexts();
    int hint = m_server->index;
    if (MultipleServerManager* manager = MultipleServerManager::GetInstance())
      manager->ServerMoved(m_server->handle, &hint, wasMonitoring && m_monitor);
  }
  // Any answer other than 1 from the main window unchecks the box.
  if (MainWindow()->SetSelectedServerMonitoring(m_monitor) != 1) m_monitorBox->setChecked(false);
  MainWindow()->UpdateServerTitle();
  // A failed save is reported, but the applied values stay and Apply still returns true.
  if (RVSettings* settings = SettingsOf(m_server.get()); settings && settings->Save() != RV_OK) ReportSaveFailure();
  return true;
}

void CStatusDlg::Reset() {
  LoadSettings();
  ClearDirty();
  MainWindow()->UpdateServerTitle();
}

bool CStatusDlg::BuildAuxMenu(HostMenu& menu, unsigned& copyId, RVPluginMenu& pluginMenu) {
  ServerPlugin* plugin = PluginOf(m_server.get());
  if (!plugin) return false;
  pluginMenu.SetMenuType(IRVPluginMenu::RV_MENU_STATUS);
  RVHandle handle = m_server->handle;
  // Any result from FillPluginMenu other than 1 leaves no menu to show.
  if (FillPluginMenu(&menu, plugin, &handle, &pluginMenu) != 1) return false;
  auto used = [&menu](unsigned id) {
    for (const HostMenuItem& item : menu.GetItems())
      if (item.id == id) return true;
    return false;
  };
  // Copy takes the smallest id from 1 upward that no plug-in item uses. For example, if the items
  // use 1 and 2, Copy gets 3.
  copyId = 1;
  while (used(copyId)) ++copyId;
  const std::size_t end = menu.GetItems().size();
  HostMenuItem separator;
  separator.separator = true;
  menu.InsertItem(end, separator);
  // Cut and Paste carry command 0, which ShowAuxMenu ignores.
  menu.InsertItem(end + 1, HostMenuItem{0, L"Cu&t", false, true, false});
  menu.InsertItem(end + 2, HostMenuItem{copyId, L"&Copy", false, !m_aux->hasSelectedText(), false});
  menu.InsertItem(end + 3, HostMenuItem{0, L"&Paste", false, true, false});
  return true;
}
