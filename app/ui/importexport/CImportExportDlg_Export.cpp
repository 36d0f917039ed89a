// Export: the selected servers into one document, saved to the chosen file.
#include "importexport/CImportExportDlg.h"

#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "panes/BusyGuiScope.h"
#include "servers/ServerTexts.h"
#include "settings/SettingsText.h"
#include "win/prompter.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include <filesystem>

namespace {

// Plain strings are stored as their type letter and the text, with the text's
// size in bytes, terminator included.
long SetPlainString(CNodestore& key, const wchar_t* name, const std::wstring& text) {
  const std::string bytes = win::WideToUtf16LE(L"R" + text) + std::string(2, '\0');
  return key.RegSetValueExW(name, win::REG_SZ, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()));
}

}  // namespace

bool CImportExportDlg::SimpleExport(const std::wstring& name, QFRegTool& exporter, QFRegTool& source) {
  CNodestore* document = exporter.GetXMLExporter();
  if (!document) return true;
  unsigned long port = 0;
  std::wstring address, plugin, serverName;
  try {
    if (source.GetDword(L"ServerPort", port) != 0 || source.GetStr(L"ServerAddress", address) != 0 ||
        source.GetStr(L"PluginHandle", plugin) != 0 || source.GetStr(L"UserSetServerName", serverName) != 0)
      return true;
  } catch (const std::invalid_argument&) {
    return true;  // a coded value where a plain one belongs: nothing for this server
  }
  CNodestore key;
  if (document->RegCreateKeyExW(name.c_str(), key, nullptr) != win::ERROR_SUCCESS) return true;
  const unsigned char portBytes[4] = {static_cast<unsigned char>(port), static_cast<unsigned char>(port >> 8),
                                      static_cast<unsigned char>(port >> 16), static_cast<unsigned char>(port >> 24)};
  if (key.RegSetValueExW(L"ServerPort", win::REG_DWORD, portBytes, 4) == win::ERROR_SUCCESS &&
      SetPlainString(key, L"ServerAddress", address) == win::ERROR_SUCCESS &&
      SetPlainString(key, L"PluginHandle", plugin) == win::ERROR_SUCCESS)
    SetPlainString(key, L"UserSetServerName", serverName);
  key.RegCloseKey();
  return true;
}

std::vector<MonitoredServerInfo*> CImportExportDlg::SelectedServers() const {
  std::vector<MonitoredServerInfo*> servers;
  for (int row = 0; row < m_list->count(); ++row)
    if (m_list->item(row)->isSelected() && RowServer(row)) servers.push_back(RowServer(row));
  return servers;
}

void CImportExportDlg::Export() {
  // Said before a file is asked for: nothing would be written to it.
  if (SelectedServers().empty()) {
    win::MessageBox(GetWindow(), kNothingSelected, L"Export", win::MB_OK | win::MB_ICONINFORMATION);
    return;
  }
  win::FileChooserRequest request;
  request.owner = GetWindow();
  request.title = L"Type Filename to Export";
  request.filter = L"Exported Server XML Files (*.xml);;All files (*)";
  request.save = true;
  // Added by the chooser itself, so that it asks before a file of the whole
  // name is replaced.
  request.defaultSuffix = L"xml";
  std::wstring path;
  if (!win::ChooseFile(request, path) || path.empty()) return;
  // A chooser that left it out (a scripted one).
  if (!std::filesystem::path(path).has_extension()) path += L".xml";

  // A large list takes seconds, with the window busy: say so before.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_working->setText(QStringLiteral("Exporting servers, please wait..."));
  m_working->show();
  repaint();
  const bool full = m_full->isChecked();
  if (!ExportTo(path, full) && !win::IsShuttingDown()) {
    const std::wstring text = L"The servers could not be exported to \"" + path + L"\".";
    RVError::GetInstance()->SetError(kErrorTitle, text.c_str());
  }
  m_working->hide();
  update();
  QApplication::restoreOverrideCursor();
}

bool CImportExportDlg::ExportTo(const std::wstring& path, bool full) {
  // The rows stay: the list is refilled by a message, and those wait for the
  // end of the work.
  const std::vector<MonitoredServerInfo*> servers = SelectedServers();
  if (servers.empty()) return false;
  // Only the ways to quit take input meanwhile; quitting stops the export
  // and writes nothing (the file is written whole at the end or not at all).
  BusyGuiScope busy;
  QFRegTool exporter;
  if (exporter.BeginExportToXML() != win::ERROR_SUCCESS) return false;
  for (MonitoredServerInfo* server : servers) {
    busy.Breathe();
    if (win::IsShuttingDown()) {
      exporter.EndExportToXML(L"");
      return false;
    }
    const std::wstring name = HandleText(server->handle);
    QFRegTool source;
    // A server whose key is gone (deleted meanwhile) stops the export; its
    // key is never made again here.
    if (source.OpenExistingKey(std::wstring(ServerTexts::kServersKey) + L"\\" + name) != win::ERROR_SUCCESS) {
      exporter.EndExportToXML(L"");
      return false;
    }
    const bool copied = full ? exporter.ExportKeyToXML(name.c_str(), source) == win::ERROR_SUCCESS
                             : SimpleExport(name, exporter, source);
    source.CloseKey();
    if (!copied) {
      exporter.EndExportToXML(L"");
      return false;
    }
  }
  busy.Breathe();
  if (win::IsShuttingDown()) {
    exporter.EndExportToXML(L"");
    return false;
  }
  return exporter.EndExportToXML(path.c_str()) == win::ERROR_SUCCESS;
}
