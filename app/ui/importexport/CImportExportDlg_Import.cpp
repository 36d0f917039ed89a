// Import: every server key of a document becomes a new server with a new
// handle, loaded by the server manager and added to the tree.
#include "importexport/CImportExportDlg.h"

#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "importexport/ActiveImportValues.h"
#include "panes/BusyGuiScope.h"
#include "servers/IManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "servers/ServerTexts.h"
#include "settings/SettingsText.h"
#include "win/prompter.h"
#include "win/registry.h"
#include "win/shutdown.h"

#include <QApplication>
#include <QLabel>

#include <vector>

namespace {

void Report(const std::wstring& text) { RVError::GetInstance()->SetError(CImportExportDlg::kErrorTitle, text.c_str()); }

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The names of the document's server keys, in document order (an empty name
// too: the caller refuses it rather than taking it for the end).
long ServerKeyNames(CNodestore& document, std::vector<std::wstring>& names) {
  for (unsigned long i = 0;; ++i) {
    wchar_t name[261] = {};
    const long rc = document.RegEnumKeyW(i, name, 261);
    if (rc == win::ERROR_NO_MORE_ITEMS) return win::ERROR_SUCCESS;
    if (rc != win::ERROR_SUCCESS) return rc;
    names.emplace_back(name);
  }
}

// Servers loaded for a batch that was not committed leave the engine again
// (their keys went with the batch); the last first, so that none moves the
// ones after it.
void Unload(const std::vector<std::shared_ptr<MonitoredServerInfo>>& loaded) {
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) manager->UnloadServer((*it)->handle, &(*it)->index);
}

void DeleteServerKey(const std::wstring& name) {
  QFRegTool servers;
  if (servers.OpenExistingKey(ServerTexts::kServersKey) != win::ERROR_SUCCESS) return;
  servers.DeleteFolder(name.c_str());
  servers.CloseKey();
}

}  // namespace

void CImportExportDlg::Import() {
  win::FileChooserRequest request;
  request.owner = GetWindow();
  request.title = L"Select File to Import";
  request.filter = L"Exported Server XML Files (*.xml);;All files (*)";
  std::wstring path;
  if (!win::ChooseFile(request, path) || path.empty()) return;

  // A large file takes seconds, with the window busy: say so before.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_working->setText(QStringLiteral("Importing servers, please wait..."));
  m_working->show();
  repaint();
  ImportFrom(path);
  // Quitting: the window goes, and with many servers the list takes long.
  if (!win::IsShuttingDown()) Refill();
  m_working->hide();
  update();
  QApplication::restoreOverrideCursor();
}

bool CImportExportDlg::ImportFrom(const std::wstring& path) {
  QFRegTool servers;
  if (servers.OpenKey(ServerTexts::kServersKey) != win::ERROR_SUCCESS) {
    Report(L"The settings in " + Quoted(win::RegStoreFile()) + L" could not be opened, so nothing was imported from " +
           Quoted(path) + L".");
    return false;
  }
  if (servers.BeginImportFromXML(path.c_str()) != win::ERROR_SUCCESS || !servers.GetXMLImporter()) {
    Report(Quoted(path) + L" could not be read as a file of exported servers.");
    return false;
  }
  CNodestore& document = *servers.GetXMLImporter();
  std::vector<std::wstring> names;
  if (ServerKeyNames(document, names) != win::ERROR_SUCCESS) {
    Report(Quoted(path) + L" could not be read as a file of exported servers.");
    return false;
  }
  for (const std::wstring& name : names) {
    if (QFRegTool::IsAcceptableKeyName(name)) continue;
    Report(name.empty() ? L"The file " + Quoted(path) + L" holds a server without a name. Nothing was imported."
                        : L"The file " + Quoted(path) + L" names a server " + Quoted(name) +
                              L", which is not a valid name. Nothing was imported.");
    return false;
  }

  // One question for the whole file, and only when it matters.
  bool carries = false;
  for (const std::wstring& name : names) {
    CNodestore key;
    if (document.RegOpenKeyW(name.c_str(), key) != win::ERROR_SUCCESS) continue;
    carries = ActiveImportValues::Carries(key);
    key.RegCloseKey();
    if (carries) break;
  }
  // Enter declines: a file from someone else should not start programs.
  const int answer = carries ? win::MessageBox(GetWindow(), kActiveValuesQuestion, L"Import",
                                               win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2)
                             : win::IDNO;
  // Closed unanswered by a quit: nothing is imported.
  if (answer == win::IDCANCEL) return false;
  // Nothing asked, nothing declined.
  const bool withActiveValues = !carries || answer == win::IDYES;
  // The window busy from here on shows the pane saying so, not the question.
  if (carries) window()->repaint();
  // Only the ways to quit take input meanwhile; quitting stops the import.
  BusyGuiScope busy;

  // Servers imported before a failure stay imported. The whole file is one
  // durable commit (each server a savepoint of it, undone alone on failure);
  // quitting meanwhile leaves the store without any of them.
  std::vector<std::shared_ptr<MonitoredServerInfo>> loaded;
  bool imported = true;
  bool quitting = false;
  {
    win::RegTransaction batch;
    for (const std::wstring& name : names) {
      busy.Breathe();
      if ((quitting = win::IsShuttingDown())) break;
      auto info = ImportServer(servers, document, name, withActiveValues);
      if (!info) {
        imported = false;
        break;
      }
      loaded.push_back(std::move(info));
    }
    if (!quitting && batch.Status() == win::ERROR_SUCCESS && batch.Commit() != win::ERROR_SUCCESS) {
      // Not one of them is in the store: none stays loaded or shown.
      Unload(loaded);
      Report(Quoted(path) + L" was read, but its servers could not be saved in the settings.");
      return false;
    }
  }
  if (quitting) {
    Unload(loaded);
    return false;
  }
  IMainWindow* main = MainWindow();
  if (main) main->BeginAddingServers();
  for (const auto& info : loaded) {
    busy.Breathe();
    if (win::IsShuttingDown()) break;  // stored; the next start shows them
    Show(info);
  }
  if (main) main->EndAddingServers();
  return imported;
}

