// The Import/Export pane: writes some or all servers to an XML file (simple:
// the four values that identify a server; full: the whole settings key) and
// adds the servers of such a file with new handles.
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
