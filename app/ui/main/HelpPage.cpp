#include "main/HelpPage.h"

#include "about/CAboutDlg.h"
#include "about/CInfoDlg.h"
#include "about/CPluginProperties.h"
#include "alerts/CAlertsDlg.h"
#include "buddies/CBuddiesDlg.h"
#include "email/CEmailSettingsDlg.h"
#include "icons/CIconSettingsDlg.h"
#include "importexport/CImportExportDlg.h"
#include "join/CJoinDlg.h"
#include "list/CPropertiesDlg.h"
#include "panes/IRVPane.h"
#include "panes/RVHostPane.h"
#include "panes/RVPaneProxy.h"
#include "status/CStatusDlg.h"
#include "support/CHelpSupportDlg.h"
#include "timing/CTimingDlg.h"
#include "update/CCheckForUpdatesDlg.h"
#include "users/CUsersDlg.h"
#include "web/CWebSettingsDlg.h"
#include "win/prompter.h"
#include "win/shell.h"
#include "win/window.h"

#include <QString>
#include <QUrl>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace helppage {

namespace {

constexpr const wchar_t* kFailed = L"There was an error opening the help file.";

void Report(win::HWND owner, const std::wstring& text) {
  win::MessageBox(owner, text.c_str(), L"Error", win::MB_OK | win::MB_TOPMOST);
}

void ReportWithPath(win::HWND owner, const std::wstring& page, const std::wstring& why) {
  Report(owner, kFailed + why + L" Open \"" + page + L"\" in a web browser.");
}

// Template ids of the host panes and the ids of the page's sections.
struct PaneSection {
  int templateId;
  const wchar_t* section;
};
constexpr PaneSection kSections[] = {
    {CStatusDlg::kTemplateId, L"status"},
    {CUsersDlg::kTemplateId, L"players"},
    {CPropertiesDlg::kTemplateId, L"players"},
    {CJoinDlg::kTemplateId, L"join"},
    {CTimingDlg::kTemplateId, L"timing"},
    {CBuddiesDlg::kTemplateId, L"buddies"},
    {CAlertsDlg::kTemplateId, L"alerts"},
    {CIconSettingsDlg::kTemplateId, L"iconsettings"},
    {CWebSettingsDlg::kTemplateId, L"web"},
    {CEmailSettingsDlg::kTemplateId, L"email"},
    {CAboutDlg::kTemplateId, L"about"},
    {CInfoDlg::kTemplateId, L"about"},
    {CPluginProperties::kTemplateId, L"about"},
    {CImportExportDlg::kTemplateId, L"importexport"},
    {CHelpSupportDlg::kTemplateId, L"support"},
    {CCheckForUpdatesDlg::kTemplateId, L"update"},
};

}  // namespace

std::wstring PathIn(const std::wstring& programFolder) { return programFolder + L"/help/index.html"; }

std::wstring UrlOf(const std::wstring& path, const std::wstring& section) {
  QUrl url = QUrl::fromLocalFile(QString::fromStdWString(path));
  url.setFragment(QString::fromStdWString(section));
  return url.toString(QUrl::FullyEncoded).toStdWString();
}

std::wstring SectionOf(IRVPane* pane) {
  // A table's pane (Rules, Teams ...) is shown through a proxy of its own.
  while (const auto* proxy = dynamic_cast<const RVPaneProxy*>(pane)) pane = proxy->GetPane();
  if (!pane) return {};
  if (pane->GetOwnerKind() == RV_PANEOWNER_PLUGIN) {
    // The remote console's pane has a section of its own.
    const std::wstring* name = pane->GetName();
    return name && *name == L"Admin" ? L"console" : L"pluginpanes";
  }
  // A host pane is named "dlg<template id>".
  if (const auto* host = dynamic_cast<const RVHostPane*>(pane))
    for (const PaneSection& entry : kSections)
      if (host->objectName() == QStringLiteral("dlg%1").arg(entry.templateId)) return entry.section;
  return {};
}

void Open(win::HWND owner, const std::wstring& programFolder, const std::wstring& section,
          win::UINT notShownMessage) {
  const std::wstring page = PathIn(programFolder);
  // With a section the opener gets a URL, which nobody checks before a
  // browser does: a page that is not there is told here, with its path.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::path(page), error)) {
    Report(owner, std::wstring(kFailed) + L" \"" + page +
                      L"\" is missing: the help folder beside the program was not installed or was removed. "
                      L"Installing Ravensight again puts it back.");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // xdg-open without a browser or desktop handler gives up at once with an
  // error status; a browser that fails long after it was opened is no
  // failure to open the help.
  const std::intptr_t result =
      win::OpenDocument(section.empty() ? page : UrlOf(page, section), [owner, started, notShownMessage](int status) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) return;
        win::PostMessage(owner, notShownMessage, static_cast<win::WPARAM>(WEXITSTATUS(status)), 0);
      });
  if (result > 32) return;
  if (result != win::SE_ERR_NOASSOC) {
    ReportWithPath(owner, page, L"");
    return;
  }
  // The file is there but nothing can show it: say where it is.
  const std::wstring opener = win::DocumentOpener();
  ReportWithPath(owner, page,
                 L" No program to open it could be started (" + opener +
                     (opener == L"xdg-open" ? L", of the package xdg-utils" : L"") + L").");
}

void ReportNotShown(win::HWND owner, const std::wstring& programFolder, int status) {
  ReportWithPath(owner, PathIn(programFolder),
                 L" " + win::DocumentOpener() + L" found no program to show it (it ended with exit status " +
                     std::to_wstring(status) + L").");
}

}  // namespace helppage
