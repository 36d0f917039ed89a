/*
 * Builds and owns the host's panes by kind. Program() fills a table with one factory per pane
 * class, plus one factory that makes table proxies over the List pane. HostPaneSet then makes
 * panes from that table on demand. Create is the only path that makes a pane: it skips a kind
 * already made, reports a kind without a factory as 0, and keeps a pane, hidden, only if its
 * window exists. The server and settings batches walk fixed lists in order, and erasing a batch's
 * map entries deletes its panes.
 */
#include "tree/HostPaneSet.h"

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
#include "list/CPropertiesDlgProxy.h"
#include "status/CStatusDlg.h"
#include "support/CHelpSupportDlg.h"
#include "timing/CTimingDlg.h"
#include "update/CCheckForUpdatesDlg.h"
#include "users/CUsersDlg.h"
#include "web/CWebSettingsDlg.h"

#include <initializer_list>
#include <stdexcept>

namespace {

// Each factory builds Pane with the main window. An exception from Pane's constructor reaches
// Create, which catches it.
template <typename Pane>
HostPaneFactories::Factory Make() {
  return [](IMainWindow* main) { return std::make_unique<Pane>(main); };
}

// This order is the creation order of CreateServerPanes and the erase order of DestroyServerPanes.
constexpr std::initializer_list<HostPaneKind> kServerPanes = {
    HostPaneKind::Status, HostPaneKind::Users,   HostPaneKind::List,         HostPaneKind::Join,
    HostPaneKind::Timing, HostPaneKind::Buddies, HostPaneKind::Alerts,       HostPaneKind::IconSettings,
    HostPaneKind::WebSettings};
// About is not listed: GetAbout makes it alone, and DestroySettingsPanes erases it separately.
constexpr std::initializer_list<HostPaneKind> kSettingsPanes = {
    HostPaneKind::ImportExport,  HostPaneKind::Info,         HostPaneKind::PrioritySupport,
    HostPaneKind::EmailSettings, HostPaneKind::AboutPlugins, HostPaneKind::SoftwareUpdate};

}  // namespace

HostPaneFactories HostPaneFactories::Program() {
  HostPaneFactories f;
  f.panes[HostPaneKind::Status] = Make<CStatusDlg>();
  f.panes[HostPaneKind::IconSettings] = Make<CIconSettingsDlg>();
  f.panes[HostPaneKind::About] = Make<CAboutDlg>();
  f.panes[HostPaneKind::Info] = Make<CInfoDlg>();
  f.panes[HostPaneKind::AboutPlugins] = Make<CPluginProperties>();
  f.panes[HostPaneKind::ImportExport] = Make<CImportExportDlg>();
  f.panes[HostPaneKind::SoftwareUpdate] = Make<CCheckForUpdatesDlg>();
  f.panes[HostPaneKind::PrioritySupport] = Make<CHelpSupportDlg>();
  f.panes[HostPaneKind::Users] = Make<CUsersDlg>();
  f.panes[HostPaneKind::List] = Make<CPropertiesDlg>();
  f.panes[HostPaneKind::Buddies] = Make<CBuddiesDlg>();
  f.panes[HostPaneKind::Join] = Make<CJoinDlg>();
  f.panes[HostPaneKind::Timing] = Make<CTimingDlg>();
  f.panes[HostPaneKind::Alerts] = Make<CAlertsDlg>();
  f.panes[HostPaneKind::WebSettings] = Make<CWebSettingsDlg>();
  f.panes[HostPaneKind::EmailSettings] = Make<CEmailSettingsDlg>();
  // The proxy gets the table id and the shared List pane, which stays owned by m_panes.
  f.tablePane = [](RVHostPane* list, const std::wstring& tableId) -> std::unique_ptr<RVPaneProxy> {
    return std::make_unique<CPropertiesDlgProxy>(tableId, list);
  };
  return f;
}

HostPaneSet::HostPaneSet(IMainWindow* main, HostPaneFactories factories)
    : m_main(main), m_factories(std::move(factories)) {}

// Panes go in the lists' order, server panes before settings panes, instead of the map's enum
// order.
HostPaneSet::~HostPaneSet() {
  DestroyServerPanes();
  DestroySettingsPanes();
  m_panes.clear();
}

int HostPaneSet::Create(HostPaneKind kind) {
  // A kind already made counts as made, so calling twice still leaves one pane.
  if (m_panes.count(kind)) return 1;
  auto it = m_factories.panes.find(kind);
  // No entry or an empty function means the program lacks the kind. That gives 0, which the batch
  // loops do not count as failure.
  if (it == m_factories.panes.end() || !it->second) return 0;
  try {
    std::unique_ptr<RVHostPane> pane = it->second(m_main);
    // A pane without a window is deleted here by its unique_ptr and counts as failed.
    if (!pane || !pane->GetWindow()) return -1;
    pane->hide();
    m_panes[kind] = std::move(pane);
    return 1;
  } catch (const std::exception&) {
    return -1;
  }
}

bool HostPaneSet::CreateServerPanes() {
  // Only -1 stops the loop. If Join had no factory, Timing and the rest would still be made.
  for (HostPaneKind kind : kServerPanes)
    if (Create(kind) < 0) return false;
  return true;
}

bool HostPaneSet::CreateSettingsPanes() {
  for (HostPaneKind kind : kSettingsPanes)
    if (Create(kind) < 0) return false;
  return true;
}

RVHostPane* HostPaneSet::GetAbout() {
  // After the first success Create returns 1 at once, so later calls only look the pane up.
  Create(HostPaneKind::About);
  return Get(HostPaneKind::About);
}

RVHostPane* HostPaneSet::Get(HostPaneKind kind) const {
  auto it = m_panes.find(kind);
  return it == m_panes.end() ? nullptr : it->second.get();
}

std::unique_ptr<RVPaneProxy> HostPaneSet::MakeTablePane(const std::wstring& tableId) const {
  // Table panes need the List pane already made by CreateServerPanes; before that this gives null.
  RVHostPane* list = Get(HostPaneKind::List);
  if (!list || !m_factories.tablePane) return nullptr;
  try {
    return m_factories.tablePane(list, tableId);
  } catch (const std::exception&) {
    return nullptr;  // a table the pane cannot stand for (an empty id) gets no node
  }
}

void HostPaneSet::DestroyServerPanes() {
  // Erasing a kind never made does nothing. Pointers from Get to these panes end here.
  for (HostPaneKind kind : kServerPanes) m_panes.erase(kind);
}

void HostPaneSet::DestroySettingsPanes() {
  for (HostPaneKind kind : kSettingsPanes) m_panes.erase(kind);
  m_panes.erase(HostPaneKind::About);
}
