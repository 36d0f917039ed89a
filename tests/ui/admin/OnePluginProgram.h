// The whole program started with one plug-in copied to a folder of its own,
// a settings store of its own, scripted prompts, and a server of that
// plug-in's type at 127.0.0.1 selected in the tree.
#pragma once

#include "main/CRavensightDlg.h"
#include "main/ProgramStartup.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "plugins/MultiplePluginManager.h"
#include "settings/RVSettings.h"
#include "tree/CRavensightTreeDlg.h"

#include "support/FixturePlugins.h"
#include "support/RunProgram.h"
#include "support/TempRegistry.h"
#include "win/prompter.h"

#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>

class OnePluginProgram {
 public:
  // plugin: the file's name in the build's plug-in folder, e.g. "Rune.rvplugin".
  explicit OnePluginProgram(const std::string& plugin) {
    win::SetPrompter(prompter);
    std::filesystem::copy_file(BinDir() + "/plugins/" + plugin, plugins.Path() / plugin);
  }
  ~OnePluginProgram() {
    if (dialog) ProgramStartup::Shutdown(dialog, nullptr);
    win::SetPrompter(nullptr);
  }

  bool Start() {
    dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
    return dialog != nullptr;
  }

  // A new server at 127.0.0.1 (port and time-out in seconds where not 0),
  // made of the plug-in's type and selected; null when that failed.
  MonitoredServerInfo* AddServer(const char* pluginGuid, int port = 0, int timeout = 0) {
    QTreeWidget* tree = dialog->Tree()->ServerTree();
    dialog->Tree()->AddServer();
    tree->setCurrentItem(tree->topLevelItem(0));
    MonitoredServerInfo* info = RVPaneSelection::GetInstance()->GetServer();
    if (!info) return nullptr;
    RVSettings* settings = SettingsOf(info);
    settings->WriteLock();
    settings->SetServerAddress(L"127.0.0.1");
    if (port) settings->SetServerPort(port);
    if (timeout) settings->SetTimeout(timeout);
    settings->WriteUnlock();
    settings->Save();
    if (dialog->ChangeSelectedServerType(MultiplePluginManager::GetInstance()->FindPlugin(RVHandle(pluginGuid))) != 1)
      return nullptr;
    return RVPaneSelection::GetInstance()->GetServer();
  }

  TempRegistry registry;
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
  ScratchFolder plugins;
  std::unique_ptr<CRavensightDlg> dialog;
};