std::shared_ptr<MonitoredServerInfo> CImportExportDlg::ImportServer(QFRegTool& servers, CNodestore& document,
                                                                    const std::wstring& name, bool withActiveValues) {
  // A new handle: importing a file twice gives two sets of servers, and an
  // imported server never replaces a monitored one.
  const RVHandle handle;
  const std::wstring keyName = HandleText(handle);
  const std::wstring keyPath = std::wstring(ServerTexts::kServersKey) + L"\\" + keyName;

  CNodestore key;
  long rc = document.RegOpenKeyW(name.c_str(), key);
  if (rc == win::ERROR_SUCCESS) {
    // The copy and the removal of what the user declined land together.
    win::RegTransaction transaction;
    rc = servers.ImportFromXML(keyName.c_str(), key);
    // A server with nothing to decline comes as it was, its switches too.
    if (rc == win::ERROR_SUCCESS && !withActiveValues && ActiveImportValues::Carries(key))
      rc = ActiveImportValues::Remove(keyPath);
    if (rc == win::ERROR_SUCCESS && transaction.Status() == win::ERROR_SUCCESS) rc = transaction.Commit();
    key.RegCloseKey();
  }
  if (rc == QFRegTool::kValueTooLarge) {
    // The limit is on the stored data, which keeps text as UTF-16.
    Report(L"The server " + Quoted(name) + L" holds a value longer than " +
           std::to_wstring(QFRegTool::kMaxImportedValueBytes / sizeof(char16_t)) + L" characters or " +
           std::to_wstring(QFRegTool::kMaxImportedValueBytes / 1024) +
           L" KB of data (or a value name longer than " + std::to_wstring(QFRegTool::kMaxImportedValueName) +
           L" characters), far more than any setting needs, and was not imported. The import stopped there.");
    return nullptr;
  }
  if (rc != win::ERROR_SUCCESS) {
    Report(L"The server " + Quoted(name) + L" could not be copied into the settings. The import stopped there.");
    return nullptr;
  }

  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  auto info = std::make_shared<MonitoredServerInfo>();
  if (manager->LoadServer(keyName, info.get()) < 1) {
    // Else the key would come back as a server at the next start.
    DeleteServerKey(keyName);
    Report(L"The server " + Quoted(name) + L" could not be loaded. The import stopped there.");
    return nullptr;
  }
  return info;
}

void CImportExportDlg::Show(const std::shared_ptr<MonitoredServerInfo>& info) {
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  if (info->plugin && info->settings && info->settings->IsMonitoring()) {
    int hint = -1;
    manager->ResumeMonitoring(info->handle, &hint);
  }
  if (IMainWindow* main = MainWindow()) {
    QTreeWidgetItem* node = main->AddServerToTree(info);
    if (node) main->AddServerChildren(node, info->plugin);
  }
}
