// The Import/Export pane: writes some or all servers to an XML file (simple:
// the four values that identify a server; full: the whole settings key) and
// adds the servers of such a file with new handles.
//
// Export (CImportExportDlg_Export.cpp) opens each server's key without creating
// it (QFRegTool::OpenExistingKey) and stops, writing no file, when one is gone.
// With no row selected it says so before a file name is asked for. It runs in a
// BusyGuiScope with the pane saying "Exporting servers, please wait..."; a quit
// stops it at its next server. The document is written to a temporary name
// beside the chosen one and renamed once complete, so a file under the chosen
// name is always whole.
//
// Import (CImportExportDlg_Import.cpp) takes document key names literally
// (QFRegTool::IsAcceptableKeyName: no '\', "." or ".."). It asks once per file
// "Import them too?" when a server in it carries values that start programs or
// write files (ActiveImportValues: join application and parameters, web
// template and output folders, FTP host, login and path, sounds; the default
// button is No). On No it copies the rest, less what belongs to a value left
// out (the FTP password with the login, the port with the host), with only
// those switches stored off that need a left-out value that held something: Use
// Sounds for a sound, web output for the template folder, the local copy for
// the output folder, the upload for the FTP host, and web output also when that
// leaves it neither output. A question closed by a quit imports nothing. The
// copy and that removal are one registry transaction; a server that carries
// none of them is copied as it is. A server that does not load has its copied
// key removed.
//
// A server key of empty name refuses the whole file before anything is written,
// as the other names that cannot be keys do; a value over 64 KB as stored,
// 32768 characters of text (or a value name over 16383 characters) stops the
// import at its server with a message saying so. Failures are "Import/Export
// Error". New servers reach the tree (IMainWindow::AddServerToTree,
// AddServerChildren) only once the import's commit holds: after a failed commit
// (a full disk) they leave the engine again, and the tree shows what the store
// holds. An import into a store that cannot be opened says so. Quitting stops
// it at its next server and rolls it back whole (its servers leave the engine
// by UnloadServer, the store not asked), as a termination signal does.
#pragma once

#include "panes/RVHostPane.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QRadioButton;
class CNodestore;
class QFRegTool;

class CImportExportDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 142;
  enum ControlId { kList = 1138, kImport = 1141, kExport = 1142, kSimple = 1139, kFull = 1140 };
  static constexpr const wchar_t* kErrorTitle = L"Import/Export Error";
  static constexpr const wchar_t* kActiveValuesQuestion =
      L"This file holds settings that start programs or write files: the join application and its "
      L"parameters, web template and output folders, FTP host, login and path, or sound files.\n"
      L"Import them too?";
  static constexpr const wchar_t* kNothingSelected =
      L"No server is selected, so there is nothing to export. Select the servers to export in the list (Ctrl+A "
      L"selects all), then click Export.";

  explicit CImportExportDlg(IMainWindow* main);
  ~CImportExportDlg() override;

  // The server of a list row (null for none).
  MonitoredServerInfo* RowServer(int row) const;

  // Simple export of one server: "ServerPort", "ServerAddress",
  // "PluginHandle" and "UserSetServerName" of the open source key into a
  // document key named `name`. Always true; a server missing one of the
  // values gets no key.
  static bool SimpleExport(const std::wstring& name, QFRegTool& exporter, QFRegTool& source);

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  void Refill();
  // The servers of the selected rows, in list order.
  std::vector<MonitoredServerInfo*> SelectedServers() const;
  void Export();
  // The selected servers into the file; false when nothing was written (a
  // failure, a quit meanwhile, or no server selected).
  bool ExportTo(const std::wstring& path, bool full);
  void Import();
  // The servers of the document into the store and the tree; false at the
  // first that could not be imported.
  bool ImportFrom(const std::wstring& path);
  // One server's document key under a new handle, loaded by the engine but
  // not yet shown; null (and told) when it failed.
  std::shared_ptr<MonitoredServerInfo> ImportServer(QFRegTool& servers, CNodestore& document,
                                                    const std::wstring& name, bool withActiveValues);
  // An imported server, once in the store: monitored as its settings say, and
  // in the tree.
  void Show(const std::shared_ptr<MonitoredServerInfo>& info);

  QListWidget* m_list = nullptr;
  QRadioButton* m_simple = nullptr;
  QRadioButton* m_full = nullptr;
  QLabel* m_working = nullptr;  // shown while an import or export runs
  std::vector<std::unique_ptr<MonitoredServerInfo>> m_rows;
};
