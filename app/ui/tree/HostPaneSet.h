// The host's own panes, each made once: the per-server panes the tree hangs
// under every server and the settings panes of the settings tab.
//
// Which panes the program has is one table, HostPaneFactories::Program():
// a pane is added to the program by adding its factory there. The tree makes
// nodes only for panes that exist.
//
// A pane of a table node needs its table-node factory there too
// (HostPaneFactories::tablePane), for the List pane's per-table proxies.
#pragma once

#include "panes/IMainWindow.h"
#include "panes/RVHostPane.h"
#include "panes/RVPaneProxy.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

enum class HostPaneKind {
  // Per-server, in the order they are created.
  Status,
  Users,
  List,
  Join,
  Timing,
  Buddies,
  Alerts,
  IconSettings,
  WebSettings,
  // Settings, in the order they are created (About first, on demand).
  About,
  ImportExport,
  Info,
  PrioritySupport,
  EmailSettings,
  AboutPlugins,
  SoftwareUpdate,
};

struct HostPaneFactories {
  // Makes a pane as a hidden child of the main window's pane area; null or
  // an exception when it could not be made.
  using Factory = std::function<std::unique_ptr<RVHostPane>(IMainWindow*)>;
  // The pane of a table node other than the players table: a proxy over the
  // shared List pane for that table id.
  using TableFactory = std::function<std::unique_ptr<RVPaneProxy>(RVHostPane* listPane, const std::wstring& tableId)>;

  std::map<HostPaneKind, Factory> panes;
  TableFactory tablePane;

  // The panes this program has.
  static HostPaneFactories Program();
};

class HostPaneSet {
 public:
  HostPaneSet(IMainWindow* main, HostPaneFactories factories);
  ~HostPaneSet();
  HostPaneSet(const HostPaneSet&) = delete;
  HostPaneSet& operator=(const HostPaneSet&) = delete;

  // Makes the per-server panes the program has, in order; false at the first
  // that fails (the rest stay unmade).
  bool CreateServerPanes();
  // The same for the settings panes other than About.
  bool CreateSettingsPanes();
  // Made on first call; null when the program has none or it failed.
  RVHostPane* GetAbout();
  // Null when not made.
  RVHostPane* Get(HostPaneKind kind) const;
  // The pane of a table node; null when the program has no pane for it.
  IRVPane* UsersPane() const { return Get(HostPaneKind::Users); }
  std::unique_ptr<RVPaneProxy> MakeTablePane(const std::wstring& tableId) const;

  void DestroyServerPanes();
  void DestroySettingsPanes();

 private:
  // 1 made, 0 not in the program, -1 failed.
  int Create(HostPaneKind kind);

  IMainWindow* m_main;
  HostPaneFactories m_factories;
  std::map<HostPaneKind, std::unique_ptr<RVHostPane>> m_panes;
};
